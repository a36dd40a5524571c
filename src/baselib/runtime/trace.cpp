/*
 * Keeps the names of the running scopes in a fixed array with a depth counter, and reports from
 * it. `traceback` has to run while the failing scopes still stand, because unwinding lowers the
 * depth; the summary it stores outlives them, so `add_traceback` can append it later.
 */
#include "baselib/runtime/trace.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"

namespace {

constexpr int trace_limit = 8192;
constexpr int summary_lines = 5;

std::array<const char*, trace_limit> names;
int depth = 0;
std::string summary;

}  // namespace

trace_scope::trace_scope(const char* name) : outer_depth_{depth} {
    // The test precedes the write and `uncle` does not return, so the array is never overrun.
    if (depth == trace_limit) MB::uncle("TRACEBACK OVERFLOW.");
    names[depth++] = name;
}

// Restoring the saved depth, not counting down, also drops entries left by scopes that were jumped
// over.
trace_scope::~trace_scope() { depth = outer_depth_; }

void MB::traceback() {
    summary.clear();
    if (depth == 0) {
        debug_print("*NO TRACEBACK DATA*\n");
        return;
    }
    debug_print("***TRACEBACK(%d to %d)\n", trace_limit - depth, trace_limit);
    for (int top = depth - 1, line = 0; top >= 0; ++line) {
        const char* name = names[top];
        int run = 0;
        // Folds neighbours with equal text into one line: main, step, step gives "(2)CALLED FROM
        // step", then "---CALLED FROM main". This loop moves `top` for the outer one.
        for (; top >= 0 && std::strcmp(names[top], name) == 0; --top) ++run;
        if (run == 1)
            debug_print("---CALLED FROM %s\n", name);
        else
            debug_print("(%d)CALLED FROM %s\n", run, name);
        if (line < summary_lines)
            summary += run == 1 ? strformat("\n---Called from %s", name)
                                : strformat("\n(%d)Called from %s", run, name);
    }
    std::fflush(debug_stream());
}

std::string MB::add_traceback(std::string_view message) { return std::string{message} + summary; }

int MB::trace_depth() { return depth; }

const char* MB::trace_name(int at_depth) { return names[at_depth - 1]; }

void MB::unwind_trace(int to_depth) { depth = to_depth; }
