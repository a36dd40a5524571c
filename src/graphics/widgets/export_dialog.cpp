/*
 * Builds the graphic export dialog and keeps its settings in the file-local `chosen`, which
 * settings() hands out by reference. The constructor creates the controls from `chosen`, calls
 * newsize and newfmt once to bring displays and visibility in line, and only then connects the
 * signals. From there on each slider move or button click updates `chosen` at once, and the next
 * dialog starts from those values.
 */
#include "graphics/widgets/export_dialog.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <span>
#include <string>

namespace {

constexpr int size_step = 64;

struct choice {
    const char* name;
    const char* label;
};

constexpr choice formats[] = {
    {"ExBMP", "BMP"}, {"ExEPS", "EPS"}, {"ExPNG", "PNG"}, {"ExPPM", "PPM"}, {"ExXPM", "XPM"}};
constexpr choice pens[] = {
    {"Ex000", "thin"}, {"Ex001", "0.001"}, {"Ex002", "0.002"}, {"Ex003", "0.003"}};

picture_format chosen{.name = "PNG"};

// Widgets made without a parent argument, such as the radio buttons and labels, get their parent
// when they are added to a layout that is installed on a widget; that parent then deletes them.
template <class Widget, class... Arguments>
Widget* named(const char* name, Arguments... arguments) {
    auto* widget = new Widget{arguments...};
    widget->setObjectName(name);
    return widget;
}

QButtonGroup* add_choices(QGroupBox* box, QRect place, std::span<const choice> choices,
                          const std::string& checked) {
    box->setGeometry(place);
    auto* group = new QButtonGroup{box};
    auto* column = new QVBoxLayout{box};
    column->setContentsMargins(6, 2, 2, 2);
    column->setSpacing(0);
    for (const auto& [name, label] : choices) {
        auto* button = named<QRadioButton>(name, label);
        // The count is taken before the button is added, so ids run 0, 1, 2 and equal the index
        // into `choices`. newfmt and newpen rely on this.
        group->addButton(button, column->count());
        column->addWidget(button);
        button->setChecked(label == checked);
    }
    return group;
}

}  // namespace

const picture_format& ExDialog::settings() { return chosen; }

ExDialog::ExDialog(QWidget* parent) : QDialog{parent} {
    setObjectName("Export");
    setWindowTitle(tr("Graphic Export"));
    setModal(true);
    setFixedSize(432, 240);
    add_buttons();
    add_size_controls();
    const auto* format_group = add_choices(named<QGroupBox>("ExFormat", tr("Format"), this),
                                           {20, 20, 80, 140}, formats, chosen.name);
    const auto* pen_group = add_choices(named<QGroupBox>("ExPen", tr("Pen"), this),
                                        {320, 20, 90, 120}, pens, pens[chosen.pen_width].label);
    // The slider got its value before it was connected, and idClicked reports only clicks, so the
    // first update has to be made by hand. Both calls use the slider and the size group, which
    // add_size_controls must have created.
    newsize(chosen.width);
    newfmt(format_group->checkedId());
    connect(slider_, &QSlider::valueChanged, this, &ExDialog::newsize);
    connect(format_group, &QButtonGroup::idClicked, this, &ExDialog::newfmt);
    connect(pen_group, &QButtonGroup::idClicked, this, &ExDialog::newpen);
}

void ExDialog::add_buttons() {
    auto* area = named<QWidget>("Layout1", this);
    area->setGeometry(20, 180, 390, 53);
    auto* ok = named<QPushButton>("buttonOk", tr("OK"));
    auto* cancel = named<QPushButton>("buttonCancel", tr("Cancel"));
    auto* row = new QHBoxLayout{area};
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(20);
    row->addWidget(ok);
    row->addWidget(cancel);
    ok->setDefault(true);
    // Keeps OK the default button even while Cancel has the focus.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ExDialog::add_size_controls() {
    slider_ = named<QSlider>("Slider1", Qt::Horizontal, this);
    slider_->setGeometry(120, 130, 181, 20);
    slider_->setRange(0, picture_format::max_width);
    slider_->setSingleStep(size_step);
    slider_->setPageStep(size_step);
    slider_->setValue(chosen.width);

    size_group_ = named<QGroupBox>("ExSize", tr("Size"), this);
    size_group_->setGeometry(120, 20, 181, 91);
    auto* grid = new QGridLayout{size_group_};
    const auto add_display = [&](int row, const char* name, const char* label_name,
                                 const QString& label) {
        auto* display = named<QLCDNumber>(name, size_group_);
        display->setSegmentStyle(QLCDNumber::Flat);
        display->setFrameShape(QFrame::NoFrame);
        grid->addWidget(display, row, 0);
        grid->addWidget(named<QLabel>(label_name, label), row, 1);
        return display;
    };
    wide_ = add_display(0, "ExWide", "WideLabel", tr("Wide"));
    high_ = add_display(1, "ExHigh", "HighLabel", tr("High"));
}

void ExDialog::newsize(int slider_value) {
    // Rounds up to a multiple of 64, with 64 as the least: 0, 1 and 64 give 64, while 65 gives
    // 128. The slider itself may rest between steps; the displays show the rounded width.
    chosen.width = size_step * ((slider_value - 1) / size_step + 1);
    wide_->display(chosen.width);
    high_->display(chosen.height());
}

void ExDialog::newfmt(int choice) {
    chosen.name = formats[choice].label;
    // EPS hides the slider and the size display, but the chosen width is kept and shows again with
    // the next pixel format.
    const bool has_pixels = chosen.name != "EPS";
    slider_->setVisible(has_pixels);
    size_group_->setVisible(has_pixels);
}

// The index equals the thousandths on the label: 2 stands for "0.002", and 0 for "thin".
void ExDialog::newpen(int choice) { chosen.pen_width = choice; }
