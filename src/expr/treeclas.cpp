/*
 * Assigns four classes to expression nodes: what a value depends on, whether time derivatives
 * occur, the order of derivatives, and whether the value is scalar, vector or complex. The passes
 * recurse through the children, combine their classes at the operator and store the result in the
 * node. Parameters, functions and global operators lead to trees kept elsewhere, where the
 * dependence pass reuses a class already stored. Dependence must be classified before order,
 * because the order pass reads the `rhsclass` of a differentiated operand. Operators that a pass
 * does not accept end in a script error.
 */
#include "expr/treeclas.h"

#include <algorithm>

#include "baselib/runtime/debug.h"
#include "expr/formularec.h"
#include "expr/treebuild.h"
#include "expr/treeprint.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

using namespace treebuild;
using namespace treeclas;

namespace {

/// The tree that a parameter or function call stands for.
tree* definition_of(const treecontext& context, const tree& node) {
    const paramtable& table = *context.parameters;
    // A positive stage in the context overrides that of the run: 2 in the context and 5 in the run
    // give 2. Without one, `run` must not be null, even if the node is no `stageparam`.
    const int stage = context.stage > 0 ? context.stage : context.run->stage;
    const int number =
        node.is(opcode::stageparam) ? params::staged_number(table, node.index, stage) : node.index;
    return params::find_param_tree(table, number, context.compartment);
}

bool is_split(const tree& node) { return node.op >= opcode::kkkrhs && node.op <= opcode::kkkxyz; }

// What a value depends on.

/// In a product the eigenvalue dominates the variables; anywhere else the variables dominate it.
rhs_class merged(const tree& node, rhs_class a, rhs_class b) {
    // The enum order is the order of dominance, apart from `varex` against `lamdex`: these give
    // `lamdex` under `mulop` but `varex` under `addop`. `constex` with `coordex` gives `coordex`
    // under both. An unclassified operand is the lowest and has no effect.
    const auto [low, high] = std::minmax(a, b);
    if (low == rhs_class::varex && !node.is(opcode::mulop)) return low;
    return high;
}

/// The class of a tree that is kept elsewhere, classified unless it has been. It counts as constant
/// meanwhile, so that a definition that refers to itself ends the recursion.
rhs_class kept_class(const treecontext& context, tree* kept) {
    if (!kept) return rhs_class::no_rhsclass;
    // A stored class is reused, so a definition that changes keeps its old class here until
    // `rhsclass` is cleared or the tree is classified directly.
    if (kept->rhsclass != rhs_class::no_rhsclass) return kept->rhsclass;
    // For a parameter p defined as p+x, the inner p reads this provisional `constex`, x gives
    // `coordex`, and `classify_rhs` then overwrites the mark with `coordex`.
    kept->rhsclass = rhs_class::constex;
    return classify_rhs(context, kept);
}

/// An operator takes its body from every compartment it covers, wherever its value is used.
rhs_class operator_class(const treecontext& context, const tree& leaf) {
    const fit_table& fits = context.formulas->fits;
    tree* body = fitting::find_fit_tree(fits, leaf.index, context.compartment, 0);
    if (leaf.is(opcode::valop) && body && body->rhsclass == rhs_class::no_rhsclass)
        debug_print("CLASSIFY RHS FOR FIT BODY #%d\n", leaf.index);
    // The lower bound of `coordex` holds even for a missing body, so a global operator is never
    // classed as constant.
    rhs_class result = std::max(kept_class(context, body), rhs_class::coordex);
    // These trees are read, not classified, so one without a class adds nothing. The plain maximum
    // differs from `merged`: here `lamdex` wins over `varex`.
    for (const tree_ptr& compiled : fits[leaf.index]->region_trees)
        if (compiled) result = std::max(result, compiled->rhsclass);
    return result;
}

rhs_class leaf_rhs(const treecontext& context, const tree& leaf) {
    using enum opcode;
    switch (leaf.op) {
    case undef:
    // A formal argument adds nothing itself; `node_rhs` merges the actual arguments at the call.
    case fargop: return rhs_class::no_rhsclass;
    case realzero:
    case realval:
    case jump1:
    case stageval:
    case treestring:
    case sumvar: return rhs_class::constex;
    case xcoord:
    case ycoord:
    case zcoord:
    case tcoord:
    case mode:
    case febasis:
    case xferval:
    case deltat:
    case dotwate:
    case cellsize: return rhs_class::coordex;
    case voljac:
        return context.run && context.run->settings.moving ? rhs_class::varex : rhs_class::coordex;
    case varble:
    case vardot:
    case jump:
    case eigvec:
    case error: return rhs_class::varex;
    case lambda: return rhs_class::lamdex;
    case param:
    case stageparam: return kept_class(context, definition_of(context, leaf));
    case tableval: {
        rhs_class result = rhs_class::constex;
        // A table depends on whatever its coordinates depend on: sources of class `coordex` and
        // `varex` give `varex`.
        for (const int source : params::table_sources(*context.parameters, leaf))
            result = std::max(result, tableclass(context, source));
        return result;
    }
    default:
        // A new leaf opcode needs a case above unless it is a global operator, or it is refused
        // here.
        if (!is_global_operator(leaf.op)) trees::trapop(leaf);
        return operator_class(context, leaf);
    }
}

/// XCOMP, YCOMP or ZCOMP of an explicit vector depends on that component alone.
rhs_class component_rhs(const treecontext& context, tree& node) {
    tree* operand = node.child(1).get();
    // Classifying the whole vector first stores the component classes that are read below. For the
    // vector (x, u) with u a variable, the whole is `varex` but component 1 is `coordex`.
    const rhs_class whole = classify_rhs(context, operand);
    if (!operand || !operand->is(opcode::vector)) return whole;
    const int k = component_number(node);
    check_component(*operand, k, operand);
    return operand->child(k)->rhsclass;
}

rhs_class node_rhs(const treecontext& context, tree& node) {
    using enum opcode;
    if (node.kind() == opclass::leafop) return leaf_rhs(context, node);
    if (is_split(node)) trees::trapop(node);
    rhs_class result = rhs_class::no_rhsclass;
    switch (node.op) {
    case complex0:
    case nullvector: return rhs_class::constex;
    case unormop:
    case bxposop:
    case byposop:
    case bzposop:
    case cubicf:
    case cubicg: return rhs_class::coordex;
    case vxcomp:
    case vycomp:
    case vzcomp: return component_rhs(context, node);
    case subref: return kept_class(context, node.shared);
    case pointvec: trees::trapop(node);
    // The `break` leads on to the operand loop, so `coordex` is only a lower bound, which a body
    // in the variables raises to `varex`.
    case integral:
    case bintegral:
    case pointval: result = rhs_class::coordex; break;
    // The body's class is shared by all calls, while the loop below adds the arguments of this
    // one. So a function of x and the same function of a variable can differ in class.
    case function: result = kept_class(context, definition_of(context, node)); break;
    case arrayref:
        for (const tree_ptr& element : arys::find_array_def(context.formulas->arrays, node.index))
            result = merged(node, result, kept_class(context, element.get()));
        break;
    case evalop:
        // Child 2 is classified only for the class stored in it; the result is that of child 1.
        classify_rhs(context, node.child(2).get());
        return classify_rhs(context, node.child(1).get());
    default: break;
    }
    for (int k = 1; k <= node.arity; ++k)
        result = merged(node, result, classify_rhs(context, node.child(k).get()));
    return result;
}

// Time derivatives and the order of derivatives.

time_class node_time(const treecontext& context, tree& node) {
    if (node.is(opcode::lambda)) return time_class::timex;
    if (node.is(opcode::evalop) || node.is(opcode::pointval)) return time_class::spacex;
    if (node.is(opcode::function)) return classify_time(context, definition_of(context, node));
    // The comparison takes in `subdef` and the opcodes after it, so the place of a new opcode in
    // the list decides whether it is refused here.
    if (node.kind() == opclass::integrop || node.is(opcode::pointvec) || node.op >= opcode::subdef)
        trees::trapop(node);
    const bool time_derivative = node.kind() == opclass::derivop && node.tags[0] == tag_t;
    time_class result = time_derivative ? time_class::timex : time_class::spacex;
    // The condition is child 3 and is left out: a time derivative there does not make the result
    // `timex`.
    const int operands = is_conditional(node) ? 2 : node.arity;
    for (int k = 1; k <= operands; ++k)
        result = std::max(result, classify_time(context, node.child(k).get()));
    return result;
}

// A missing order counts as `order0`, and the sum stops at `order3`. So `order0` plus 2 gives
// `order2`, while `order2` plus 2 would run past the enum and gives `order3`.
order_class raised(order_class order, int derivatives) {
    const int sum = static_cast<int>(std::max(order, order_class::order0)) + derivatives;
    return static_cast<order_class>(std::min(sum, static_cast<int>(order_class::order3)));
}

int direction_count(const tree& node) { return 3 - std::ranges::count(node.tags, 0); }

order_class derivative_order(const treecontext& context, tree& node) {
    tree* operand = node.child(1).get();
    // `classify_rhs` must have run on the operand, since its class decides below whether the
    // derivative counts.
    if (!operand || operand->rhsclass == rhs_class::no_rhsclass)
        parse_error_at(node, "UNCLASSIFIABLE EXPRESSION");
    // Tags {x, y, 0} count as 3 - 1 = 2 derivatives. An operator without tags counts as one,
    // except `del2`, which is two.
    const int added = node.is(opcode::del2) ? 2 : std::max(direction_count(node), 1);
    // The order rises only over an operand of class `varex`: the derivative of x*x stays `order0`,
    // that of a first derivative of a variable goes from `order1` to `order2`.
    return raised(classify_order(context, operand),
                  operand->rhsclass == rhs_class::varex ? added : 0);
}

order_class node_order(const treecontext& context, tree& node) {
    using enum opcode;
    switch (node.op) {
    case varble:
    case vardot:
    case eigvec:
    case param:
    // Direction tags may sit on the leaf itself, so a `varble` with tags {x, x, 0} is `order2`
    // with no derivative node above it.
    case stageparam: return raised(order_class::order0, direction_count(node));
    case jump: return order_class::order1;
    case evalop: return order_class::order0;
    case function: return classify_order(context, definition_of(context, node));
    default: break;
    }
    if (node.kind() == opclass::derivop) return derivative_order(context, node);
    if (node.kind() == opclass::integrop || node.kind() == opclass::complexop ||
        node.is(pointvec) || node.is(pointval) || node.op >= subdef)
        trees::trapop(node);
    // Operands combine by maximum, not by sum, so a product of two first derivatives is still
    // `order1`.
    order_class result = order_class::order0;
    for (int k = 1; k <= node.arity; ++k)
        result = std::max(result, classify_order(context, node.child(k).get()));
    return result;
}

// Scalars, vectors and complex values.

[[noreturn]] void traptag(const tree& node) {
    // Printing comes first because `parse_error_at` does not return.
    trees::print_tree(node, debug_stream(), "TYPE CONFLICT");
    parse_error_at(node, "Operands are not of the same type");
}

[[noreturn]] void trapscalar(const tree& node) {
    trees::print_tree(node, debug_stream(), "RESULT IS NOT SCALAR");
    parse_error_at(node, "RESULT IS NOT SCALAR");
}

// Works out value classes from the leaves up, settling mixed operands by the tables below. It
// holds the context by reference, so the context must outlive it. `basis` is the class given to
// `febasis` leaves.
class value_classifier {
public:
    value_classifier(const treecontext& context, value_class basis)
        : context_{context}, basis_{basis} {}

