// The services that the expression reader offers to all actions.
#include "reader/rdexpr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "expr/metrics.h"
#include "expr/treeclas.h"
#include "expr/treesimp.h"
#include "expr/treeval.h"
#include "graphics/dialog.h"
#include "graphics/program/config.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

/// Whether the tree reads a function's argument, or the index of a SUM that is still open.
/// Slots are numbered in reading order, so such a SUM has a lower one than any within the tree.
bool reads_unbound_name(const tree* node, int first_bound_slot = std::numeric_limits<int>::max()) {
    if (!node) return false;
    if (node->is(opcode::fargop)) return true;
    // Once a SUM with slot 4 has been entered, index 4 or 5 is bound within it, but index 3
    // belongs to a SUM outside the tree. With no SUM entered, the limit is the largest int and
    // practically any index counts as unbound.
    if (node->is(opcode::sumvar)) return node->index < first_bound_slot;
    // The parameter is a copy, so the lowered limit reaches this node's children but not its
    // siblings.
    if (node->is(opcode::sumop)) first_bound_slot = std::min(first_bound_slot, node->index);
    return std::ranges::any_of(node->children, [=](const tree_ptr& child) {
        return reads_unbound_name(child.get(), first_bound_slot);
    });
}

coordinate_registry registry_of(idtable& scope) {
    // The callbacks hold the scope by reference, so the registry must not outlive it.
    return {[&scope](const std::string& name, int key) { psymtab::new_coord(scope, name, key); },
            [&scope](const std::string& name, int tag1, int tag2) {
                psymtab::new_derivative(scope, name, tag1, tag2);
            }};
}

}  // namespace

tree_ptr settle(reader_state& reader, tree_ptr root) {
    // Simplifying may return a different root, so the classes are worked out afterwards, on the
    // tree that is kept.
    root = treesimp::simplify(reader.context, std::move(root));
    treeclas::classify_rhs(reader.context, root.get());
    treeclas::classify_value(reader.context, root.get());
    return root;
}

double constize(reader_state& reader, tree_ptr root, const textloc& where) {
    root = settle(reader, std::move(root));
    // Needs the classes that `settle` has just set. Function arguments and indices of open SUMs
    // are tested separately, since they have no value while the script is being read.
    if (root->rhsclass != rhs_class::constex || root->valueclass != value_class::scalar ||
        reads_unbound_name(root.get())) {
        parse_error(where, "A Constant value is required");
    }
    paramtable& parameters = reader.formulas.parameters;
    params::trace_params(parameters, root, parameters.used);
    const double value =
        treeval::eval_constant(reader.run.evaluator_for(eval_role::constant), root, reader.region);
    // Infinities and NaN stop here, so callers may compare or convert the result without testing
    // for them.
    if (!std::isfinite(value)) parse_error(where, "Value is not a finite number");
    return value;
}

double constize(reader_state& reader, parse_item& item) {
    // The node is moved out, leaving the item without its expression.
    return constize(reader, std::move(item.node), item.loc);
}

int whole_number(double value, const textloc& where) {
    // Written as a negated comparison so that NaN fails too. The bound is strict: with a 32-bit
    // int, 2147483647 is refused, while -2.7 passes and becomes -2.
    if (!(std::abs(value) < std::numeric_limits<int>::max())) {
        parse_error(where, "Value is out of range");
    }
    return static_cast<int>(value);
}

int constant_integer(reader_state& reader, parse_item& item) {
    return whole_number(constize(reader, item), item.loc);
}

void build_coords(reader_state& reader) {
    pdedat& run = reader.run;
    if (run.metric->coordinates_defined) return;
    metrics::coords(*run.metric, registry_of(reader.outermost_scope()), run.coordinate_names);
    // The reader's domain, its context and the run each keep a copy of the dimension, and these
    // must agree.
    run.dimension = reader.domain.dim = reader.context.dimension = run.metric->dimension;
    run.coordinate_system = static_cast<int>(run.metric->code);
    reader.time_range_given = false;
}

void set_coordname(reader_state& reader, int number, const parse_item& name) {
    // Grown to the time slot, the highest number, so that coordinates may be named in any order.
    reader.run.coordinate_names.grow_to(tag_t);
    reader.run.coordinate_names[number] = bstring::upcase(name.text);
}

tree_ptr coordinate_leaf(const reader_state& reader, int number, const textloc& where) {
    constexpr opcode leaves[] = {opcode::xcoord, opcode::ycoord, opcode::zcoord, opcode::tcoord};
    // `number` must be 1 to 4, as it indexes the array directly: 1 gives `xcoord` and 4 gives
    // `tcoord`.
    return trees::named_leaf(leaves[number - 1], 0, reader.run.coordinate_names.get(number), where);
}

void register_time(reader_state& reader) {
    // The spatial coordinates go in first. Neither stages nor a clash of names is checked here;
    // `set_timedep` does that before calling.
    build_coords(reader);
    pdedat& run = reader.run;
    metrics::timecoord(*run.metric, registry_of(reader.outermost_scope()), run.coordinate_names);
    run.time_dependent = true;
}

void set_timedep(reader_state& reader, const textloc& where) {
    pdedat& run = reader.run;
    // Tested before the early return, so a staged problem is refused even if time has already been
    // registered.
    if (run.settings.stages > 0) parse_error(where, "Staged Problems Cannot Be Time Dependent.");
    if (run.time_dependent) return;
    run.positions.time_dependence = where;
    // With the coordinates entered first, the lookup below also catches a time name that equals a
    // spatial one.
    build_coords(reader);
    const std::string& name = run.coordinate_names[tag_t];
    if (reader.outermost_scope().lookupid(name)) {
        parse_error(where, strformat("Duplicate use of time variable %s", name.c_str()));
    }
    register_time(reader);
}

void tcheck(const reader_state& reader, const textloc& where) {
    // A steady problem passes without a range.
    if (reader.run.time_dependent && !reader.time_range_given) {
        parse_error(where, "No Time Range Has been Specified");
    }
}

int varnum(const parse_item& name) {
    // `id` is null for a name without a record, so it is tested before the kind.
    if (!name.id || name.id->kind != id_kind::variable) {
        parse_error(name.loc, message::variable_required);
    }
    return name.id->index;
}

void require_new_name(const reader_state& reader, const parse_item& name) {
    if (reader.kind_of(name) != id_kind::undefined) parse_error(name.loc, message::already_defined);
}

void renamed_keyword_notice(bool& shown, const textloc& where, const std::string& notice) {
    // Sets the flag before the preferences are saved, so the saved copy already records the
    // notice. Later calls return at once.
    if (std::exchange(shown, true)) return;
    if (!unattended()) {
        preferences.write_config();
        // Stops the parse, so the warning at the end is reached only in unattended runs.
        parse_error(where, notice);
    } else if (!preferences.save_config()) {
        // Nobody is watching: a profile that cannot record the notice is logged with it, and the
        // run goes on.
        warningmsg("Notice", strformat("Create failed: %s", preferences.path.c_str()));
    }
    warningmsg("Notice", strformat(" Line %d NOTICE: %s", where.line, notice.c_str()));
}

}  // namespace rdexpr
