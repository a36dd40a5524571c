// What the parts of the evaluator share among themselves.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "baselib/runtime/scope_guard.h"
#include "expr/treetrace.h"
#include "expr/treeval.h"
#include "mesh/locate/locator.h"

/// One value for each basis function of a cell, counted from 0, or a single value that stands for
/// all of them. It lives on the stack; only the first `size` values are defined.
struct basis_array {
    int size = 0;
    double values[max_cell_nodes];

    void set(double single) {
        size = 1;
        values[0] = single;
    }
    void set(const double* first, int count) {
        size = count;
        for (int i = 0; i < count; ++i) values[i] = first[i];
    }
    void set(const dvector& source) { set(source.data(), source.size()); }
    void set(const basis_array& source) { set(source.values, source.size); }
    void set_zeros(int count) {
        size = count;
        std::fill_n(values, count, 0.0);
    }
    void scale(double factor) {
        for (double& value : *this) value *= factor;
    }
    void copy_to(dvector& result) const {
        result.resize(size);
        std::copy_n(values, size, result.data());
    }

    bool is_single() const { return size == 1; }
    double* begin() { return values; }
    double* end() { return values + size; }
};

struct evaluation_state {
    /// A place to evaluate at, other than the caller's.
    struct probe {
        elements cell;
        locator at{cell};
    };

    /// The value of a common subexpression, with room made for it on first use.
    basis_array& common(int number) {
        if (number >= static_cast<int>(common_values.size())) common_values.resize(number + 1);
        return common_values[number];
    }

    std::vector<basis_array> common_values;
    probe free_point;
    std::vector<std::unique_ptr<probe>> probes;  ///< for EVAL, by depth of nesting
    int probes_in_use = 0;
    dvector second_derivatives;
    std::vector<double> bound_names;
};

namespace treeval {

/// Runs an evaluation with its node on the tree trace.
template <class Evaluation>
auto traced(const tree& node, const Evaluation& evaluation) {
    treetrace::frame frame{node};
    const auto result = evaluation();
    frame.finish();
    return result;
}

inline int compartment_of(const evaluator& ev) { return ev.cell ? ev.cell->region : 0; }
inline point3 position_of(const evaluator& ev) { return ev.point ? ev.point->point : point3{}; }

[[noreturn]] void trap_outside_mesh(const tree& node);

/// The current point, which the node needs to lie in a cell.
inline locator& point_in_cell(evaluator& ev, const tree& node) {
    if (!ev.point || !ev.point->element || ev.point->element->dimension == 0)
        trap_outside_mesh(node);
    return *ev.point;
}

/// The first derivatives of the basis functions along axis 1, 2 or 3, at a point that has them.
inline const dvector& slope_along(const locator& at, int axis) {
    return axis == tag_x ? at.dx : axis == tag_y ? at.dy : at.dz;
}

/// Whether a leaf is a field's current value, rate or first derivative in space at a point in a
/// cell: a value that cannot fail, and needs neither the time history nor the tree trace.
inline bool is_plain_field(const evaluator& ev, const tree& leaf) {
    return (leaf.is(opcode::varble) || leaf.is(opcode::vardot)) &&
           leaf.valueclass == value_class::scalar && leaf.level == 0 && leaf.tags[0] <= tag_z &&
           leaf.tags[1] == 0 && leaf.tags[2] == 0 && ev.point && ev.point->element &&
           ev.point->element->dimension != 0;
}
/// The value of such a leaf, as `eval_leafop` gives it.
double plain_field_value(evaluator& ev, const tree& leaf);

/// A field's plain value (see `is_plain_field`), a shared one, or the definition of one.
inline bool is_plain_operand(const evaluator& ev, const tree* node) {
    if (!node) return false;
    if (node->is(opcode::subref)) return true;
    if (node->is(opcode::subdef))
        return node->valueclass == value_class::scalar && node->child(1) &&
               is_plain_field(ev, *node->child(1));
    return is_plain_field(ev, *node);
}

/// The product of two such operands, as a moving mesh's convection by the nodes' velocity: it
/// cannot fail, so the tree trace has nothing to tell about it.
inline bool is_plain_product(const evaluator& ev, const tree& node) {
    return node.is(opcode::mulop) && node.valueclass == value_class::scalar &&
           is_plain_operand(ev, node.child(1)) && is_plain_operand(ev, node.child(2));
}

/// The tree that a parameter or function call stands for at the current point.
const tree* definition_of(const evaluator& ev, const tree& node);

double eval_leafop(evaluator& ev, const tree& leaf);
double eval_unop(evaluator& ev, const tree& node, double x);
double eval_binop(evaluator& ev, const tree& node, double a, double b);
double vscalar(evaluator& ev, const tree& node);

/// The value of a function's argument in the innermost call of that function; 0 outside any.
double argument_value(int code);

/// The present values of all SUM indices and of the arguments of the calls in progress.
void list_bound_names(const evaluator& ev, std::vector<double>& values);

/// Keeps the arguments of a call readable while the function's body is evaluated.
class call_frame {
public:
    call_frame(evaluator& ev, const tree& call);
    call_frame(const call_frame&) = delete;
    call_frame& operator=(const call_frame&) = delete;
    ~call_frame();
};

/// The value, child 1 or 2, that an IF takes at the current point: the first unless the condition
/// is 0, so a NaN counts as true.
inline const tree* chosen_branch(evaluator& ev, const tree& node) {
    return node.child(eval(ev, node.child(3)) != 0 ? 1 : 2);
}

/// The bounds of a SUM.
std::pair<int, int> sum_range(evaluator& ev, const tree& sum);

/// The running index of a SUM.
double& sum_variable(evaluator& ev, const tree& node);

/// Calls `visit` once for each value of a SUM's index, which holds that value meanwhile and its
/// own afterwards.
template <class Visit>
void for_each_index(evaluator& ev, const tree& sum, const Visit& visit) {
    const auto [from, to] = sum_range(ev, sum);
    double& index = sum_variable(ev, sum);
    const scoped_value restore{index};
    for (int i = from; i <= to; ++i) {
        index = i;
        visit();
    }
}

/// The outward unit normal and the unit tangent at the current point, where it has them.
point3 unit_normal(evaluator& ev, const tree& node);
point3 unit_tangent(evaluator& ev, const tree& node);

/// The basis functions at the current point, differentiated as the tags say.
const dvector& basis_vector(evaluator& ev, const tree& leaf);

void eval_ba(evaluator& ev, basis_array& result, const tree* node);

/// The derivative, by the current cell's nodal values, of that cell's part of an integral operator.
void unweighted_integral(evaluator& ev, basis_array& result, const tree& node);

[[noreturn]] void trapvector(const tree& node);
[[noreturn]] void trapmismatch(const tree& node, const basis_array& a, const basis_array& b);

/// a = rule(a, b) element by element, a single value acting on every element of the other.
template <class Rule>
void combine(const tree& node, basis_array& a, const basis_array& b, const Rule& rule) {
    if (b.is_single()) {
        for (double& value : a) value = rule(value, b.values[0]);
    } else if (a.is_single()) {
        const double single = a.values[0];
        a.size = b.size;
        for (int i = 0; i < a.size; ++i) a.values[i] = rule(single, b.values[i]);
    } else {
        if (a.size != b.size) trapmismatch(node, a, b);
        for (int i = 0; i < a.size; ++i) a.values[i] = rule(a.values[i], b.values[i]);
    }
}

}  // namespace treeval
