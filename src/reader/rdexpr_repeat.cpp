// REPEAT loops. A loop is run by the reader: ENDREPEAT sends the lexer back to the end of the
// header, and the body is read again with the next value of the loop's name.
#include <string>

#include "baselib/runtime/errors.h"
#include "expr/formularec.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

/// REPEAT name = first ..., with the items of the last value and of the step (null for 1).
void open_loop(reader_state& reader, right_side item, parse_item& last, parse_item* by) {
    require_new_name(reader, item[2]);
    const double start = constize(reader, item[4]);
    const double end = constize(reader, last);
    const double step = by ? constize(reader, *by) : 1;
    // A step that is lost in rounding would never reach the end either.
    if (start + step == start || end + step == end) {
        parse_error(by ? by->loc : last.loc, "Loop Increment is ZERO");
    }
    const std::string& name = item[2].text;
    const int loop =
        reader.formulas.repeat_loops.new_forloop(name, start, step, end, item.last().end);
    psymtab::defineid(reader.run.scopes->nest(), name, id_kind::repeat_variable, loop);
}

}  // namespace

void repeater(reader_state& reader, right_side item) { open_loop(reader, item, item[6], nullptr); }
void repeatbyto(reader_state& reader, right_side item) {
    open_loop(reader, item, item[8], &item[6]);
}
void repeattoby(reader_state& reader, right_side item) {
    open_loop(reader, item, item[6], &item[8]);
}

void endrepeat(reader_state& reader, right_side item) {
    constexpr const char* unmatched = "ENDREPEAT has no matching REPEAT";
    forloops& loops = reader.formulas.repeat_loops;
    if (loops.size() == 0) parse_error(item[1].loc, unmatched);
    forloop& loop = loops[loops.size()];
    loop.value += loop.step;
    if (loop.step > 0 ? loop.value > loop.end : loop.value < loop.end) {
        loops.pop();
        reader.run.scopes->unnest();
        return;
    }
    if (!reader.lexer.seek(loop.position)) parse_error(item[1].loc, unmatched);
    reader.run.cpu_tick();
}

}  // namespace rdexpr
