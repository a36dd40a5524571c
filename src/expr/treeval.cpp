// Scalar evaluation: the walk over a tree, its operators and its special forms.
#include "expr/treeval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/text/bstring.h"
#include "domain/plane/cubic.h"
#include "expr/elementary.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/treeprint.h"
#include "mesh/core/compmesh.h"
#include "solve/fitrec.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

/// How far ASIN and ACOS forgive an argument beyond 1.
constexpr double arc_argument_limit = 1.00001;
/// A division that overflows gives this many times its numerator.
constexpr double overflow_factor = 1e37;
/// How far outside a cell, in its local coordinates, EVAL still takes a point as inside.
constexpr double search_tolerance = 0.1;
/// Indices and SUM bounds must stay below this in magnitude.
constexpr double largest_index = 2e9;

// Lists the offending tree on the debug stream before raising the error, because the raise does
// not return.
[[noreturn]] void trap_listed(const tree& node, const char* caption, const char* message) {
    trees::print_tree(node, debug_stream(), caption);
    parse_error_at(node, message);
}

[[noreturn]] void traparg(const tree& node) {
    trap_listed(node, "ILLEGAL FUNCTION ARGUMENT", "Illegal Function Argument");
}

/// The calls in progress. All evaluators see them, so that an argument reaches into an integral.
struct active_call {
    // Slots beyond the call's own arguments stay 0.
    int function = 0;
    std::array<double, 3> arguments{};
};
constexpr int deepest_call = 10;
std::array<active_call, deepest_call> active_calls;
int call_depth = 0;

// Division that survives a vanishing divisor. A zero numerator gives 0 even over 0.
double quotient(evaluator& ev, const tree& node, double a, double b) {
    if (a == 0) return 0;
    // The overflow test multiplies instead of dividing, so the oversized quotient is not formed. A
    // NaN fails the comparison and passes through as NaN.
    if (!(std::abs(a) * elementary::tiny > std::abs(b)) && b != 0) return a / b;
    ev.overflow_flags |= evaluator::division_overflow;
    if (ev.stop_on_division_by_zero) parse_error_at(node, "Divide by Zero");
    // The substitute is large but keeps the sign of the quotient: 2 / 0 gives 2e37, and a tiny
    // negative divisor gives -2e37.
    return overflow_factor * (b < 0 ? -a : a);
}

double power(const tree& node, double a, double b) {
    if (a == 0 && b < 0) parse_error_at(node, "Negative Power of Zero");
    // A negative base needs a whole exponent: (-2)^3 gives -8, while (-8)^0.5 is an error.
    if (a < 0 && b != std::trunc(b))
        parse_error_at(node, strformat("Fractional Power(%g)\nof Negative Number(%g)", b, a));
    return std::pow(a, b);
}

double array_element(evaluator& ev, const tree& node, double index) {
    const treevector& elements = arys::find_array_def(ev.formulas->arrays, node.index);
    // Clamping comes before the cast because converting a double beyond the int range is
    // undefined; NaN, which clamping would let through, is mapped to 0. The cast truncates, so
    // index 2.9 reads element 2.
    const int i =
        std::isnan(index) ? 0 : static_cast<int>(std::clamp(index, -largest_index, largest_index));
    if (!elements.has(i))
        parse_error_at(node, strformat("Array Index(%d) Out of Range(1,%d)", i, elements.size()));
    // Elements are trees, evaluated anew at the current point on each access.
    return eval(ev, elements[i]);
}

