/*
 * Turns failures into exceptions, after setting `error_raised` and calling the traceback, which
 * thus runs before the stack unwinds. `close_run` throws alone, so ending a run that way does not
 * count as a failure.
 */
#include "baselib/runtime/errors.h"

#include "baselib/runtime/debug.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/textfile.h"

bool error_raised = false;
const textfilegroup* current_script = nullptr;

namespace {

void note_failure() {
    error_raised = true;
    MB::traceback();
}

// The debug stream gets the heading and the bare message; the exception carries the message and
// the advice without the heading.
[[noreturn]] void raise(const char* heading, std::string_view message, const char* advice) {
    // A string_view need not end in NUL, which %s requires, hence the copy.
    const std::string text{message};
    debug_print("%s %s\n", heading, text.c_str());
    note_failure();
    throw rt_exception{text + advice};
}

}  // namespace

parserror::parserror(const textloc& position, const std::string& message)
    : std::runtime_error{message},
      where{position},
      file_name{position.file ? position.file->name() : std::string{}} {}

void exec_err(std::string_view message) {
    raise("Exec_Err", message,
          "\nAn internal processing error has occurred.\nPlease contact Tavelon Inc.");
}

void fatal_err(std::string_view message) { raise("Fatal_Err", message, "\nRun halted."); }

void MB::uncle(std::string_view message) { raise("UNCLE:", message, ""); }

void parse_error(const textloc& position, std::string_view message) {
    note_failure();
    throw parserror{position, std::string{message}};
}

void parse_error_here(std::string_view message) { parse_error(current_script_position(), message); }

void trap_run() {
    note_failure();
    throw trapcode{};
}

void close_run() { throw closecode{}; }

// Without a current script or file this gives a default `textloc`.
textloc current_script_position() {
    const textfile* file = current_script ? current_script->current() : nullptr;
    return file ? file->position() : textloc{};
}