    value_class classify(tree* node) const {
        // A null root is `badtag`, whereas a null operand goes through `child` and counts as
        // scalar.
        if (!node) return bad;
        const nesting_guard nesting{*node};
        return node->valueclass = node_class(*node);
    }

private:
    static constexpr value_class sca = value_class::scalar, vec = value_class::vector,
                                 cpx = value_class::complex, cvc = value_class::cvector,
                                 bad = value_class::badtag;

    /// The class of a result, by the classes of the first and second operand.
    using merge_table = value_class[4][4];
    // Rows and columns follow the enum: scalar, vector, complex, cvector. A scalar plus a complex
    // is complex; a scalar plus a vector is refused.
    static constexpr merge_table sums = {
        {sca, bad, cpx, bad}, {bad, vec, bad, cvc}, {cpx, bad, cpx, bad}, {bad, cvc, bad, cvc}};
    // A vector multiplies only with a scalar here; products of two vectors are `vdot` and
    // `vcross`.
    static constexpr merge_table products = {
        {sca, vec, cpx, cvc}, {vec, bad, bad, bad}, {cpx, bad, cpx, cvc}, {cvc, bad, cvc, bad}};
    // Both vector columns hold only `badtag`, as nothing can be divided by a vector. A vector over
    // a complex gives a `cvector`.
    static constexpr merge_table quotients = {
        {sca, bad, cpx, bad}, {vec, bad, cvc, bad}, {cpx, bad, cpx, bad}, {cvc, bad, cvc, bad}};
    static constexpr merge_table complex_pairs = {
        {vec, bad, bad, bad}, {cvc, cvc, bad, bad}, {bad, bad, bad, bad}, {bad, bad, bad, bad}};