/// Raises the script error of a function whose argument lies outside its domain.
void check_argument(const tree& node, double x) {
    switch (node.op) {
    case opcode::acosop:
    case opcode::asinop:
        // Rounding may push an argument slightly past 1. Such a value passes here and is clamped
        // by `eval_unop`, so 1.000005 yields asin(1).
        if (std::abs(x) > arc_argument_limit)
            parse_error_at(node, node.is(opcode::acosop) ? "ACOS Argument Out of Range"
                                                         : "ASIN Argument Out of Range");
        return;
    case opcode::expop:
        if (x > elementary::max_exponent)
            parse_error_at(node,
                           strformat("Argument of EXP is too large(%g)\nMaximum allowed is %g", x,
                                     elementary::max_exponent));
        return;
    case opcode::logop:
        if (x < 0) parse_error_at(node, strformat("Log of negative number (%g)", x));
        return;
    case opcode::log10op:
        if (x < 0) parse_error_at(node, strformat("Log10 of negative number (%g)", x));
        return;
    case opcode::recipop:
        if (x == 0) parse_error_at(node, "Reciprocal of Zero");
        return;
    case opcode::gamma:
    case opcode::eifun:
    case opcode::expint:
    case opcode::gammai:
        // Written as a negation so that NaN is rejected together with zero and negative values.
        if (!(x > 0)) traparg(node);
        return;
    default: return;
    }
}

double value_or_trap(const tree& node, std::optional<double> value) {
    // An empty value means that the elementary functions have no result for this operator. The
    // dereference below relies on `trapop` not returning.
    if (!value) trees::trapop(node);
    return *value;
}

// Smooth transition between two branches, steered by the third child.
double blend(evaluator& ev, const tree& node) {
    constexpr double reach = elementary::switch_reach;
    const double s = eval(ev, node.child(3));
    // Outside the transition zone one branch alone is evaluated, so errors in the other cannot
    // surface there.
    if (s <= -reach) return eval(ev, node.child(1));
    if (s >= reach) return eval(ev, node.child(2));
    const double first = eval(ev, node.child(1));
    // The two weights add up to 2 * reach; the value joins the plain branches without a jump only
    // if that sum is 1.
    return first * (reach - s) + (reach + s) * eval(ev, node.child(2));
}

double summation(evaluator& ev, const tree& node) {
    double sum = 0;
    // The body reads the index through the evaluator, where the loop helper keeps it; with no
    // index to visit the sum stays 0.
    for_each_index(ev, node, [&] { sum += eval(ev, node.child(3)); });
    return sum;
}

/// EVAL: the body at another point, at the same time and with the same solution.
double evalat(evaluator& ev, const tree& node) {
    // The coordinates belong to the point where EVAL stands, so they must be evaluated before
    // point and cell are switched. An EVAL inside them has also given back its probe by then.
    const point3 target = eval_pointval(ev, node.child(2));
    evaluation_state& state = *ev.state;
    // Each nesting level takes its own probe, so an EVAL inside the body does not overwrite the
    // point of the outer one. The count drops again on any exit, exceptions included.
    const scoped_value depth{state.probes_in_use, state.probes_in_use + 1};
    // Probes are kept for later use and allocated only when nesting gets deeper than before.
    // Holding them by pointer keeps their addresses fixed when the list grows, while outer levels
    // still point into them.
    if (std::ssize(state.probes) < state.probes_in_use)
        state.probes.push_back(std::make_unique<evaluation_state::probe>());
    auto& [cell, at] = *state.probes[state.probes_in_use - 1];

    at.point = target;
    if (compmesh* mesh = ev.run->mesh.get(); mesh && mesh->cell_count() > 0) {
        // A probe is reused across evaluations, so its cell is set up again only when the mesh now
        // has another basis.
        if (cell.basis != mesh->basis) cell.init(mesh->basis);
        mesh->finder.build_finder();
        // If no cell holds the target, the body is still evaluated there, without the exact local
        // coordinates.
        if (mesh->finder.find_holding_cell(at, search_tolerance) > 0) at.localize_exact(target);
    }
    // Point and cell must change together, since together they describe one place; both go back
    // when the scope ends.
    const scoped_value point{ev.point, &at};
    const scoped_value in_cell{ev.cell, &cell};
    return eval(ev, node.child(1));
}

