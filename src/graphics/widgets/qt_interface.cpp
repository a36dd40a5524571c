/*
 * Connects the program's user interface calls to Qt: message boxes, the busy cursor, questions and
 * the handling of events during long computations. Exceptions thrown in event handlers take a
 * detour: `run_guarded` stores them, and `pump_events` throws them again in the code that called
 * it, so they never pass through Qt's event loop. `ask` relies on the same pump while it waits.
 */
#include "graphics/widgets/qt_interface.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "baselib/runtime/timeutil.h"
#include "graphics/program/verdat.h"
#include "graphics/widgets/qt_text.h"

namespace {

/// A busy computation lets events through at most this often, in milliseconds.
constexpr int pump_interval = 15;

std::exception_ptr pending_exception;

// The exchange empties the store before the throw, so an exception is delivered once.
void throw_pending() {
    if (pending_exception) std::rethrow_exception(std::exchange(pending_exception, nullptr));
}

/// A question that is not modal, so that plots can be turned and a run be halted while it waits.
class YesNoDlg : public QDialog {
public:
    // Escape counts as Cancel where that button exists, and as No where its text is empty.
    YesNoDlg(const std::string& text, const question_buttons& buttons, QWidget* parent)
        : QDialog{parent, Qt::Dialog | Qt::WindowStaysOnTopHint},
          on_escape_{buttons.cancel.empty() ? answer::no : answer::cancel} {
        setObjectName("yesnodlg");
        setWindowTitle(verdat::product_name);
        auto* label = new QLabel{to_qt(text)};
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setMargin(10);

        auto* row = new QHBoxLayout;
        row->setContentsMargins(5, 5, 5, 5);
        row->setSpacing(10);
        auto* column = new QVBoxLayout{this};
        column->setContentsMargins(5, 5, 5, 5);
        column->addWidget(label);
        column->addLayout(row);

        add_button(*row, "Yesbutton", buttons.yes, answer::yes);
        add_button(*row, "Nobutton", buttons.no, answer::no);
        if (!buttons.cancel.empty())
            add_button(*row, "CancelButton", buttons.cancel, answer::cancel);
        adjustSize();
    }

    std::optional<answer> given() const { return given_; }
    // Escape and the window's close button both end up here. The answer is only recorded, and the
    // dialog stays up until the loop in `ask` sees it.
    void reject() override { given_ = on_escape_; }

private:
    void add_button(QBoxLayout& row, const char* name, const std::string& text, answer meaning) {
        auto* button = new QPushButton{to_qt(text)};
        button->setObjectName(name);
        button->setMinimumSize(100, 30);
        connect(button, &QPushButton::clicked, this, [this, meaning] { given_ = meaning; });
        row.addWidget(button);
    }

    answer on_escape_;
    std::optional<answer> given_;
};

}  // namespace

// Only the first exception is kept until it is delivered; later ones are dropped, as they may well
// follow from it.
void run_guarded(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        if (!pending_exception) pending_exception = std::current_exception();
    }
    // The handler may have made work for a loop that was about to wait for the next event.
    QAbstractEventDispatcher::instance()->wakeUp();
}

// The interface in force before is remembered and put back by the destructor, so nested ones must
// go in the reverse order of their making.
qt_interface::qt_interface() : previous_{set_user_interface(this)} {}

qt_interface::~qt_interface() {
    // An exception that nobody has collected must not surface in the pump of a later interface.
    pending_exception = nullptr;
    set_user_interface(previous_);
}

// Stored exceptions are thrown on entry, even when no events are due, and again after the events
// just handled. The interval runs from the end of the last pump, so slow handlers do not use up
// the computation's share. A waiting call ignores the interval.
void qt_interface::pump_events(bool wait) {
    throw_pending();
    if (silent_mode || (!wait && timeutil::wall_msec(last_pump_) < pump_interval)) return;
    QApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    last_pump_ = timeutil::wall_msec();
    throw_pending();
}

void qt_interface::show_message(message_kind kind, const std::string& caption,
                                const std::string& text) {
    const auto icon = kind == message_kind::information ? QMessageBox::Information
                      : kind == message_kind::warning   ? QMessageBox::Warning
                                                        : QMessageBox::Critical;
    QMessageBox box{icon, to_qt(caption), to_qt(text), QMessageBox::Ok, main_window_};
    // As plain text, a message with characters such as < is shown as it stands and not read as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool qt_interface::ask_yes_no(const std::string& caption, const std::string& text) {
    QMessageBox box{QMessageBox::Warning, to_qt(caption), to_qt(text),
                    QMessageBox::Yes | QMessageBox::No, main_window_};
    box.setTextFormat(Qt::PlainText);
    // Enter answers Yes; Escape or closing the box answers No.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Qt stacks override cursors, so each call with true needs one with false to bring the normal
// cursor back.
void qt_interface::show_busy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

answer qt_interface::ask(const std::string& text, const question_buttons& buttons) {
    YesNoDlg question{text, buttons, main_window_};
    // Puts the question 50 pixels from the right edge and 200 below the top: a 300 wide dialog on
    // a 1200 wide window starts at 850.
    if (main_window_)
        question.move(
            main_window_->mapToGlobal(QPoint{main_window_->width() - question.width() - 50, 200}));
    // `show` returns at once, and the loop sleeps in the pump until events come. An exception
    // stored by a handler leaves through here, and the dialog is destroyed on the way.
    question.show();
    while (!question.given()) pump_events(true);
    return *question.given();
}
