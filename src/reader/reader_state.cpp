/*
 * Binds the reader to the run, domain, lexer and parser it works on, all held by reference, and
 * answers questions about name scopes and the current region.
 */
#include "reader/reader_state.h"

#include "solve/pdedat.h"

reader_state::reader_state(pdedat& root, descriptor_lexer& source, parser& running)
    : run(root),
      formulas(*root.formulas),
      domain(*root.domain),
      lexer(source),
      engine(running),
      context(root, 0, root.stage) {}

idtable& reader_state::outermost_scope() const { return run.scopes->scope(1); }

idtable& reader_state::innermost_scope() const { return run.scopes->innermost(); }

id_kind reader_state::kind_of(const parse_item& name) const {
    const idrec* record = lexer.find_name(name.text);
    return record ? record->kind : id_kind::undefined;
}

void reader_state::enter_region(int number) {
    region = context.compartment = number;
    // A layer or surface belongs to the region being left, so neither may carry over.
    layer = surface = 0;
}
