// The values of leaves: coordinates, variables, tables, transfers and global operators.
#include <cmath>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/tablerec.h"
#include "graphics/dialog.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"
#include "plot/export/transfer_table.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

/// How far outside a cell of a transfer mesh, in its local coordinates, a point may lie.
constexpr double transfer_tolerance = 0.1;

[[noreturn]] void bad_fit(const tree& node) {
    parse_error_at(node, strformat("INVALID FIT REFERENCE: %d.", node.index));
}

[[noreturn]] void bad_global(const tree& node) {
    parse_error_at(node, strformat("INVALID GLOBAL REFERENCE: %d", node.index));
}

// Carries up to three derivative directions from the tags to the locator; with all tags 0 this is
// the plain value.
double interpolate(locator& at, const deriv_tags& tags, const dvector& nodal) {
    return at.interpu_deriv(tags[0], tags[1], tags[2], nodal);
}

// Variables.

/// A set that the run has not filled yet, such as the time derivatives before the first step, is 0.
double value_in(evaluator& ev, const tree& leaf, int variable, const deriv_tags& tags,
                const dvector2& set) {
    if (!set.has(variable) || set[variable].empty()) return 0;
    // A global variable has one number, stored at index 1. Returning it before `point_in_cell` is
    // reached lets it be evaluated where there is no cell.
    if (ev.run->variables[variable].is_global) return set[variable][1];
    return interpolate(point_in_cell(ev, leaf), tags, set[variable]);
}

bool has_time_tag(const tree& leaf) {
    return leaf.tags[0] == tag_t || leaf.tags[1] == tag_t || leaf.tags[2] == tag_t;
}

/// Expanded parameters keep a time derivative as a tag, where compiled formulas have `vardot`.
double tagged_rate(evaluator& ev, const tree& leaf) {
    deriv_tags tags{};
    // Drops every `tag_t` and moves the remaining directions forward over zeros: {tag_x, tag_t, 0}
    // becomes {tag_x, 0, 0}. The distance from `end` to the end of the array is therefore the
    // number of time tags removed, here 1.
    const auto end = std::remove_copy(leaf.tags.begin(), leaf.tags.end(), tags.begin(), tag_t);
    // A `vardot` leaf is already a rate, so one time tag on it makes a second derivative; any
    // other leaf needs two such tags to be rejected.
    if (leaf.is(opcode::vardot) || tags.end() - end > 1)
        parse_error_at(leaf, "Illegal Second Time Derivative");
    return value_in(ev, leaf, leaf.index, tags, *ev.udot);
}

// The time tag is tested first because `tagged_rate` must also see tagged `vardot` leaves, to
// reject them. After that the level picks the set: 0 is the current solution, n is entry n - 1 of
// the stored history.
double variable_value(evaluator& ev, const tree& leaf) {
    if (has_time_tag(leaf)) return tagged_rate(ev, leaf);
    if (leaf.is(opcode::vardot)) return value_in(ev, leaf, leaf.index, leaf.tags, *ev.udot);
    if (leaf.level == 0) return value_in(ev, leaf, leaf.index, leaf.tags, *ev.solution);
    const auto& earlier = ev.run->state.time_history.level;
    // A level that the history does not hold gives 0 instead of an error. With two stored levels,
    // level 2 reads `earlier[1]` and level 3 gives 0.
    if (leaf.level < 0 || leaf.level > std::ssize(earlier)) return 0;
    return value_in(ev, leaf, leaf.index, leaf.tags, earlier[leaf.level - 1]);
}

}  // namespace

// Reads the current solution or the rates directly. Unlike `variable_value` it neither looks at
// the leaf's level nor turns a time tag into a rate, so callers must pass leaves that need
// neither.
double plain_field_value(evaluator& ev, const tree& leaf) {
    return value_in(ev, leaf, leaf.index, leaf.tags,
                    leaf.is(opcode::vardot) ? *ev.udot : *ev.solution);
}

