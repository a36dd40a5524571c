#include "app/about.h"

#include <QLabel>
#include <QPainter>

#include <string>

#include "app/icons.h"
#include "graphics/program/verdat.h"

namespace {

constexpr QSize box_size{480, 200};
constexpr QRect logo_place{20, 14, 80, 78};

struct label_spec {
    const char* name;
    std::string text;
    int top;
    QSize size;
    int pixel_size;
    bool bold;
};

}  // namespace

About::About(QWidget* parent) : QFrame{parent} {
    setObjectName("About");
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    resize(box_size);
    const label_spec labels[] = {
        {"codelabel", verdat::product_and_version(), 30, {300, 45}, 36, true},
        {"blurbstring", verdat::description, 108, {420, 20}, 16, false},
        {"codedate", verdat::build_stamp(), 132, {300, 20}, 16, false},
        {"copyrite", verdat::maker, 156, {300, 20}, 16, false}};
    for (const label_spec& spec : labels) {
        auto* label = new QLabel{QString::fromStdString(spec.text), this};
        label->setObjectName(spec.name);
        label->setGeometry({QPoint{(width() - spec.size.width()) / 2 + 10, spec.top}, spec.size});
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: black");
        QFont font{"Times"};
        font.setPixelSize(spec.pixel_size);
        font.setBold(spec.bold);
        label->setFont(font);
    }
    hide();
}

void About::centre_on(const QWidget& area) {
    move(area.mapTo(parentWidget(), area.rect().center()) - rect().center());
}

void About::paintEvent(QPaintEvent* event) {
    {
        QPainter painter{this};
        QLinearGradient paper{rect().topLeft(), rect().bottomLeft()};
        paper.setStops({{0, Qt::white}, {1, QColor{"#e1e1e1"}}});
        painter.fillRect(rect(), paper);
        icons::paint(painter, icons::picture::logo, logo_place);
    }
    QFrame::paintEvent(event);
}
