// The event pump and the dialogs, on Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/user_interface.h"

class QWidget;

/// Runs the body of an event handler. An exception must not cross Qt's own frames, so one that
/// leaves `handler` is kept, and the event pump throws it when event processing has returned.
void run_guarded(const std::function<void()>& handler) noexcept;

/// While it lives it stands behind the functions of "graphics/dialog.h".
class qt_interface : public user_interface {
public:
    qt_interface();
    qt_interface(const qt_interface&) = delete;
    qt_interface& operator=(const qt_interface&) = delete;
    ~qt_interface() override;

    /// The window beside whose right edge questions appear.
    void set_main_window(QWidget* window) { main_window_ = window; }

    void pump_events(bool wait) override;
    void show_message(message_kind kind, const std::string& caption,
                      const std::string& text) override;
    bool ask_yes_no(const std::string& caption, const std::string& text) override;
    answer ask(const std::string& text, const question_buttons& buttons) override;
    void show_busy(bool busy) override;

private:
    user_interface* previous_;
    QWidget* main_window_ = nullptr;
    std::int64_t last_pump_ = 0;
};
