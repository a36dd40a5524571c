/*
 * Builds and paints a framed panel that names the program. The constructor makes a centred label
 * from each row of a table, names it after its row, fills in the texts and leaves the box hidden.
 * The texts find their labels again by those names, so the two tables have to agree. Painting lays
 * a gradient and the logo beneath the labels, which are child widgets.
 */
#include "app/about.h"

#include <QLabel>
#include <QPainter>

#include <string>
#include <utility>

#include "app/icons.h"
#include "graphics/program/verdat.h"

namespace {

constexpr QSize box_size{480, 200};
constexpr QRect logo_place{20, 14, 80, 78};

struct label_spec {
    const char* name;
    float height_fraction;  ///< Of the box, at which the label's top lies.
    QSize size;
    int pixel_size;
    bool bold;
};

// Pixel sizes, not point sizes: the texts then fit their labels on a screen of any resolution.
constexpr label_spec labels[] = {{"codelabel", 0.1F, {300, 45}, 36, true},
                                 {"blurbstring", 0.5F, {420, 20}, 16, false},
                                 {"codedate", 0.6F, {300, 20}, 16, false},
                                 {"copyrite", 0.7F, {300, 20}, 16, false},
                                 {"weblink", 0.8F, {300, 20}, 16, false}};

}  // namespace

About::About(QWidget* parent) : QFrame{parent} {
    setObjectName("About");
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    resize(box_size);
    for (const label_spec& spec : labels) {
        auto* label = new QLabel{this};
        label->setObjectName(spec.name);
        // The fraction is taken as the single-precision number it is: 0.7 of 200 gives 139.
        const int top = static_cast<int>(height() * static_cast<double>(spec.height_fraction));
        // The heading starts at x = (480 - 300) / 2 + 10 = 100, just to the right of the logo,
        // which covers 20 to 99.
        label->setGeometry({QPoint{(width() - spec.size.width()) / 2 + 10, top}, spec.size});
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: black");
        QFont font{"Times"};
        font.setPixelSize(spec.pixel_size);
        font.setBold(spec.bold);
        label->setFont(font);
    }
    set_texts();
    hide();
}

void About::set_texts() {
    // Each name here must be one that the constructor gave to a label, since findChild returns
    // null for an unknown name.
    const std::pair<const char*, std::string> texts[] = {
        {"codelabel", verdat::product_and_version()},
        {"blurbstring", verdat::description},
        {"codedate", verdat::build_stamp()},
        {"copyrite", verdat::maker},
        {"weblink", verdat::web_address}};
    for (const auto& [name, text] : texts)
        findChild<QLabel*>(name)->setText(QString::fromStdString(text));
}

void About::centre_on(const QWidget& area) {
    // Both centres are in the parent's coordinates, so the area must be a descendant of this box's
    // parent, as mapTo requires.
    move(area.mapTo(parentWidget(), area.rect().center()) - rect().center());
}

void About::paintEvent(QPaintEvent* event) {
    {
        // This painter has to end before QFrame opens its own on the same widget, hence the inner
        // scope.
        QPainter painter{this};
        QLinearGradient paper{rect().topLeft(), rect().bottomLeft()};
        paper.setStops({{0, Qt::white}, {1, QColor{"#e1e1e1"}}});
        painter.fillRect(rect(), paper);
        icons::paint(painter, icons::picture::logo, logo_place);
    }
    QFrame::paintEvent(event);
}
