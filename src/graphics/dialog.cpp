#include "graphics/dialog.h"

#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "graphics/user_interface.h"

namespace {

user_interface* installed = nullptr;

user_interface& interface() {
    static user_interface nobody;
    return installed ? *installed : nobody;
}

void show_unless(bool suppressed, message_kind kind, const std::string& caption,
                 const std::string& text) {
    if (suppressed)
        interface().log_unshown(text);
    else
        interface().show_message(kind, caption, text);
}

}  // namespace

user_interface* set_user_interface(user_interface* replacement) {
    return std::exchange(installed, replacement);
}

namespace dialog {

void pump_events(bool wait) {
    if (installed) installed->pump_events(wait && !silent_mode);
}

void message_box(const std::string& caption, const std::string& text) {
    show_unless(silent_mode, message_kind::information, caption, text);
}

bool ask_yes_no(const std::string& caption, const std::string& text) {
    if (!silent_mode) return interface().ask_yes_no(caption, text);
    interface().log_unshown(text);
    return false;
}

bool yesnodlg(const std::string& caption, const std::string& text, const std::string& yes,
              const std::string& no) {
    return ::yesnodlg(caption, text, yes, no, "") == answer::yes;
}

void save_current() { interface().save_current(); }

busy_cursor::busy_cursor() { interface().show_busy(true); }

busy_cursor::~busy_cursor() { interface().show_busy(false); }

}  // namespace dialog

answer yesnodlg(const std::string& /*caption*/, const std::string& text, const std::string& yes,
                const std::string& no, const std::string& cancel) {
    if (!unattended()) return interface().ask(text, {yes, no, cancel});
    interface().log_unshown(text);
    return answer::no;
}

void warningmsg(const std::string& caption, const std::string& text) {
    show_unless(unattended(), message_kind::warning, caption, text);
}

void haltmsg(const std::string& caption, const std::string& text) {
    show_unless(unattended(), message_kind::halt, caption, text);
}

void pause_box(const std::string& text) {
    if (dialog::yesnodlg("Pause", text, "Continue", "Edit")) return;
    MB::traceback();
    error_raised = true;
    throw stopcode{stopcode::edit, unattended() ? text : std::string{}};
}