    value_class node_class(tree& node) const {
        switch (node.kind()) {
        case opclass::leafop: return leaf_class(node);
        case opclass::unop: return unary_class(node);
        case opclass::binop: return binary_class(node);
        case opclass::integrop: return all_scalar(node);
        case opclass::derivop: return derivative_class(node);
        case opclass::complexop: return complex_class(node);
        case opclass::vectorop: return vector_class(node);
        case opclass::weirdop: break;
        }
        return special_class(node);
    }

    /// A missing child is 0, a scalar.
    value_class child(tree& node, int k) const {
        return node.child(k) ? classify(node.child(k).get()) : sca;
    }

    value_class all_scalar(tree& node) const {
        for (int k = 1; k <= node.arity; ++k)
            if (child(node, k) != sca) trapscalar(node);
        return sca;
    }

    value_class merged(tree& node, const merge_table& table) const {
        const value_class a = child(node, 1), b = child(node, 2);
        // `badtag` has the value 4 and would index outside the 4 by 4 table, so it is caught
        // before the lookup.
        const value_class result =
            a == bad || b == bad ? bad : table[static_cast<int>(a)][static_cast<int>(b)];
        if (result == bad) traptag(node);
        return result;
    }

    value_class leaf_class(const tree& leaf) const {
        if (leaf.is(opcode::febasis)) return basis_;
        if (!leaf.is(opcode::param) && !leaf.is(opcode::stageparam)) return sca;
        // The definition's class is read as it stands, not computed, so a definition must be
        // classified before the trees that use it.
        const tree* definition = definition_of(context_, leaf);
        return definition ? definition->valueclass : sca;
    }

