/*
 * Finds script positions for errors by walking the stack of nodes under evaluation.
 */
#include "expr/treetrace.h"

#include "baselib/runtime/errors.h"

std::optional<textloc> treetrace::find_loc() {
    for (int i = depth_ - 1; i >= 0; --i)
        if (nodes_[i]->loc) return nodes_[i]->loc;
    return std::nullopt;
}

void treetrace::overflow() { MB::uncle("TREETRACE OVERFLOW."); }

void treetrace::note_failure() {
    // Outer frames unwind later and overwrite the position, so the outermost one remains.
    if (const textloc& loc = nodes_[depth_ - 1]->loc) failure_ = loc;
}
