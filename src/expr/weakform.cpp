/*
 * Separates the terms of an equation tree by what they contain and turns derivatives into volume
 * and flux terms by integration by parts. The splits by unknown and by time classify the tree and
 * then share one recursive `split`, while the eigenvalue is handled by copying the tree and
 * pruning both copies. For the weak form, `galerkinize` first has `pullup` bring derivatives to
 * the front of each term, then walks the signed terms and adds each to the caller's form. The
 * tests on class fields are valid only after the matching classification has run. Trees are handed
 * over by move, and a null tree stands for an absent part.
 */
#include "expr/weakform.h"

#include <algorithm>

#include "expr/treebuild.h"
#include "expr/treeclas.h"
#include "expr/treeedit.h"

using namespace treebuild;
using treemods::split_tree;

namespace {

/// How a tree is split: which subtrees hold what is chosen, and through which operators of one
/// operand, besides negation, the split passes.
struct split_rule {
    bool (*holds)(const tree&);
    bool (*passes)(const tree&);
};

/// The node's operation with `part` as operand `side` and a copy of the other operand.
tree_ptr with_operand(const tree& node, int side, tree_ptr part) {
    // An absent part stays absent instead of becoming an operation on nothing.
    if (!part) return nullptr;
    // The callers here have already moved operand `side` out of the node, so the copy duplicates
    // just what remains.
    tree_ptr result = trees::copy(node);
    result->child(side) = std::move(part);
    return result;
}

/// The one operand that holds what is chosen, when the node is linear in it; else 0.
int linear_operand(const tree& node, const split_rule& rule) {
    if (node.is(opcode::negateop) || rule.passes(node)) return 1;
    if (!node.is(opcode::mulop) && !node.is(opcode::divop)) return 0;
    // The caller knows that the node holds something chosen, so if operand 2 does not, operand 1
    // must. Thus u / 2 gives 1 and 2 * u gives 2, while u * u and 1 / u give 0.
    if (!rule.holds(*node.child(2))) return 1;
    return node.is(opcode::mulop) && !rule.holds(*node.child(1)) ? 2 : 0;
}

// Splits a tree into two whose sum equals it. For a + 2 * (u + 1) with u chosen, the product
// passes the split to operand 2, and the results are 2 * u and a + 2 * 1.
split_tree split(tree_ptr node, const split_rule& rule) {
    if (!node || !rule.holds(*node)) return {nullptr, std::move(node)};
    if (is_sum(*node)) {
        split_tree a = split(std::move(node->child(1)), rule);
        split_tree b = split(std::move(node->child(2)), rule);
        const auto combine = node->is(opcode::addop) ? plus : minus;
        return {combine(std::move(a.chosen), std::move(b.chosen)),
                combine(std::move(a.rest), std::move(b.rest))};
    }
    const int side = linear_operand(*node, rule);
    // A node that is not linear in what is chosen cannot be divided, so it goes whole to the
    // chosen part.
    if (side == 0) return {std::move(node), nullptr};
    split_tree inner = split(std::move(node->child(side)), rule);
    return {with_operand(*node, side, std::move(inner.chosen)),
            with_operand(*node, side, std::move(inner.rest))};
}

/// The degree of the tree in the eigenvalue, with 2 for anything but 0 and 1.
int lambda_degree(const tree* node) {
    using enum opcode;
    if (!node) return 0;
    if (node->is(lambda)) return 1;
    const int a = lambda_degree(node->child(1)), b = lambda_degree(node->child(2));
    const int c = lambda_degree(node->child(3));
    // Degrees add in a product, capped at 2, as anything higher is rejected just the same.
    if (node->is(mulop) || node->is(vdot) || node->is(vcross)) return std::min(a + b, 2);
    // The eigenvalue in a divisor is never linear, whatever the numerator holds.
    if (node->is(divop)) return b ? 2 : a;
    // Child 3 is the condition: the eigenvalue may appear in the branches but not in what selects
    // them.
    if (is_conditional(*node)) return c ? 2 : std::max(a, b);
    // For a SUM the summand is child 3; the eigenvalue in either of the other two operands counts
    // as nonlinear.
    if (node->is(sumop)) return a || b ? 2 : c;
    const bool linear = is_sum(*node) || node->is(negateop) || node->kind() == opclass::derivop ||
                        node->is(vector) || (node->op >= vxcomp && node->op <= vtcomp);
    const int highest = std::max({a, b, c});
    // An operator not known to be linear keeps degree 0 but raises anything else to 2, so a sine
    // of the eigenvalue gives 2.
    return linear || highest == 0 ? highest : 2;
}

/// Drops, from a tree linear in the eigenvalue, the terms without it.
void keep_lambda_terms(tree& node) {
    // The number of leading operands that are separate terms, components or branches and can be
    // replaced by 0 alone. It is 0 for a product, whose other factor must stay: in lambda * u + 3
    // the 3 becomes 0 but u is kept.
    const int alternatives = node.is(opcode::vector)                ? node.arity
                             : is_sum(node) || is_conditional(node) ? 2
                                                                    : 0;
    for (int k = 1; k <= node.arity; ++k) {
        if (trees::contains(node.child(k), opcode::lambda))
            keep_lambda_terms(*node.child(k));
        else if (k <= alternatives)
            trees::replace(*node.child(k), 0);
    }
}

// Pulling derivatives up.

bool has_derivatives(const tree& node) { return node.orderclass > order_class::order0; }

/// Terms made by `pull` keep the order class of the node they come from.
tree_ptr of_order(order_class order, tree_ptr node) {
    node->orderclass = order;
    return node;
}

tree_ptr pull(tree_ptr node);

/// The first of a leaf's or a derivative's directions, as a `deriv` node over the others.
tree_ptr peel_direction(tree_ptr node) {
    // Tags {tag_x, tag_y, 0} become a `deriv` along x over the same node with tags {tag_y, 0, 0}.
    const int direction = node->tags[0];
    node->tags = {node->tags[1], node->tags[2], 0};
    return tagged(opcode::deriv, direction, std::move(node));
}

tree_ptr pull_sum(tree_ptr sum) {
    tree_ptr& a = sum->child(1) = pull(std::move(sum->child(1)));
    tree_ptr& b = sum->child(2) = pull(std::move(sum->child(2)));
    sum->orderclass = std::max(a->orderclass, b->orderclass);
    // Both sides must be derivatives with equal tags, `vartag` and order to be merged, as in du/dx
    // + dv/dx = d(u + v)/dx. Otherwise the sum stays with its operands pulled up.
    if (!a->is(opcode::deriv) || !b->is(opcode::deriv) || a->tags != b->tags ||
        a->vartag != b->vartag || a->orderclass != b->orderclass)
        return sum;
    // Reuses the left `deriv` node for the result; its order class is right already, since both
    // were equal.
    a->child(1) = trees::join(sum->op, std::move(a->child(1)), std::move(b->child(1)));
    return std::move(a);
}

/// Multiplies out the pulled-up operands of a product or quotient, and moves a derivative in front.
tree_ptr multiply_out(tree_ptr node) {
    node->orderclass = std::max(node->child(1)->orderclass, node->child(2)->orderclass);
    for (const int side : {2, 1}) {
        const tree& operand = *node->child(side);
        // A divisor cannot be distributed over, and a sum without derivatives is left whole
        // because it can serve as a factor.
        if ((side == 2 && node->is(opcode::divop)) || !has_derivatives(operand)) continue;
        if (!is_sum(operand) && !operand.is(opcode::negateop)) continue;
        node = side == 1 ? trees::distribute_right(std::move(node))
                         : trees::distribute_left(std::move(node));
        for (int k = 1; k <= node->arity; ++k) {
            // Each new term is again a product or quotient whose operands may be sums, so it is
            // multiplied out in turn.
            node->child(k) = multiply_out(std::move(node->child(k)));
            node->orderclass = std::max(node->orderclass, node->child(k)->orderclass);
        }
        return node;
    }
    tree_ptr& a = node->child(1);
    tree_ptr& b = node->child(2);
    // Puts the derivative on the left of a product, the position `by_parts` looks at.
    if (node->is(opcode::mulop) && !has_derivatives(*a)) std::swap(a, b);
    // With no derivative on the left, or one on both sides, there is no derivative-free factor to
    // gather.
    if (!has_derivatives(*a) || has_derivatives(*b)) return node;

    tree_ptr factor = trees::constant(1);
    // The left operand may already have a factor from an inner product. It is joined with the new
    // one, so (du/dx * f) / g becomes du/dx * (f / g) and a single factor remains on the right.
    if (a->is(opcode::mulop) && !has_derivatives(*a->child(2))) {
        factor = std::move(a->child(2));
        a = std::move(a->child(1));
    }
    factor = of_order(order_class::order0, trees::join(node->op, std::move(factor), std::move(b)));
    return of_order(node->orderclass, times(std::move(a), std::move(factor)));
}

tree_ptr pull(tree_ptr node) {
    // Subtrees without derivatives are returned untouched. This reads the order class, so the tree
    // must be classified beforehand.
    if (!has_derivatives(*node)) return node;
    const nesting_guard nesting{*node};
    switch (node->op) {
    case opcode::varble:
    case opcode::vardot:
    case opcode::eigvec: return peel_direction(std::move(node));
    // A derivative with one direction has the wanted form; one with more is turned into nested
    // nodes.
    case opcode::deriv: return node->tags[1] ? peel_direction(std::move(node)) : std::move(node);
    case opcode::negateop: node->child(1) = pull(std::move(node->child(1))); return node;
    case opcode::addop:
    case opcode::subop: return pull_sum(std::move(node));
    case opcode::mulop:
    case opcode::divop:
        for (const int k : {1, 2}) node->child(k) = pull(std::move(node->child(k)));
        return multiply_out(std::move(node));
    default: return node;
    }
}

/// Hands every term of a sum to `take`, with whether it is subtracted.
template <class Take>
void for_each_term(tree_ptr node, bool negative, const Take& take) {
    if (trees::is_zero(node)) return;
    if (node->is(opcode::negateop))
        return for_each_term(std::move(node->child(1)), !negative, take);
    if (!is_sum(*node)) return take(std::move(node), negative);
    for_each_term(std::move(node->child(1)), negative, take);
    // The comparison flips the sign just for the right side of a subtraction: a - (b - c) hands
    // over a added, b subtracted and c added.
    for_each_term(std::move(node->child(2)), negative != node->is(opcode::subop), take);
}

void accumulate(tree_ptr& sum, tree_ptr term, bool negative) {
    sum = (negative ? minus : plus)(std::move(sum), std::move(term));
}

/// Integrates df/dx or (df/dx) a by parts; any other term goes to the volume as it is.
void by_parts(tree_ptr term, bool negative, treemods::weak_form& form) {
    const bool has_factor = term->is(opcode::mulop) && !has_derivatives(*term->child(2));
    tree& derivative = has_factor ? *term->child(1) : *term;
    // Derivatives other than by a space direction, such as by time, have no flux and stay in the
    // volume.
    const int direction = derivative.tags[0];
    if (!derivative.is(opcode::deriv) || !is_space_direction(direction))
        return accumulate(form.volume, std::move(term), negative);

    tree_ptr flux = std::move(derivative.child(1));
    if (has_factor) {
        tree_ptr slope = tagged(opcode::deriv, direction, trees::copy(term->child(2)));
        // From (df/dx) a = d(f a)/dx - f da/dx: the volume takes the second part, hence the
        // reversed sign, and the flux takes f a. For du/dx * x, the volume gets -u * d(x)/dx and
        // `flux[0]` gets u * x.
        accumulate(form.volume, times(trees::copy(flux), std::move(slope)), !negative);
        flux = times(std::move(flux), std::move(term->child(2)));
    }
    accumulate(form.flux[direction - 1], std::move(flux), negative);
}

/// Integrates a SUM, or a SUM times a factor without derivatives, by parts term by term.
void sum_by_parts(const treecontext& context, tree_ptr term, bool negative,
                  treemods::weak_form& form, bool first_parts) {
    tree_ptr factor;
    if (term->is(opcode::mulop)) {
        factor = std::move(term->child(2));
        term = std::move(term->child(1));
    }
    tree_ptr summand = std::move(term->child(3));
    // The factor moves inside the SUM, so that its own derivative appears when the summand is
    // integrated by parts.
    if (factor) summand = times(std::move(summand), std::move(factor));
    treemods::weak_form inner;
    treemods::galerkinize(context, std::move(summand), inner, first_parts);
    // Each part gets its own copy of the SUM around it; a part that stayed null adds nothing.
    accumulate(form.volume, with_operand(*term, 3, std::move(inner.volume)), negative);
    for (int k = 0; k < 3; ++k)
        accumulate(form.flux[k], with_operand(*term, 3, std::move(inner.flux[k])), negative);
}

bool is_multiple_of_sum(const tree& term) {
    return term.is(opcode::sumop) || (term.is(opcode::mulop) && term.child(1)->is(opcode::sumop) &&
                                      !has_derivatives(*term.child(2)));
}

void classify_orders(const treecontext& context, tree* root) {
    treeclas::classify_rhs(context, root);
    treeclas::classify_order(context, root);
}

}  // namespace