namespace {

double eigenvector_value(evaluator& ev, const tree& leaf) {
    const auto& eigenvectors = ev.run->state.eigenvectors;
    // The run's mode selects the vector, so an eigenvector can be read only once one is stored for
    // that mode; the test must come before the indexing below.
    if (!eigenvectors.has(ev.run->mode))
        parse_error_at(leaf, "the Evaluator has referenced an Eigenvector\nin an illegal context");
    return value_in(ev, leaf, leaf.index, leaf.tags, eigenvectors[ev.run->mode]);
}

// The value on this side minus the value on the other, both taken with the same derivative tags.
// The far side is read through the neighbour's own locator, which must be set and lie on a side of
// its cell.
double jump_value(evaluator& ev, const tree& leaf) {
    locator& at = point_in_cell(ev, leaf);
    const dvector& nodal = (*ev.solution)[leaf.index];
    const double near_side = interpolate(at, leaf.tags, nodal);
    if (at.neighbour && at.neighbour->side)
        return near_side - interpolate(*at.neighbour, leaf.tags, nodal);

    // The state of both locators goes to the debug output first, because `parse_error_at` does not
    // return.
    debug_print("Missing Neighbor Pointer In JUMPVAR.\n");
    debug_print("JUMPVAR(%d,%d) NEARSIDE U=%g  LOC %p NABORLOCP %p", at.element->cell, at.side,
                near_side, static_cast<void*>(&at), static_cast<void*>(at.neighbour));
    if (at.neighbour) debug_print(" naborloc.on_side=%d", at.neighbour->side);
    debug_print("\n");
    parse_error_at(leaf, "Can't find JUMP Neighbor\nDid you mean to use a CONTACT boundary?");
}

/// At a node this is 1, which makes a Jacobian tree serve a point equation as it is.
double basis_norm(evaluator& ev, const tree& leaf) {
    double sum = 0;
    // `basis_vector` honours the leaf's tags, so a tagged leaf gives the norm of the basis
    // derivatives instead.
    for (const double value : basis_vector(ev, leaf)) sum += value * value;
    return std::sqrt(sum);
}

double time_step(const time_state& time, int steps_back) {
    if (steps_back == 0) return time.current_dt;
    // Step n is the difference between time levels n and n + 1, so step 3 reads level 4. With
    // level 1 at 5.0 and level 2 at 4.8, step 1 is 0.2. A count outside 0 to 3 gives 0.
    return steps_back >= 1 && steps_back <= 3
               ? time.at_level(steps_back) - time.at_level(steps_back + 1)
               : 0;
}

// Data from files.

double coord_key(evaluator& ev, const tree& leaf, int source) {
    if (source == 0) return 0;
    if (source <= tag_z) return position_of(ev)[source];
    if (source == table_source::time) return ev.time;
    // Variables are numbered on from the code for time: `table_source::time` + 2 means variable 2.
    // The empty tags ask for the plain value.
    if (table_source::is_variable(source))
        return value_in(ev, leaf, source - table_source::time, {}, *ev.solution);
    return eval(
        ev, params::find_param_tree(ev.formulas->parameters, source - table_source::parameter_base,
                                    compartment_of(ev)));
}

double eval_table(evaluator& ev, const tree& leaf) {
    const tablerec& table = *ev.formulas->parameters.tables[leaf.index];
    // A second derivative tag needs a spline; a table without one can serve at most a first
    // derivative.
    if (!table.spline && leaf.tags[1]) parse_error_at(leaf, "TABLE curvature not implemented");
    if (table.spline && table.dimension == 3) parse_error_at(leaf, "3D Spline not implemented");
    point3 at;
    // `at` counts axes from 1 and `sources` from 0. An axis the table does not use has source 0
    // and gets key 0. Keys are rounded to single precision, so those that differ only past about
    // seven digits look up the same point.
    for (int axis = 1; axis <= 3; ++axis)
        at[axis] = static_cast<float>(coord_key(ev, leaf, table.sources[axis - 1]));
    return table.lookup(at, leaf.tags);
}

[[noreturn]] void trap_outside_transfer(const tree& leaf, const transfer_record& transfer,
                                        point3 p) {
    const local_coords& local = transfer.at.local;
    debug_print("XFER %d, ITEM %d, basis %d, tag=(%d,%d,%d,%d)", leaf.index, leaf.item,
                static_cast<int>(transfer.mesh.basis), leaf.tags[0], leaf.tags[1], leaf.tags[2],
                leaf.vartag);
    basisfun::print_point(local, debug_stream(), basis_of(transfer.mesh.basis).dimension,
                          " AC=", " GC=");
    debug_print("(%g,%g,%g)\n", p.x, p.y, p.z);
    parse_error_at(
        leaf, strformat("Evaluation Point (%g, %g, %g)\n is Outside TRANSFER Mesh", p.x, p.y, p.z));
}

double eval_xfer(evaluator& ev, const tree& leaf) {
    transfer_record& transfer = *ev.run->transfers->records[leaf.index];
    const transfer_record::variable& item = transfer.variables[leaf.item];
    // An item without nodal data is one constant, kept at index 1, so its derivatives are 0 and no
    // cell search is needed.
    if (!item.nodal) return leaf.tags[0] ? 0 : item.values[1];

    // The locator belongs to the transfer record, so each evaluation overwrites the position left
    // by the one before. `find_cell` has to run before the interpolation, which reads the cell and
    // local coordinates from that same locator.
    const point3 p = transfer.at.point = position_of(ev);
    const int cell = transfer.mesh.finder.find_cell(transfer.at, transfer_tolerance);
    // Cell 0 means that no cell holds the point, even with the tolerance.
    if (cell == 0) {
        pause_box("No FIND_CELL");
        trap_outside_transfer(leaf, transfer, p);
    }
    return interpolate(transfer.at, leaf.tags, item.values);
}

// Global operators.

/// The record of a leaf, brought up to date.
const fitrec& current_record(evaluator& ev, const tree& leaf) {
    fitrec& fit = *ev.formulas->fits[leaf.index];
    // A record with an argument is recomputed on every call even when valid, since its value
    // depends on the names bound at that moment. `integral_value` keeps a cache to avoid that
    // cost.
    if (!fit.valid || fit.has_argument)
        fitting::validate_fit(*ev.run, leaf.index, *ev.solution, ev.time);
    // Validation may leave the record invalid, so the flag is tested again before the record is
    // handed out.
    if (fit.valid) return fit;
    if (leaf.is(opcode::jelem)) bad_fit(leaf);
    bad_global(leaf);
}

/// An integral inside a SUM is computed once for each value of the index, not at every point.
double integral_value(evaluator& ev, const tree& leaf) {
    fitrec& fit = *ev.formulas->fits[leaf.index];
    if (!fit.has_argument) return current_record(ev, leaf).value;
    // An invalid record means the stored values belong to an earlier state, so all of them go, not
    // just the one for the present names.
    if (!fit.valid) fit.known_values.clear();
    // This buffer is shared through the evaluator's state, which saves an allocation on each
    // lookup; its contents last only until the next use.
    std::vector<double>& names = ev.state->bound_names;
    list_bound_names(ev, names);
    if (const auto known = fit.known_values.find(names); known != fit.known_values.end())
        return known->second;
    // The key is copied before the integral is computed, so the entry does not depend on what
    // happens to the shared buffer meanwhile. In the assignment the right side is evaluated first,
    // so a failing integral leaves no entry in the cache.
    std::vector<double> key = names;
    return fit.known_values[std::move(key)] = current_record(ev, leaf).value;
}

double operator_value(evaluator& ev, const tree& leaf) {
    const fitrec& fit = current_record(ev, leaf);
    switch (leaf.op) {
    case opcode::fitfun:
    case opcode::SAVE:
    case opcode::jelem: return interpolate(point_in_cell(ev, leaf), leaf.tags, fit.nodal);
    case opcode::LUMP:
        // A lumped value is constant over its cell and is stored by cell number, so any derivative
        // of it is 0.
        return leaf.tags[0] ? 0 : fit.nodal.get(point_in_cell(ev, leaf).element->cell);
    case opcode::minspot:
    case opcode::maxspot:
        // Here the first tag is not a derivative: it selects which coordinate of the extreme point
        // is wanted, and so must be a space direction.
        if (leaf.tags[0] < tag_x || leaf.tags[0] > tag_z) exec_err("Illegal");
        return fit.point[leaf.tags[0]];
    case opcode::valop:
        // With a `vartag` the leaf stands for a derivative of the value, and a missing entry
        // counts as 0. Without one it falls through to the value itself.
        if (leaf.vartag)
            return fit.derivatives.has(leaf.vartag) ? fit.derivatives[leaf.vartag].get(1) : 0;
        [[fallthrough]];
    default: return fit.value;
    }
}

}  // namespace