double eval_special(evaluator& ev, const tree& node) {
    switch (node.op) {
    case opcode::ifthen: return eval(ev, chosen_branch(ev, node));
    case opcode::smoothif:
    case opcode::rampif: return blend(ev, node);
    case opcode::floor:
    case opcode::ceil: {
        // The left operand gets its own statement because C++ leaves the order of function
        // arguments open. It may hold a definition that the right operand refers to.
        const double a = eval(ev, node.child(1));
        return eval_binop(ev, node, a, eval(ev, node.child(2)));
    }
    case opcode::function: {
        // The frame must outlive the evaluation of the body, which looks up its arguments through
        // it.
        const call_frame frame{ev, node};
        return eval(ev, definition_of(ev, node));
    }
    case opcode::sumop: return summation(ev, node);
    case opcode::evalop: return evalat(ev, node);
    case opcode::subdef: {
        const double value = eval(ev, node.child(1));
        // Stored before returning, so that references met later in the walk find the value of this
        // point.
        ev.state->common(node.index).set(value);
        return value;
    }
    case opcode::cubicf: return node.spline->space_fun(position_of(ev).xy());
    default: trees::trapop(node);
    }
}

/// A vector of one dimension serves as its only component.
double eval_non_scalar(evaluator& ev, const tree& node) {
    if (ev.run->dimension > 1)
        trap_listed(node, "RESULT IS NOT SCALAR", "A Scalar Value is required.");
    // A point starts at zero, so a null result would read as 0.
    point3 vector;
    eval_vec(ev, vector, node);
    return vector.x;
}

double eval_node(evaluator& ev, const tree& node) {
    // The value class is tested before the operator, so a vector-valued IF or sum does not enter
    // the scalar code.
    if (node.valueclass != value_class::scalar) return eval_non_scalar(ev, node);
    switch (node.kind()) {
    case opclass::leafop: return eval_leafop(ev, node);
    case opclass::unop: return eval_unop(ev, node, eval(ev, node.child(1)));
    case opclass::binop: {
        // Left before right, for the sake of definitions in the left operand.
        const double a = eval(ev, node.child(1));
        return eval_binop(ev, node, a, eval(ev, node.child(2)));
    }
    case opclass::integrop: {
        // Also a term that counts for nothing may define a common subexpression.
        const double integrand = eval(ev, node.child(1));
        return node.tags[0] ? 0 : integrand;
    }
    case opclass::complexop:
        if (node.is(opcode::clength)) return std::abs(eval_complex(ev, node.child(1)));
        if (node.is(opcode::creal)) return eval_complex(ev, node.child(1)).real();
        break;
    case opclass::vectorop: return vscalar(ev, node);
    case opclass::weirdop: return eval_special(ev, node);
    // Derivative operators must have been expanded before evaluation; one that is left ends in the
    // trap below, as does a complex operator without a scalar result.
    case opclass::derivop: break;
    }
    trees::trapop(node);
}

/// Moves the evaluator to a point that lies in no cell, for the length of a scope.
class at_free_point {
public:
    // The free point is one shared object, so its old position and compartment are saved along
    // with the evaluator's pointers. This lets a free-point evaluation run inside another: the
    // inner one restores the outer position when it ends. The members are restored in reverse
    // order of declaration.
    at_free_point(evaluator& ev, const point3& at, int compartment)
        : position_{ev.state->free_point.at.point, at},
          compartment_{ev.state->free_point.cell.region, compartment},
          point_{ev.point, &ev.state->free_point.at},
          cell_{ev.cell, &ev.state->free_point.cell} {}

private:
    scoped_value<point3> position_;
    scoped_value<int> compartment_;
    scoped_value<locator*> point_;
    scoped_value<elements*> cell_;
};

/// The value of a plain operand, as `eval` gives it; a definition keeps its value for the
/// references that follow.
double plain_operand(evaluator& ev, const tree& node) {
    // Valid only if the definition was evaluated earlier at the same point.
    if (node.is(opcode::subref)) return ev.state->common(node.index).values[0];
    if (!node.is(opcode::subdef)) return plain_field_value(ev, node);
    const double value = plain_field_value(ev, *node.child(1));
    ev.state->common(node.index).set(value);
    return value;
}

}  // namespace

