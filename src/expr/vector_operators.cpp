// GRAD, DIV, CURL and DEL2 in orthogonal coordinates (see `metricrec` for the terms h, w and J).
#include <array>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "expr/metrics.h"
#include "expr/treebuild.h"
#include "expr/treemods.h"
#include "expr/treesimp.h"
#include "solve/pdedat.h"

using namespace treebuild;

namespace {

// Rewrites one differential operator as `deriv` nodes and metric factors. It holds references to
// the context, the metric and the operator node, so it must not outlive any of them.
class expander {
public:
    expander(const treecontext& context, const tree& node)
        : context_{context}, metric_{*context.run->metric}, node_{node} {}

    tree_ptr expand(tree_ptr operand) const {
        switch (node_.op) {
        case opcode::grad: return expand_grad(*operand);
        case opcode::vdiv: return expand_vdiv(*operand);
        // The Laplacian is built as the divergence of the gradient, so both sets of metric factors
        // come in without a formula of their own.
        case opcode::del2: return expand_vdiv(*expand_grad(*operand));
        default:
            return operand->is(opcode::vector) ? expand_vcurl(*operand) : expand_scurl(*operand);
        }
    }

private:
    // Multiplies by a metric term, or does nothing in Cartesian coordinates, which keeps those
    // trees small. The metric keeps its own terms; the tree gets copies.
    tree_ptr weighted(const tree* term, tree_ptr f) const {
        return metric_.is_cartesian() ? std::move(f) : times(trees::copy(term), std::move(f));
    }
    tree_ptr divided(tree_ptr f, const tree* term) const {
        return metric_.is_cartesian() ? std::move(f) : over(std::move(f), trees::copy(term));
    }
    tree_ptr partial(int direction, tree_ptr f) const {
        tree_ptr derivative = tagged(opcode::deriv, direction, std::move(f));
        // The new node takes the operator's place in the source, so later errors point to what the
        // user wrote. The derivative of a missing operand may itself be null.
        if (derivative && node_.loc) derivative->loc = node_.loc;
        return derivative;
    }

    // Component k is df/dx_k divided by the scale factor h_k. The operand is copied for each
    // component, as each tree owns its nodes.
    tree_ptr expand_grad(const tree& f) const {
        if (context_.dimension == 0) exec_err("NULL DIMENSION");
        if (f.is(opcode::vector)) exec_err("GRADIENT OF VECTOR");
        return vector_of(context_.dimension, node_.loc, [&](int k) {
            return divided(partial(k, trees::copy(f)), metric_.scale_factor(k));
        });
    }

    // Sums d(w_k v_k)/dx_k and divides by J. The weight has to go inside the derivative: with w =
    // r and J = r the radial term is d(r v)/dr / r, not dv/dr.
    tree_ptr expand_vdiv(const tree& v) const {
        const int dimension = context_.dimension;
        if (dimension < 1 || dimension > 3) exec_err("BAD METRIC");
        const bool is_vector = v.is(opcode::vector);
        // In one dimension a scalar is accepted as the single component; in two or three there
        // must be exactly one component per dimension.
        if (dimension > 1 && !is_vector) exec_err("DIVERGENCE OF SCALAR");
        if (dimension > 1 && v.arity != dimension) trees::trapop(node_);
        tree_ptr sum;
        for (int k = 1; k <= dimension; ++k) {
            tree_ptr flux =
                weighted(metric_.divergence_weight(k), trees::copy(is_vector ? v.child(k) : &v));
            sum = plus(std::move(sum), partial(k, std::move(flux)));
        }
        return divided(std::move(sum), metric_.volume_factor());
    }

    /// Component k of the curl of (v1, v2, v3), any of which may be null.
    tree_ptr curl_component(int k, const std::array<const tree*, 3>& v) const {
        // The derivative, along one direction, of h times v for one component.
        const auto term = [&](int direction, int component) {
            return partial(direction, weighted(metric_.scale_factor(component),
                                               trees::copy(v[component - 1])));
        };
        // Picks the other two directions in cyclic order. For k = 3, i is 1 and j is 2, giving h3
        // / J * (d(h2 v2)/dx1 - d(h1 v1)/dx2).
        const int i = k % 3 + 1, j = i % 3 + 1;
        return divided(weighted(metric_.scale_factor(k), minus(term(i, j), term(j, i))),
                       metric_.volume_factor());
    }

    tree_ptr expand_vcurl(const tree& v) const {
        const std::array components{v.child(1), v.child(2), v.child(3)};
        if (v.arity == 1) return trees::constant(0, node_.loc);
        // The curl of a plane vector has just its third component, so the result is a scalar tree
        // rather than a vector.
        if (v.arity == 2) return curl_component(3, components);
        return vector_of(3, node_.loc, [&](int k) { return curl_component(k, components); });
    }

    /// A scalar stands for the third component of a vector over the plane.
    tree_ptr expand_scurl(const tree& psi) const {
        if (context_.dimension != 2) exec_err("CURL OF SCALAR");
        // With Cartesian coordinates this gives (d psi/dy, -d psi/dx); the null components drop
        // out of the differences.
        return vector_of(2, node_.loc, [&](int k) {
            return curl_component(k, {nullptr, nullptr, &psi});
        });
    }

    const treecontext& context_;
    const metricrec& metric_;
    const tree& node_;
};

bool is_expandable(const tree& node) {
    if (node.kind() == opclass::complexop || node.is(opcode::pointvec)) return false;
    // Depends on the order in which opcodes are declared: those from `subdef` on are refused.
    return node.op < opcode::subdef;
}

}  // namespace

tree_ptr treemods::expand_vecops(const treecontext& context, tree_ptr root) {
    if (!root) return nullptr;
    if (!is_expandable(*root)) {
        debug_print("TRAP ILLEGAL EXPAND_VECOPS\n");
        trees::trapop(*root);
    }
    const nesting_guard nesting{*root};
    // Operands are expanded before their operator, so that in a divergence of a gradient the outer
    // operator already finds a vector of components.
    for (int k = 1; k <= root->arity; ++k)
        root->child(k) = expand_vecops(context, std::move(root->child(k)));

    tree_ptr& operand = root->child(1);
    switch (root->op) {
    case opcode::grad:
    case opcode::vdiv:
    case opcode::vcurl:
    case opcode::del2:
        // The expander tells vectors from scalars by looking for a `vector` node at the top, so
        // the operand is simplified and brought into that form first.
        operand = treesimp::vectorize(context, treesimp::simplify(context, std::move(operand)));
        // Any of these operators applied to zero gives the scalar constant 0, even where the
        // operator would otherwise yield a vector.
        if (trees::is_zero(operand) || operand->is(opcode::nullvector))
            return trees::constant(0, root->loc);
        return expander{context, *root}.expand(std::move(operand));
    case opcode::vdot:
    case opcode::vcross:
    case opcode::vlength:
    case opcode::vlength2:
    case opcode::vxcomp:
    case opcode::vycomp:
    // Expansion may have turned the operands into explicit components, which the simplifier can
    // now combine.
    case opcode::vzcomp: return treesimp::simplify(context, std::move(root));
    default: return root;
    }
}
