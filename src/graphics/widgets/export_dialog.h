// The dialog that chooses the format, size and pen of exported pictures.
#pragma once

#include <QDialog>

#include "graphics/plotpanel.h"

class QGroupBox;
class QLCDNumber;
class QSlider;

/// The choices last for the life of the process, and change as the user clicks: Cancel keeps them.
class ExDialog : public QDialog {
    Q_OBJECT

public:
    explicit ExDialog(QWidget* parent);

    static const picture_format& settings();

private:
    void add_size_controls();
    void add_buttons();
    void newsize(int slider_value);
    void newfmt(int choice);
    void newpen(int choice);

    QSlider* slider_ = nullptr;
    QGroupBox* size_group_ = nullptr;
    QLCDNumber* wide_ = nullptr;
    QLCDNumber* high_ = nullptr;
};