// The common cheap cases are answered first, without entering the node on the trace stack; the
// remaining nodes go through `traced`, which gives errors a position and bounds the recursion.
double eval(evaluator& ev, tree_ref root) {
    if (!root) return 0;
    const tree& node = *root;
    if (node.is_constant()) return node.value;
    if (node.is(opcode::subref)) return ev.state->common(node.index).values[0];
    if (is_plain_field(ev, node)) return plain_field_value(ev, node);
    if (is_plain_product(ev, node)) {
        // The left factor is a separate statement to fix the order: in u * u with sharing, the
        // left one is the definition and the right one reads its stored value.
        const double left = plain_operand(ev, *node.child(1));
        return left * plain_operand(ev, *node.child(2));
    }
    return traced(node, [&] { return eval_node(ev, node); });
}

double eval_unop(evaluator& ev, const tree& node, double x) {
    // Negation has no domain to check and leaves before the test.
    if (node.is(opcode::negateop)) return -x;
    check_argument(node, x);
    switch (node.op) {
    case opcode::sqrt:
        // The root is extended as an odd function: sqrt(-4) gives -2 and sets a flag instead of
        // stopping the run. NaN takes the ordinary branch.
        if (!(x < 0)) return std::sqrt(x);
        ev.overflow_flags |= evaluator::negative_root;
        return -std::sqrt(-x);
    // The clamp matches the tolerance in `check_argument`; without it the library would return NaN
    // just beyond 1.
    case opcode::acosop: return std::acos(std::clamp(x, -1.0, 1.0));
    case opcode::asinop: return std::asin(std::clamp(x, -1.0, 1.0));
    case opcode::gamma: return mathfn::gamma(x);
    case opcode::eifun: return mathfn::ei(x);
    case opcode::expint: return mathfn::expint(node.index, x);
    // The argument scales the random number, so repeated evaluation gives different values.
    case opcode::randomf: return mathfn::ranf() * x;
    case opcode::arrayref: return array_element(ev, node, x);
    case opcode::bxposop:
    case opcode::byposop:
    // The result depends on the current position and the fit; the operand's value is not used.
    case opcode::bzposop: return ev.formulas->fits[node.index]->find_bpos(position_of(ev));
    default: return value_or_trap(node, elementary::unary(node.op, node.index, x));
    }
}

double eval_binop(evaluator& ev, const tree& node, double a, double b) {
    switch (node.op) {
    case opcode::addop: return a + b;
    case opcode::subop: return a - b;
    case opcode::mulop: return a * b;
    case opcode::divop: return quotient(ev, node, a, b);
    case opcode::powerop: return power(node, a, b);
    // The first argument must be positive, while a negative second one is taken as 0.
    case opcode::gammai: check_argument(node, a); return mathfn::gammaq1(a, std::max(b, 0.0));
    default: return value_or_trap(node, elementary::binary(node.op, a, b));
    }
}

const tree* definition_of(const evaluator& ev, const tree& node) {
    const paramtable& table = ev.formulas->parameters;
    // A staged parameter is first translated into the number valid for the current stage; the
    // compartment then selects among the definitions of that number.
    const int number = node.is(opcode::stageparam)
                           ? params::staged_number(table, node.index, ev.run->stage)
                           : node.index;
    return params::find_param_tree(table, number, compartment_of(ev));
}

call_frame::call_frame(evaluator& ev, const tree& call) {
    active_call frame{.function = call.index};
    // Arguments are evaluated before the frame is pushed. They can thus still read the caller's
    // arguments, and in f(f(x)) the inner call has finished before the outer one counts. The frame
    // has room for three.
    for (int k = 1; k <= call.arity; ++k) frame.arguments[k - 1] = eval(ev, call.child(k));
    // Raised before the depth is incremented: the destructor does not run for a constructor that
    // throws, so the count would otherwise stay too high.
    if (call_depth == deepest_call) parse_error_at(call, "Recursive Evaluation");
    active_calls[call_depth++] = frame;
}