    value_class unary_class(tree& node) const {
        if (node.is(opcode::negateop)) return child(node, 1);
        if (!node.is(opcode::square)) return all_scalar(node);
        const value_class operand = child(node, 1);
        // The square of a vector is its product with itself, a scalar; a complex operand stays
        // complex.
        return operand == vec ? sca : operand;
    }

    value_class binary_class(tree& node) const {
        if (is_sum(node)) return merged(node, sums);
        if (node.is(opcode::mulop)) return merged(node, products);
        if (node.is(opcode::divop)) return merged(node, quotients);
        return all_scalar(node);
    }

    value_class derivative_class(tree& node) const {
        const value_class operand = child(node, 1);
        switch (node.op) {
        case opcode::grad:
            if (operand != sca) trees::trapop(node);
            return vec;
        case opcode::vcurl:
        case opcode::scurl:
            // Below three dimensions the curl of a vector has a single component, hence the
            // scalar.
            if (operand == vec) return context_.dimension == 3 ? vec : sca;
            return operand == sca ? vec : node.valueclass;
        case opcode::vdiv:
            // In one dimension a scalar operand is accepted too, as its divergence is the plain
            // derivative.
            if (operand != vec && context_.dimension > 1 && !is_untyped(node.child(1)))
                trees::trapop(node);
            return sca;
        default: return operand;
        }
    }

