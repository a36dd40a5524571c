// Simplification and differentiation, judged by the values of the trees.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "expr/simptree.h"
#include "expr/treeclas.h"
#include "expr/treedif.h"
#include "expr/treemods.h"
#include "expr/treeprint.h"
#include "expr/treeshare.h"
#include "expr/treesimp.h"
#include "tree_builders.h"

namespace {

using enum opcode;

// A context bound to no run, enough for trees that are built by hand.
const treecontext no_run;

std::string listed(tree_ref root) {
    return written_by([&](std::FILE* out) { trees::print_tree(root, out); });
}

tree_ptr simplified(const formula& f) { return treesimp::simplify(no_run, f.copy()); }

// Trees are compared, not values, and the expected side is not simplified, so it must be written
// in the form that the rules arrive at. As cosine is even and sine odd, cos(-X) * sin(-X) becomes
// the negative of cos(X) * sin(X).
TEST(Simplify, AppliesItsIdentities) {
    const formula U = variable(1, "U");
    const std::pair<formula, formula> cases[] = {
        {0 * X + X * 0 + 0 / X + formula{0} / 0, 0},
        {X - X, 0},
        {U / U, 1},
        {X * X, call(square, X)},
        {-(-X), X},
        {-(X - Y), Y - X},
        {power(2, 3) * power(X, 1) * power(0, 0), 8 * X},
        {power(U, -2) * X, X / call(square, U)},
        {power(X, 1e6), power(X, 1e6)},
        {(U / X) * X, U},
        {(2 * U) * (X * 3), 6 * (U * X)},
        {call(cosop, -X) * call(sinop, -X), -(call(cosop, X) * call(sinop, X))},
        {call(opcode::sqrt, -4), 2},
        {call(lognot, formula{2} > 3), 1},
        {if_else(X > 0, Y, Y), Y},
        {if_else(formula{0} > 0, X / 0, Y), Y},
        {call(vdot, call(vector, X, 2.0), -call(vector, 3, Y)), -(2 * Y + 3 * X)},
        {call(vcross, call(vector, 1, 0.0), call(vector, 0, X)), X},
        {call(vzcomp, call(vcross, call(vector, 1, 2, 3), call(vector, X, Y, Z))), Y - 2 * X},
        {call(vlength, call(vector, X, Y)), call(opcode::sqrt, call(square, X) + call(square, Y))},
        {call(vycomp, if_else(X, call(vector, 1, Y), 0)), if_else(X, Y, 0)},
        // These are for the evaluator to refuse.
        {call(acosop, 2), call(acosop, 2)},
        {call(logop, -1), call(logop, -1)},
        {power(0, -2), power(0, -2)},
        {power(-8, 0.5), power(-8, 0.5)},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_TRUE(trees::compare(simplified(given), *expected))
            << listed(*given) << listed(simplified(given));
    // The divisor becomes zero only once Y - Y is folded. The table above shows what must not
    // raise this error: 0 / 0 folds to 0, and X / 0 in a branch that is not taken goes away with
    // it.
    EXPECT_THAT([] { simplified(X / (Y - Y)); }, script_error("DIVIDE BY ZERO!"));
}

/// Random formulas that are finite everywhere, rich in the repeats and units that rules look for.
class formula_source {
public:
    // Builds a tree of at most roughly the given depth, using the random numbers in a fixed
    // sequence. `a` goes one level down and `b` to a random shallower level, so the recursion
    // ends. One time in four `b` repeats `a`, which gives the cancelling and sharing rules
    // something to find.
    formula next(int depth) {
        if (depth == 0) {
            const formula leaves[] = {X, X, Y, Z, 0, 1, -1, 2, 0.5};
            return leaves[below(std::size(leaves))];
        }
        const formula a = next(depth - 1);
        const formula b = below(4) == 0 ? a : next(below(depth));
        // These are non-zero wherever X, Y and Z are, so the test point must have no zero
        // coordinate. The last one lies between 1/e and e whatever `b` is.
        const formula divisors[] = {X,
                                    -Y,
                                    4,
                                    call(square, X),
                                    call(intpower, X, 3),
                                    2 * Y,
                                    2 / Z,
                                    X / 2,
                                    call(expop, call(sinop, b))};
        const formula& divisor = divisors[below(std::size(divisors))];
        // The powers run from -3 to 3. The root of a square must give the absolute value, so a
        // rule that reduced it to `a` would fail for negative `a`. The factor 1.01 in the
        // comparison keeps its sides apart when the divisor is X, leaving no tie for rounding to
        // decide.
        switch (below(14)) {
        case 0: return a + b;
        case 1: return a - b;
        case 2: return b - a;
        case 3: return a * b;
        case 4: return b * a;
        case 5: return a / divisor;
        case 6: return divisor * a;
        case 7: return -a;
        case 8: return a * power(divisor, below(7) - 3);
        case 9: return call(opcode::sqrt, call(square, a));
        case 10: return call(below(2) ? sinop : cosop, a);
        case 11: return call(below(2) ? atanop : opcode::abs, a);
        case 12: return if_else(-X > -divisor * 1.01, a, b);
        default: return call(below(2) ? minop : maxop, a, b);
        }
    }

private:
    // Gives 0 to limit - 1, so `limit` must be positive.
    int below(int limit) { return static_cast<int>(random_() % limit); }

    // The fixed seed makes the formulas the same in each run, so a failure can be repeated.
    std::mt19937 random_{7};
};

// The value of the raw tree is the reference, and simplifying and then sharing must both keep it.
TEST(Simplify, AndSharingChangeNoValue) {
    const point3 at{0.83, 1.31, -0.77};
    formula_source source;
    for (int trial = 0; trial < 3000; ++trial) {
        const formula raw = source.next(1 + trial % 5);
        const double value = simptree::simpeval(*raw, at);
        tree_ptr root = simplified(raw);
        int definitions = 0;
        // Repeats are found first and linked second, on the same root. Linking replaces them by
        // references to one definition.
        trees::find_common(root.get(), root.get());
        trees::link_common(root.get(), definitions);
        // An assertion stops at the first bad formula and prints it before and after, where an
        // expectation could print thousands.
        ASSERT_NEAR(simptree::simpeval(root, at), value, 1e-9 * (1 + std::abs(value)))
            << listed(*raw) << listed(root);
    }
}

// sin(X) occurs twice, so sharing leaves one definition in the first operand and a reference to it
// inside the exponential.
TEST(Simplify, FoldsAReferenceToAConstantDefinition) {
    tree_ptr root = simplified(call(sinop, X) + call(expop, call(sinop, X)));
    int definitions = 0;
    trees::find_common(root.get(), root.get());
    trees::link_common(root.get(), definitions);
    ASSERT_EQ(definitions, 1) << listed(root);
    // Only the shared definition is changed. Simplifying again must carry the 3 through the
    // reference, so that the second operand becomes the plain number e^3.
    trees::replace(*root->child(1)->child(1), 3);
    root = treesimp::simplify(no_run, std::move(root));
    EXPECT_TRUE(root->child(2)->is(opcode::realval)) << listed(root);
    EXPECT_DOUBLE_EQ(simptree::simpeval(root, point3{}), 3 + std::exp(3));
}

// The operands suit the domains of the functions: `a` lies between 0 and 1, as the arc sine, arc
// cosine and logarithm need, and `b` is positive for the Bessel functions that are singular at 0.
TEST(Differentiate, EveryRuleMatchesCentralDifferences) {
    // At the test point a is about 0.49 and b about 1.25.
    const formula a = X * Y + call(square, X) / 3, b = call(expop, X * X - Y * 0.1) + 0.1;
    std::vector<formula> cases = {a + b,
                                  a - b,
                                  a * b,
                                  a / b,
                                  power(a, b),
                                  power(a, 2.5),
                                  power(a, 0.3),
                                  power(b, -3),
                                  power(2, a),
                                  call(urampf, a, -b),
                                  call(urampf, a, b),
                                  call(modop, 7 * b, a),
                                  if_else(a > b, a, b * b),
                                  call(fuzzop, a / 2, 0),
                                  call(fuzzop, a, 1),
                                  call(fuzzop, b, 0),
                                  call(opcode::abs, a - b)};
    for (const opcode op : {negateop, square, opcode::sqrt, acosop, asinop,  atanop, cosop,
                            coshop,   erfop,  erfcop,       expop,  log10op, logop,  recipop,
                            signop,   sinop,  sinhop,       tanop,  tanhop,  ustepf, passive})
        cases.push_back(call(op, a));
    // Order 0 is the edge case, as a rule that steps down one order would ask for -1.
    for (const opcode op : {besjop, besyop, besiop, beskop, intpower})
        for (const int order : {0, 1, 3}) cases.push_back(call(op, b, order));
    for (const opcode op : {atan2op, minop, maxop}) cases.push_back(call(op, a, b));

    // The point keeps clear of kinks and jumps, where a difference quotient means nothing. There a
    // - b is about -0.72, and 7 * b is about 17.3 times `a`, well inside one period of the
    // modulus.
    const point3 at{0.45, 0.94, 0};
    for (const formula& f : cases)
        for (const int direction : {tag_x, tag_y}) {
            point3 step;
            step[direction] = 1e-6;
            // With a step of 1e-6 the truncation error is near 1e-12 and the rounding error near
            // 1e-10, both far below the bound used next.
            const double slope =
                (simptree::simpeval(*f, at + step) - simptree::simpeval(*f, at - step)) / 2e-6;
            EXPECT_NEAR(simptree::simpeval(treedif::differ(no_run, f.copy(), direction), at), slope,
                        1e-6 * (1 + std::abs(slope)))
                << listed(*f);
        }
}

TEST(Differentiate, FloorAndCeilingChooseSharplyLikeTheirValues) {
    // The width is wide enough to blend, were it used; the value is the sharp choice regardless.
    const formula a = X * Y, b = call(sinop, X);
    // `floor` keeps its argument from falling below a limit, so it pairs with the maximum, and
    // `ceil` with the minimum. The trees themselves must agree, which leaves no room for a
    // blending term.
    for (const auto& [op, sharp] :
         {std::pair{opcode::floor, maxop}, std::pair{opcode::ceil, minop}})
        for (const int direction : {tag_x, tag_y})
            EXPECT_TRUE(
                trees::compare(treedif::differ(no_run, call(op, a, b, 10).copy(), direction),
                               *treedif::differ(no_run, call(sharp, a, b).copy(), direction)))
                << listed(*call(op, a, b, 10));
}

// The slope of X * dx(U) + V by U is X times the basis function, which takes over the x tag of the
// variable. V is a different variable and drops out.
TEST(Differentiate, ByAVariableGivesItsBasisFunction) {
    const auto by_u = [](const formula& f) {
        return treedif::differ(no_run, f.copy(), treedif::by_variable(1));
    };
    tree_ptr slope = trees::new_node(febasis);
    slope->tags = {tag_x};
    // A leaf with a level of 1 does not count as the unknown, although its number matches, so its
    // slope is zero.
    tree_ptr earlier = variable(1, "U").copy();
    earlier->level = 1;
    EXPECT_TRUE(trees::compare(by_u(X * variable(1, "U", {tag_x}) + variable(2, "V")),
                               *(X * std::move(slope))));
    EXPECT_TRUE(trees::is_zero(by_u(std::move(earlier))));
    // A function without a rule is refused only if its argument depends on the variable. With X
    // alone the slope is zero before a rule is needed.
    EXPECT_TRUE(trees::is_zero(by_u(call(opcode::gamma, X))));
    EXPECT_THAT([&] { by_u(call(opcode::gamma, variable(1, "U"))); },
                script_error("Can't Differentiate This Function"));
}

TEST(Transform, FloatdtReplacesTheTimeDerivativesOfItsVariableOnly) {
    // Puts a derivative node on top of the tree and then marks it with the direction.
    const auto derivative = [](const formula& f, int direction) {
        tree_ptr root = trees::insert(f.copy(), deriv);
        treedif::tag_deriv(*root, direction);
        return formula{std::move(root)};
    };
    const formula U = variable(1, "U"), V = variable(2, "V"), R = X + 1;
    const formula dtu = derivative(U, tag_t), dtv = derivative(V, tag_t),
                  dxu = derivative(U, tag_x);
    // Only the time derivative applied directly to U becomes R. That of V and the x derivative of
    // U stay, and so does the outer time derivative in the sine, which acts on a sum, while the
    // one nested inside it is replaced.
    const formula given = dtu * dtv + dxu + call(sinop, derivative(U + dtu, tag_t));
    const formula expected = R * dtv + dxu + call(sinop, derivative(U + R, tag_t));
    EXPECT_TRUE(trees::compare(treemods::floatdt(given.copy(), 1, *R), *expected));
}

TEST(Classify, DependenceOrderAndType) {
    const formula U = variable(1, "U"), eigenvalue{trees::new_node(lambda)},
                  pair = call(vector, X, Y);
    // The temporary copy lives until the call has returned, so the raw pointer stays valid for the
    // classifier.
    const auto rhs = [](const formula& f) {
        return treeclas::classify_rhs(no_run, f.copy().get());
    };
    EXPECT_EQ(rhs(eigenvalue * U), rhs_class::lamdex);
    EXPECT_EQ(rhs(eigenvalue + U), rhs_class::varex);
    EXPECT_EQ(rhs(call(integral, 1)), rhs_class::coordex);
    // Only the component that is taken counts, so the U in the second one leaves the result
    // constant.
    EXPECT_EQ(rhs(call(vxcomp, call(vector, 1, U))), rhs_class::constex);

    const auto order = [](const formula& f, int derivatives) {
        tree_ptr root = f.copy();
        // Each turn wraps the tree in one more x derivative, so the count is the order as written,
        // before the classifier looks at what is differentiated.
        for (int i = 0; i < derivatives; ++i)
            treedif::tag_deriv(*(root = trees::insert(std::move(root), deriv)), tag_x);
        treeclas::classify_rhs(no_run, root.get());
        return treeclas::classify_order(no_run, root.get());
    };
    // Without a variable, derivatives don't count, so X gives order 0. Five derivatives of U still
    // give `order3`, the class for the highest orders tested here.
    EXPECT_EQ(order(X, 2), order_class::order0);
    EXPECT_EQ(order(X * U, 2), order_class::order2);
    EXPECT_EQ(order(U, 5), order_class::order3);

    const auto type = [](const formula& f) {
        return treeclas::classify_value(no_run, f.copy().get());
    };
    // Scaling keeps a vector a vector, while the square of one is a scalar. Mixing the two in a
    // sum, or giving a vector to the sine or the gradient, must raise an error.
    EXPECT_EQ(type(X * pair / 2 - pair), value_class::vector);
    EXPECT_EQ(type(call(square, pair)), value_class::scalar);
    EXPECT_THAT([&] { type(pair + 1); }, script_error("Operands are not of the same type"));
    EXPECT_THAT([&] { type(call(sinop, pair)); }, script_error("RESULT IS NOT SCALAR"));
    EXPECT_THAT([&] { type(call(grad, pair)); }, script_error("ILLEGAL OPERATOR (Gradient)"));
}

}  // namespace
