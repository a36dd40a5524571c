// How the core talks to the user: the event pump, message boxes and questions.
//
// Any call here may run interface commands, and a command may end the run: be ready for `stopcode`
// and `closecode` to leave it. In silent mode nothing is shown and nothing waits; the text goes to
// the log instead, and questions are answered No.
#pragma once

#include <string>

#include "graphics/program/modes.h"

namespace dialog {

/// Lets the interface handle pending events; with `wait`, waits for one first. Cheap enough to be
/// called every few hundred cells of a long loop.
void pump_events(bool wait = false);

/// Items of a cheap loop over nodes or cells between two calls of the event pump: a few
/// milliseconds of work.
inline constexpr int items_between_pumps = 4096;

/// Pumps events at every `items_between_pumps`-th item of such a loop.
inline void pump_at(int item) {
    if (item % items_between_pumps == 0) pump_events();
}

/// An information box. It is shown in batch mode too.
void message_box(const std::string& caption, const std::string& text);

/// A Yes/No box; true for Yes. It is shown in batch mode too.
bool ask_yes_no(const std::string& caption, const std::string& text);

/// A question that leaves the rest of the interface usable; true for the first button.
/// In batch and silent mode it is false at once.
bool yesnodlg(const std::string& caption, const std::string& text, const std::string& yes,
              const std::string& no);

/// Offers to save the current job's script, if it has been modified.
void save_current();

/// The wait cursor, while it lives.
class busy_cursor {
public:
    busy_cursor();
    busy_cursor(const busy_cursor&) = delete;
    busy_cursor& operator=(const busy_cursor&) = delete;
    ~busy_cursor();
};

}  // namespace dialog

enum class answer { cancel = -1, no = 0, yes = 1 };

/// As `dialog::yesnodlg`, with a third button.
answer yesnodlg(const std::string& caption, const std::string& text, const std::string& yes,
                const std::string& no, const std::string& cancel);

/// A warning box and a halt box. Neither is shown in batch or silent mode.
void warningmsg(const std::string& caption, const std::string& text);
void haltmsg(const std::string& caption, const std::string& text);

/// A warning that offers "Continue" and "Edit". "Edit" throws `stopcode` 5, and that is also the
/// answer in batch and silent mode, where the `stopcode` carries the text.
void pause_box(const std::string& text);