call_frame::~call_frame() { --call_depth; }

double argument_value(int code) {
    // The search runs from the newest call outwards, so a function that calls itself sees the
    // arguments of its innermost call. Outside any call of that function the result is 0.
    for (int depth = call_depth - 1; depth >= 0; --depth)
        if (active_calls[depth].function == trees::function_of_argument(code))
            return active_calls[depth].arguments.at(trees::number_of_argument(code) - 1);
    return 0;
}

void list_bound_names(const evaluator& ev, std::vector<double>& values) {
    values.assign(ev.run->sum_values.begin(), ev.run->sum_values.end());
    // Every frame contributes all three slots, unused ones as 0, so the length of the list depends
    // on the depth alone.
    for (int depth = 0; depth < call_depth; ++depth)
        for (const double argument : active_calls[depth].arguments) values.push_back(argument);
}

std::pair<int, int> sum_range(evaluator& ev, const tree& sum) {
    const double from = eval(ev, sum.child(1));
    const double to = eval(ev, sum.child(2));
    // The negated test also rejects NaN. The limit lies below the largest int, so the casts are
    // defined; they truncate towards zero, taking 2.7 to 2 and -2.7 to -2.
    if (!(std::abs(from) < largest_index && std::abs(to) < largest_index)) traparg(sum);
    return {static_cast<int>(from), static_cast<int>(to)};
}

void trapvector(const tree& node) {
    trap_listed(node, "VECTOR REQUIRED", "A Vector Value is required.");
}

double eval_at_xyz(evaluator& ev, tree_ref root, const point3& at, int compartment) {
    const at_free_point moved{ev, at, compartment};
    return eval(ev, root);
}

double eval_at_xy(evaluator& ev, tree_ref root, const point2& at, int compartment) {
    return eval_at_xyz(ev, root, lift(at), compartment);
}

value_class eval_vec(evaluator& ev, point3& result, tree_ref root, const point3& at) {
    const at_free_point moved{ev, at, 0};
    return eval_vec(ev, result, root);
}

double eval_constant(evaluator& ev, tree_ref root, int compartment) {
    // The position is the origin, which is arbitrary for a tree that does not depend on it.
    return eval_at_xyz(ev, root, {}, compartment);
}

double eval_param(evaluator& ev, int number) {
    if (number < 1) return 0;
    const paramtable& table = ev.formulas->parameters;
    // Staged parameters hold no single definition to look up, so the number is replaced first.
    if (table[number].kind == param_kind::staged)
        number = params::staged_number(table, number, ev.run->stage);
    return eval_constant(ev, params::find_param_tree(table, number, 0));
}

point3 eval_pointval(evaluator& ev, tree_ref node, int count) {
    // Tested before any child is touched, as the node may be null.
    if (!node || !node->is(opcode::pointval)) parse_error_at(node, "Coordinate Point Expected");
    point3 point;
    for (int k = 1; k <= std::min(count, 3); ++k) point[k] = eval(ev, node->child(k));
    return point;
}

void check_errlim(evaluator& ev) {
    error_limits_record& limits = ev.run->error_limits;
    const auto value = [&](int handle, double otherwise) {
        return handle ? eval_param(ev, handle) : otherwise;
    };
    // ERRLIM must come first because the other two fall back on its new value. If a script sets
    // just ERRLIM to 1e-4, all three limits become 1e-4. A handle of 0 selects the fallback.
    limits.errlim = value(limits.errlim_handle, error_limits_record::default_errlim);
    limits.xerrlim = value(limits.xerrlim_handle, limits.errlim);
    limits.terrlim = value(limits.terrlim_handle, limits.errlim);
}

}  // namespace treeval
