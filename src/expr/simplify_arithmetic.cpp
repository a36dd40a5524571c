// The identities of sums, products, quotients, powers and relations.
#include <cmath>

#include "expr/elementary.h"
#include "expr/simplify_rules.h"
#include "expr/treebuild.h"
#include "expr/treeedit.h"

using namespace treebuild;

namespace treesimp {
namespace {

/// Whole exponents beyond this stay general powers.
constexpr double largest_int_power = 32767;

// False for a realzero node, which has an operator of its own; rules that must also catch 0 test
// for it separately.
bool is_number(const tree_ptr& node) { return node->is(opcode::realval); }

bool is_one(const tree_ptr& node) { return is_number(node) && node->value == 1; }

bool is_space_coordinate(const tree_ptr& node) {
    return is_space_direction(trees::coordinate_axis(*node));
}

/// 0, the null vector or the complex 0.
bool is_null(const tree_ptr& node) {
    return node->is(opcode::realzero) || node->is(opcode::nullvector) || node->is(opcode::complex0);
}

/// Which factor of a product is a number, the second preferred; 0 when neither, or no product.
int numeric_factor(const tree_ptr& node) {
    if (!node->is(opcode::mulop)) return 0;
    return is_number(node->child(2)) ? 2 : is_number(node->child(1)) ? 1 : 0;
}

// Changes the operator in place and leaves the operands alone, so a rule first drops or reorders
// those that the new operator does not want. The constant result lets it end a chain of &&.
bool retype(tree_ptr& node, opcode op) {
    trees::modify(*node, op);
    return true;
}

// Afterwards `node` is the negation and the former node lies below it. Child references taken
// earlier still name places in the inner node, so rules return right after this step.
bool negate(tree_ptr& node) {
    node = negated(std::move(node));
    return true;
}

void swap_operands(tree& node) { std::swap(node.child(1), node.child(2)); }

/// Spreads the node's operation over the terms or components of operand `side`.
bool distribute(tree_ptr& node, int side) {
    // The names run opposite to the side: spreading operand 1, as in (a + b) c, carries the right
    // operand inwards.
    node = side == 1 ? trees::distribute_right(std::move(node))
                     : trees::distribute_left(std::move(node));
    return true;
}

/// Removes one factor equal to `divisor` from a nest of products.
bool cancel(tree_ptr& product, const tree& divisor) {
    if (!product->is(opcode::mulop)) return false;
    for (const int k : {1, 2}) {
        // Stops at the first match, so (x y) x loses one x and becomes y x. The product that held
        // the factor is replaced by its other factor.
        if (trees::compare(product->child(k), divisor)) return become_child(product, 3 - k);
        if (cancel(product->child(k), divisor)) return true;
    }
    return false;
}

// The rules of a product that treat its factors alike. `side` is the factor that the rule is about.

bool times_number(tree_ptr& node, int side) {
    const tree_ptr& number = node->child(side);
    tree_ptr& other = node->child(3 - side);
    if (!is_number(number)) return false;
    if (is_one(number)) return become_child(node, 3 - side);
    // 2 (3 x): the 3 becomes 6 in place and the inner product 6 x takes the place of the node. The
    // number must be read before that replacement, which destroys it.
    if (const int k = numeric_factor(other)) {
        other->child(k)->value *= number->value;
        return become_child(node, 3 - side);
    }
    return other->is(opcode::vector) && distribute(node, 3 - side);
}

bool times_quotient(tree_ptr& node, int side) {
    tree_ptr& quotient = node->child(side);
    const tree_ptr& other = node->child(3 - side);
    if (!quotient->is(opcode::divop)) return false;
    tree_ptr& divisor = quotient->child(2);
    // x (y / x) becomes y.
    if (trees::compare(divisor, other)) return become(node, std::move(quotient->child(1)));
    // x (y / x^3) becomes y / x^2, and x (y / x^2) becomes y / x. Lowering the index is right for
    // negative ones too. A power of something else ends the rule here, without the rearrangement
    // below.
    if (divisor->is(opcode::square) || divisor->is(opcode::intpower)) {
        if (!trees::compare(divisor->child(1), other) || other->valueclass != value_class::scalar)
            return false;
        if (divisor->is(opcode::square))
            become_child(divisor, 1);
        else
            --divisor->index;
        return become_child(node, side);
    }
    // a (p / q) becomes (a p) / q by reusing both nodes. The quotient is taken out of its place
    // before p is put there, and p stays on the side where the quotient was, so the order of the
    // factors is kept.
    tree_ptr whole = std::move(quotient);
    quotient = std::move(whole->child(1));
    whole->child(1) = std::move(node);
    node = std::move(whole);
    return true;
}

bool times_negative_power(tree_ptr& node, int side) {
    tree& power = *node->child(side);
    if (!power.is(opcode::intpower) || power.index >= 0 || power.child(1)->is_constant())
        return false;
    power.index = -power.index;
    // The power has to be operand 2 to serve as divisor: x^-3 y becomes y / x^3.
    if (side == 1) swap_operands(*node);
    return retype(node, opcode::divop);
}

bool coordinate_times_sum(tree_ptr& node, int side) {
    // Spreading lets terms cancel one by one: for a coordinate r, r (a / r + b) becomes r (a / r)
    // + r b, and times_quotient reduces the first term to a.
    return is_space_coordinate(node->child(side)) && is_sum(*node->child(3 - side)) &&
           distribute(node, 3 - side);
}

/// (k x) b becomes k (x b), so that numbers meet.
bool hoist_number(tree_ptr& node, int side) {
    tree_ptr& product = node->child(side);
    const int k = numeric_factor(product);
    if (k == 0) return false;
    // (3 x) (4 y) becomes 3 (x (4 y)). Applied to the inner product, the rule gives 4 (x y), and
    // times_number can then merge 3 and 4 into 12.
    tree_ptr number = std::move(product->child(k));
    become_child(product, 3 - k);
    node = times(std::move(number), std::move(node));
    return true;
}

bool times_vector(tree_ptr& node, int side) {
    return node->child(side)->is(opcode::vector) && distribute(node, side);
}

bool number_over(tree_ptr& node) {
    // A reference into the tree: the branches below update the numerator in place and then remove
    // the number they used from the divisor.
    double& number = node->child(1)->value;
    tree_ptr& b = node->child(2);
    if (is_number(b)) {
        if (std::abs(b->value) > elementary::tiny) return become(node, number / b->value);
        // A divisor of tiny size or less counts as 1 / huge with its own sign, so the result is a
        // large number instead of a division by it.
        return become(node, number * std::copysign(elementary::huge, b->value));
    }
    if (const int k = numeric_factor(b)) {
        // 6 / (2 x) becomes 3 / x.
        number /= b->child(k)->value;
        return become_child(b, 3 - k);
    }
    if (!b->is(opcode::divop)) return false;
    if (is_number(b->child(1))) {
        // 6 / (2 / x) becomes 3 x, so the operator changes as well.
        number /= b->child(1)->value;
        return become_child(b, 2) && retype(node, opcode::mulop);
    }
    if (!is_number(b->child(2))) return false;
    // 6 / (x / 2) becomes 12 / x.
    number *= b->child(2)->value;
    return become_child(b, 1);
}

bool needs_evaluator(opcode op, double x) {
    return (op == opcode::logop && x < 0) || (op == opcode::log10op && x <= 0);
}

}  // namespace

// Needs a node with at least one child, as the value of child 1 is read without a test. A result
// that is missing or not finite leaves the node as it was: 1e300 * 1e300 stays a product.
bool fold(tree_ptr& node) {
    for (int k = 1; k <= node->arity; ++k)
        if (!node->child(k)->is_constant()) return false;
    const double a = node->child(1)->value;
    if (needs_evaluator(node->op, a)) return false;
    const auto value = node->arity == 1 ? elementary::unary(node->op, node->index, a)
                                        : elementary::binary(node->op, a, node->child(2)->value);
    return value && std::isfinite(*value) && become(node, *value);
}

// The operator is not checked, so the caller must apply this to odd functions alone. The inner
// negation goes first, then the whole call is wrapped.
bool pullneg(tree_ptr& node) {
    return is_negation(node->child(1)) && become_child(node->child(1), 1) && negate(node);
}

// Two negations cancel, (-a) (-b) = a b, and a single one is put around the node. Quotients and
// vector products use it too, as their sign follows the same law. After a true result the node may
// be a negation, so callers return at once.
bool mult_signs(tree_ptr& node) {
    int negations_found = 0;
    for (const int k : {1, 2})
        if (is_negation(node->child(k))) negations_found += become_child(node->child(k), 1);
    if (negations_found == 1) negate(node);
    return negations_found > 0;
}

bool negations(tree_ptr& node) {
    tree_ptr& c = node->child(1);
    if (c->is_constant()) return become(node, -c->value);
    // A null vector or complex 0 is its own negation.
    if (is_null(c)) return become_child(node, 1);
    if (is_negation(c)) return become(node, std::move(c->child(1)));
    if (c->is(opcode::subop)) {
        // -(a - b) becomes b - a.
        swap_operands(*c);
        return become_child(node, 1);
    }
    // -(x (a - b)) becomes x (-(a - b)), whose inner negation is the case above. Returning at the
    // first difference found matters: negating both factors would cancel the sign.
    if (c->is(opcode::mulop))
        for (const int k : {2, 1})
            if (c->child(k)->is(opcode::subop)) return negate(c->child(k)) && become_child(node, 1);
    if (c->is(opcode::complexf) && is_negation(c->child(1)) && is_negation(c->child(2)))
        return become_child(c->child(1), 1) && become_child(c->child(2), 1) &&
               become_child(node, 1);
    return false;
}

bool intpowers(tree_ptr& node) {
    const tree_ptr& base = node->child(1);
    // Comes before the number test, which does not recognise this operator. With a negative index
    // the node is left as it stands.
    if (base->is(opcode::realzero)) return node->index >= 0 && become(node, 0);
    if (is_number(base)) return fold(node);
    if (node->index == 0) return become(node, 1);
    if (node->index == 1) return become_child(node, 1);
    // Squares have their own operator, which times_quotient looks for.
    return node->index == 2 && retype(node, opcode::square);
}

bool powerfuns(tree_ptr& node) {
    tree_ptr& exponent = node->child(2);
    if (is_one(node->child(1)) || exponent->is(opcode::realzero)) return become(node, 1);
    if (!is_number(exponent)) return false;
    if (is_number(node->child(1))) return fold(node);
    const double n = exponent->value;
    // The bound also keeps the conversion to int below exact. x^0.5 and x^40000 stay general
    // powers.
    if (n != std::round(n) || std::abs(n) > largest_int_power) return false;
    // 0 to a negative power is left for the evaluator to refuse.
    if (n < 0 && node->child(1)->is(opcode::realzero)) return false;
    // The exponent moves from operand 2 into the node's index. `exponent` refers to the operand's
    // place, so n has to be read before the reset.
    exponent.reset();
    node->index = static_cast<int>(n);
    return retype(node, opcode::intpower);
}

bool sums(tree_ptr& node) {
    tree_ptr& a = node->child(1);
    tree_ptr& b = node->child(2);
    if (fold(node) || componentwise(node)) return true;
    // Tested before the null operands below, so that 0 plus a null vector gives the null vector
    // and not the scalar 0.
    if (trees::is_zero(a)) return become_child(node, 2);
    if (is_null(b)) return become_child(node, 1);
    if (is_null(a)) return become_child(node, 2);
    if (is_negation(a) && is_negation(b))
        return become_child(a, 1) && become_child(b, 1) && negate(node);
    // -a + b becomes b + (-a) and then b - a. `a` and `b` name the places, not the trees, so after
    // the swap `b` is the negation, and a swap is never followed by a false result.
    if (is_negation(a)) swap_operands(*node);
    return is_negation(b) && become_child(b, 1) && retype(node, opcode::subop);
}

bool differences(tree_ptr& node) {
    tree_ptr& a = node->child(1);
    tree_ptr& b = node->child(2);
    if (fold(node) || componentwise(node)) return true;
    // With a scalar 0 on the left this is skipped, and the next rule returns the negated right
    // operand, which keeps a null vector a vector.
    if (is_null(b) && !trees::is_zero(a)) return become_child(node, 1);
    if (is_null(a)) return become(node, negated(std::move(b)));
    if (is_negation(b)) return become_child(b, 1) && retype(node, opcode::addop);
    // -a - b becomes -(a + b).
    if (is_negation(a)) return become_child(a, 1) && retype(node, opcode::addop) && negate(node);
    if (trees::compare(a, b)) return become(node, 0);
    // Operands with the same operator go no further. The rules below turn (x - y) - x into -y, and
    // x - (x - y) into y.
    if (a->op == b->op) return false;
    if (a->is(opcode::subop) && trees::compare(a->child(1), b))
        return become(node, negated(std::move(a->child(2))));
    return b->is(opcode::subop) && trees::compare(b->child(1), a) &&
           become(node, std::move(b->child(2)));
}

bool products(tree_ptr& node) {
    // Signs go first, so that the rules below meet bare factors.
    if (mult_signs(node) || fold(node)) return true;
    if (trees::is_zero(node->child(1)) || trees::is_zero(node->child(2))) return become(node, 0);
    for (const int side : {1, 2})
        if (node->child(side)->is(opcode::nullvector)) return become_child(node, side);
    // Must precede hoist_number, which would turn 2 (3 x) into 3 (2 x) and back again without end.
    if (times_number(node, 1) || times_number(node, 2)) return true;
    if (times_quotient(node, 2) || times_quotient(node, 1)) return true;
    // A rule is tried on both sides before the next one gets its turn.
    for (const auto rule : {times_negative_power, coordinate_times_sum, hoist_number, times_vector})
        if (rule(node, 1) || rule(node, 2)) return true;
    if (!trees::compare(node->child(1), node->child(2))) return false;
    // A square has one operand, so the second goes before the operator changes.
    node->child(2).reset();
    return retype(node, opcode::square);
}

bool quotients(tree_ptr& node) {
    if (mult_signs(node)) return true;
    tree_ptr& a = node->child(1);
    tree_ptr& b = node->child(2);
    if (is_number(a)) return number_over(node);
    // cancel edits the numerator, so it is tried last, and its success leads straight to the
    // replacement: (x y) / y becomes x.
    if (is_null(a) || is_one(b) || cancel(a, *b)) return become_child(node, 1);
    if (a->is(opcode::mulop)) return false;
    if (a->is(opcode::vector)) return distribute(node, 1);
    if (trees::is_zero(b)) parse_error_at(node, "DIVIDE BY ZERO!");
    // x / 4 becomes x * 0.25, a form in which the rules of products can merge the number.
    if (is_number(b)) return become(b, 1 / b->value) && retype(node, opcode::mulop);
    if (is_space_coordinate(b)) return is_sum(*a) && distribute(node, 1);
    return trees::compare(a, b) && become(node, 1);
}

bool relations(tree_ptr& node) {
    if (fold(node)) return true;
    // The rules below hold for comparisons, not for logical operators.
    if (node->is(opcode::logor) || node->is(opcode::logand)) return false;
    tree_ptr& a = node->child(1);
    tree_ptr& b = node->child(2);
    if (is_negation(a) && is_negation(b)) {
        // -a < -b becomes b < a: the operands swap places and both lose their sign.
        swap_operands(*node);
        return become_child(a, 1) && become_child(b, 1);
    }
    const bool same_value = b->is(opcode::subref) && trees::compare(a, b);
    // Between equal operands the outcome depends on the operator alone, so 0 and 0 stand in for
    // them: x <= x has the value of 0 <= 0.
    return same_value && become(node, *elementary::binary(node->op, 0, 0));
}

}  // namespace treesimp