void trap_outside_mesh(const tree& node) {
    parse_error_at(node, strformat("%s must be Evaluated at a Point of the Mesh.",
                                   info_of(node.op).display_name));
}

// Returns a reference, so the same function serves for reading the index of a SUM and for setting
// it. An index without an entry is an error, not a new entry.
double& sum_variable(evaluator& ev, const tree& node) {
    if (!ev.run->sum_values.has(node.index)) bad_fit(node);
    return ev.run->sum_values[node.index];
}

// Returns the basis functions, or their derivatives along the leaf's tags, computing the locator's
// cached arrays on first use. The result is a reference into shared storage, so copy it if it must
// outlive the next evaluation.
const dvector& basis_vector(evaluator& ev, const tree& leaf) {
    locator& at = point_in_cell(ev, leaf);
    const int direction = leaf.tags[0];
    if (direction == 0) {
        if (!at.basis_valid) at.local_basis();
        return at.values;
    }
    // Second derivatives, and directions beyond the cell's own dimension such as direction 3 in a
    // cell of dimension 2, are not covered by the cached gradient. They are computed each time
    // into one buffer, which the next such call overwrites.
    if (leaf.tags[1] || direction > at.element->dimension) {
        at.basis(ev.state->second_derivatives, direction, leaf.tags[1]);
        return ev.state->second_derivatives;
    }
    if (!at.gradient_valid) at.local_basisx();
    return slope_along(at, direction);
}