namespace treemods {

split_tree segregate_rhs(const treecontext& context, tree_ptr root) {
    treeclas::classify_rhs(context, root.get());
    return split(std::move(root),
                 {[](const tree& node) { return node.rhsclass == rhs_class::varex; },
                  [](const tree& node) { return node.kind() == opclass::integrop; }});
}

split_tree segregate_time(const treecontext& context, tree_ptr root) {
    treeclas::classify_time(context, root.get());
    return split(std::move(root),
                 {[](const tree& node) { return node.timeclass == time_class::timex; },
                  [](const tree& node) {
                      // A time derivative is itself what is chosen, so the split must not pass
                      // through it; the node goes whole to the chosen part.
                      return node.kind() == opclass::derivop && node.tags[0] != tag_t;
                  }});
}

// For lambda * u + f, the chosen part keeps lambda * u with f set to 0, and the rest is the
// original with lambda set to 0. This works only for degree 1, so higher degrees are refused
// first.
split_tree segregate_lambda(tree_ptr root) {
    const int degree = lambda_degree(root.get());
    if (degree == 0) return {nullptr, std::move(root)};
    if (degree > 1) parse_error_at(root, "The equation must be linear in LAMBDA");
    tree_ptr chosen = trees::copy(root);
    keep_lambda_terms(*chosen);
    trees::replace_leaves(root.get(), opcode::lambda, 0);
    return {std::move(chosen), std::move(root)};
}

tree_ptr pullup(const treecontext& context, tree_ptr root) {
    if (!root) return nullptr;
    // Classified before because `pull` decides by order class, and again after because the
    // rewriting has made new nodes and moved others.
    classify_orders(context, root.get());
    root = pull(std::move(root));
    classify_orders(context, root.get());
    return root;
}

std::array<tree_ptr, 3> segregate_order(const treecontext& context, tree_ptr root) {
    classify_orders(context, root.get());
    std::array<tree_ptr, 3> parts;
    for_each_term(std::move(root), false, [&](tree_ptr term, bool negative) {
        const int order =
            static_cast<int>(term->orderclass) - static_cast<int>(order_class::order0);
        // Orders of 2 and above share the last part.
        accumulate(parts[std::min(order, 2)], std::move(term), negative);
    });
    return parts;
}

std::array<tree_ptr, 3> segregate_coord(tree_ptr root, int variable) {
    std::array<tree_ptr, 3> parts;
    for_each_term(std::move(root), false, [&](tree_ptr term, bool negative) {
        const tree* derivative =
            term->is(opcode::deriv) ? term.get() : trees::find_dif(*term, variable);
        // Files a term under the first direction of its derivative; a term without a space
        // derivative goes into none of the parts.
        if (derivative && is_space_direction(derivative->tags[0]))
            accumulate(parts[derivative->tags[0] - 1], std::move(term), negative);
    });
    return parts;
}

void galerkinize(const treecontext& context, tree_ptr root, weak_form& form, bool first_parts) {
    // With `first_parts` terms of first order are integrated by parts too; otherwise they stay in
    // the volume and only those of second order and above are.
    const order_class lowest = first_parts ? order_class::order1 : order_class::order2;
    // Adds to whatever `form` already holds, so a caller that wants this tree alone must pass an
    // empty form.
    for_each_term(pullup(context, std::move(root)), false, [&](tree_ptr term, bool negative) {
        if (term->orderclass < lowest)
            accumulate(form.volume, std::move(term), negative);
        else if (is_multiple_of_sum(*term))
            sum_by_parts(context, std::move(term), negative, form, first_parts);
        else
            by_parts(std::move(term), negative, form);
    });
}

tree_ptr combine_xyz(const weak_form& form, opcode op) {
    tree_ptr sum;
    // The fluxes are copied, so `form` can still be used afterwards. `flux` counts from 0 and
    // directions from `tag_x`, hence k - 1.
    for (int k = tag_x; k <= tag_z; ++k)
        sum = plus(std::move(sum), tagged(op, k, trees::copy(form.flux[k - 1])));
    return sum;
}

}  // namespace treemods
