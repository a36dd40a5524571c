// The exception types and the functions that report and raise them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "baselib/text/textloc.h"

class textfilegroup;

/// A run-time error; `what()` is the text for the user.
struct rt_exception : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// An error in a script or in a file that it reads.
struct parserror : std::runtime_error {
    parserror(const textloc& position, const std::string& message);

    textloc where;
    std::string file_name;  ///< of `where.file`, which may be gone when the error is caught
};

/// The user has stopped the run, or a pause that nobody was there to answer has.
struct stopcode {
    enum reason { edit = 5, halt = 6 };
    int code = halt;
    std::string unanswered;  ///< the text of that pause; empty when a user stopped the run
};

/// The current job is to be closed.
struct closecode {};

/// A fatal condition that has been reported already.
struct trapcode {};

/// Set by every report below; each job step clears it.
extern bool error_raised;

/// A broken invariant of the program.
[[noreturn]] void exec_err(std::string_view message);

/// A condition that ends the run.
[[noreturn]] void fatal_err(std::string_view message);

/// A script error at a position.
[[noreturn]] void parse_error(const textloc& position, std::string_view message);

/// A script error at the reading position of the current script.
[[noreturn]] void parse_error_here(std::string_view message);

/// Ends the run with `trapcode`, after the user has been told why.
[[noreturn]] void trap_run();

/// Ends and closes the current job.
[[noreturn]] void close_run();

/// The text of the running problem, or null. A group that is destroyed withdraws itself.
extern const textfilegroup* current_script;

/// The reading position of `current_script`; no position without one.
textloc current_script_position();

namespace MB {

/// A failure inside the base library.
[[noreturn]] void uncle(std::string_view message);

}  // namespace MB