double eval_leafop(evaluator& ev, const tree& leaf) {
    using enum opcode;
    const pdedat& run = *ev.run;
    switch (leaf.op) {
    case realzero:
    case realval: return leaf.value;
    case xcoord: return position_of(ev).x;
    case ycoord: return position_of(ev).y;
    case zcoord: return position_of(ev).z;
    case tcoord: return ev.time;
    case varble:
    case vardot: return variable_value(ev, leaf);
    case jump: return jump_value(ev, leaf);
    case jump1: return 1;
    case eigvec: return eigenvector_value(ev, leaf);
    case param:
    // A parameter has no stored value here; its definition is evaluated anew at the current point.
    case stageparam: return eval(ev, definition_of(ev, leaf));
    case stageval: return run.stage;
    case fargop: return argument_value(leaf.index);
    case voljac: return point_in_cell(ev, leaf).det;
    case lambda: return run.state.eigenvalues.get(run.mode);
    case mode: return run.mode;
    case febasis: return basis_norm(ev, leaf);
    case treestring: exec_err("TREESTRING?");
    case tableval: return eval_table(ev, leaf);
    case xferval: return eval_xfer(ev, leaf);
    case deltat: return time_step(run.time, leaf.index);
    case dotwate: return run.time.weight[0];
    case sumvar: return sum_variable(ev, leaf);
    case volint:
    case surfint:
    case bdryint: return integral_value(ev, leaf);
    case cellsize:
        // Without cell sizes on the mesh this is 0, and no point in a cell is asked for.
        return run.mesh->SCALE.empty() ? 0 : point_in_cell(ev, leaf).interpu(run.mesh->SCALE);
    case error: return ev.cell ? run.errors.cell_errors.get(ev.cell->cell) : 0;
    default:
        // `operator_value` would index the fit records with the leaf's index, so opcodes that are
        // not global operators must be stopped first.
        if (!is_global_operator(leaf.op)) trees::trapop(leaf);
        return operator_value(ev, leaf);
    }
}

}  // namespace treeval
