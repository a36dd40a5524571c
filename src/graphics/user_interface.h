// What stands behind the dialogs: the widgets in the program, a recording in tests.
// The core calls the functions of "graphics/dialog.h", which apply the batch and silent rules.
#pragma once

#include <string>

#include "graphics/dialog.h"

enum class message_kind { information, warning, halt };

/// The button texts of a question. Without a cancel text there are two buttons.
struct question_buttons {
    std::string yes;
    std::string no;
    std::string cancel;
};

/// The base class is an interface with nobody at it: it shows nothing and answers No.
class user_interface {
public:
    virtual ~user_interface() = default;

    virtual void pump_events(bool /*wait*/) {}
    virtual void show_message(message_kind, const std::string& /*caption*/,
                              const std::string& /*text*/) {}
    virtual bool ask_yes_no(const std::string& /*caption*/, const std::string& /*text*/) {
        return false;
    }
    virtual answer ask(const std::string& /*text*/, const question_buttons&) { return answer::no; }
    virtual void save_current() {}
    /// Shows or takes away the sign that the program is busy and will not answer for a while.
    virtual void show_busy(bool /*busy*/) {}

    /// Receives the text of a box that batch or silent mode kept from being shown.
    virtual void log_unshown(const std::string& /*text*/) {}
};

/// Installs the interface behind the dialogs (null for none) and returns the previous one.
user_interface* set_user_interface(user_interface* replacement);