    value_class complex_class(tree& node) const {
        if (node.is(opcode::complex0)) return cpx;
        if (node.is(opcode::complexf)) return merged(node, complex_pairs);
        if (child(node, 1) != cpx) trees::trapop(node);
        return node.is(opcode::cexpf) ? cpx : sca;
    }

    value_class vector_class(tree& node) const {
        switch (node.op) {
        case opcode::nullvector:
        case opcode::unormop: return vec;
        case opcode::vector: all_scalar(node); return vec;
        case opcode::vdot:
        case opcode::vcross: {
            const value_class a = child(node, 1), b = child(node, 2);
            if ((a != vec || b != vec) && !is_untyped(node.child(1)) && !is_untyped(node.child(2)))
                trees::trapop(node);
            // A cross product is a vector only in three dimensions; in fewer it has one component
            // and counts as scalar.
            return node.is(opcode::vcross) && context_.dimension == 3 ? vec : sca;
        }
        default: child(node, 1); return sca;
        }
    }

    /// Simplification leaves a scalar 0 where a vector vanishes, and an argument may be anything.
    static bool is_untyped(tree_ref node) {
        // `is_zero` is true for null, so the dereference after it is reached only with a node.
        return trees::is_zero(node) || node->is(opcode::fargop);
    }

    value_class special_class(tree& node) const {
        using enum opcode;
        switch (node.op) {
        case ifthen:
        case smoothif:
        case rampif:
        case opcode::floor:
        case opcode::ceil: {
            if (child(node, 3) != sca) trapscalar(node);
            const value_class a = child(node, 1), b = child(node, 2);
            // An untyped branch takes the class of the other, so 0 against a vector gives a vector
            // in either position. Two typed branches must agree. Missing children 2 and 3 count as
            // scalar 0, which lets a node with one child keep that child's class.
            if (is_untyped(node.child(1))) return b;
            if (a != b && !is_untyped(node.child(2))) traptag(node);
            return a;
        }
        case pointval:
        case sumop:
        case evalop: return all_scalar(node);
        case cubicf: return sca;
        case cubicg: return vec;
        case function:
            for (int k = 1; k <= node.arity; ++k) child(node, k);
            // The body is classified anew at each call, so a function that calls itself recurses
            // until `nesting_guard` reports the depth. A missing definition gives `badtag`.
            return classify(definition_of(context_, node));
        default: trees::trapop(node);
        }
    }

    const treecontext& context_;
    value_class basis_;
};

}  // namespace

namespace treeclas {

rhs_class tableclass(const treecontext& context, int source) {
    if (source == 0) return rhs_class::constex;
    // The order of the tests matters: 0 is no source, codes up to `time` are coordinates, and a
    // code that is not a parameter either is taken as a variable.
    if (source <= table_source::time) return rhs_class::coordex;
    if (!table_source::is_parameter(source)) return rhs_class::varex;
    return kept_class(
        context, params::find_param_tree(*context.parameters, source - table_source::parameter_base,
                                         context.compartment));
}

rhs_class classify_rhs(const treecontext& context, tree* root) {
    if (!root) return rhs_class::no_rhsclass;
    const nesting_guard nesting{*root};
    // The tree is classified afresh even if it already has a class; reuse is left to `kept_class`.
    return root->rhsclass = node_rhs(context, *root);
}

time_class classify_time(const treecontext& context, tree* root, bool bare_time) {
    if (!root) return time_class::no_timeclass;
    // `bare_time` concerns the root alone, since the recursion does not hand it on to the
    // children.
    if (bare_time && root->is(opcode::tcoord)) return root->timeclass = time_class::timex;
    return root->timeclass = node_time(context, *root);
}

order_class classify_order(const treecontext& context, tree* root) {
    if (!root) return order_class::no_orderclass;
    return root->orderclass = node_order(context, *root);
}

value_class classify_value(const treecontext& context, tree* root, value_class basis) {
    return value_classifier{context, basis}.classify(root);
}

}  // namespace treeclas
