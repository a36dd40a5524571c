// The trace stack: the names of the running steps, for the traceback of an error report.
#pragma once

#include <string>
#include <string_view>

/// Keeps a name on the trace stack while it lives. The name must be a literal. Main thread only.
/// More than 8,192 entries raise "TRACEBACK OVERFLOW.", which also bounds runaway recursion.
class trace_scope {
public:
    explicit trace_scope(const char* name);
    trace_scope(const trace_scope&) = delete;
    trace_scope& operator=(const trace_scope&) = delete;
    ~trace_scope();

private:
    int outer_depth_;
};

namespace MB {

/// Writes the trace stack to the debug stream and keeps its summary for `add_traceback`.
void traceback();

/// The message followed by at most five "Called from" lines of the last traceback.
std::string add_traceback(std::string_view message);

int trace_depth();

/// The name at a depth from 1, the outermost, to `trace_depth()`.
const char* trace_name(int depth);

/// Drops the entries above `depth`, after a signal has jumped over their scopes.
void unwind_trace(int depth);

}  // namespace MB
