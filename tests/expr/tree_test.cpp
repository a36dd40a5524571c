/*
 * Exercises expression trees through small formulas: comparison, erasing time derivatives,
 * printing, reading plane coefficients and sharing repeated terms. The edits work in place on a
 * raw root pointer, so each edited tree is first copied from a formula into an owned tree_ptr, and
 * the shared constants stay as they are for the other tests.
 */
#include "expr/tree.h"

#include <array>
#include <cstdio>

#include "expr/treeedit.h"
#include "expr/treeprint.h"
#include "expr/treeshare.h"
#include "tree_builders.h"

namespace {

using enum opcode;

const formula U = variable(1, "U"), V = variable(2, "V");
const formula UT = variable(1, "U", {tag_t}), VT = variable(2, "V", {tag_t});

TEST(Tree, CompareKnowsWhichOperandsCommuteAndWhichPayloadsCount) {
    tree_ptr earlier = U.copy();
    earlier->level = 1;
    // vdot commutes like a sum, while vcross does not. The 66 given to sinop is ignored, but the
    // exponent of intpower counts. Two randomf calls differ even on the same operand, and NaN
    // differs from itself, so equal spelling alone does not make two terms equal.
    const struct {
        formula a, b;
        bool equal;
    } cases[] = {
        {X + Y, Y + X, true},
        {X - Y, Y - X, false},
        {call(vdot, X, Y), call(vdot, Y, X), true},
        {call(vcross, X, Y), call(vcross, Y, X), false},
        {call(vector, X, Y, Z), call(vector, X, Y, X), false},
        {call(vector, X, Y, Z), call(vector, X, Y), false},
        {call(intpower, X, 3), call(intpower, X, 4), false},
        {call(sinop, X, 66), call(sinop, X), true},
        {call(randomf, X), call(randomf, X), false},
        {U, UT, false},
        {U, std::move(earlier), false},
        {std::nan(""), std::nan(""), false},
        // A missing child equals nothing, not even another missing child.
        {trees::join(addop, X.copy(), nullptr), trees::join(addop, X.copy(), nullptr), false},
        {call(vector, X, Y, Z), trees::join(vector, X.copy(), Y.copy(), nullptr), false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(trees::compare(*test.a, *test.b), test.equal) << &test - cases;
}

TEST(Tree, ARateOfAnEarlierLevelKeepsItsLevel) {
    // dt(u#1) becomes a `vardot`, and a `varble` again with its marks erased: level 1 throughout.
    tree_ptr marked = UT.copy();
    marked->level = 1;
    trees::erase_dot(marked.get());
    ASSERT_TRUE(marked->is(vardot));
    EXPECT_EQ(marked->level, 1);
    // The same steps without a level give a tree that differs from the marked one in level alone,
    // so the comparison must fail on that.
    tree_ptr present = UT.copy();
    trees::erase_dot(present.get());
    EXPECT_FALSE(trees::compare(marked, present));
    EXPECT_TRUE(trees::compare(marked, trees::copy(marked)));
    EXPECT_THAT(written_by([&](std::FILE* out) { trees::print_tree(marked, out); }),
                testing::HasSubstr("U#1"));

    trees::erase_alldots(marked.get());
    ASSERT_TRUE(marked->is(varble));
    EXPECT_EQ(marked->level, 1);
}

TEST(Tree, ListingTurnsTheTreeSideways) {
    const formula sum = X + 2 * variable(1, "U", {tag_x, tag_t});
    // The root stands at the left and a right operand is printed above its left one, so the
    // product comes above X and U.XT above 2.
    EXPECT_EQ(written_by([&](std::FILE* out) { trees::print_tree(*sum, out, "SUM"); }),
              "SUM\n"
              "|       + |       * |   U.XT  \n"
              "                    | 2.000000\n"
              "          |      X  \n"
              "----------------------------------------\n");
}

TEST(Tree, ErasingTimeDerivativesKeepsTheirTermsOnly) {
    const auto erased = [](const formula& f) {
        tree_ptr root = f.copy();
        return trees::erase_alldots(root.get()) ? std::move(root) : nullptr;
    };
    // 2 * U has no time derivative and turns into 0.
    EXPECT_TRUE(trees::compare(erased(3 * UT + 2 * U), *(3 * U + 0)));
    EXPECT_TRUE(trees::compare(erased(if_else(X, UT, VT)), *if_else(X, U, V)));
    EXPECT_TRUE(trees::compare(erased(variable(1, "U", {tag_x, tag_x, tag_t})),
                               *variable(1, "U", {tag_x, tag_x})));
    EXPECT_EQ(erased(U * V), nullptr);
    EXPECT_THAT([&] { erased(UT * VT); }, script_error("Illegal Product of Time Derivatives"));
    EXPECT_THAT(
        [&] {
            erased(variable(1, "U", {tag_t, tag_t}));
        },
        script_error("Illegal Second Time Derivative"));
}

TEST(Tree, PlanarizeReadsLinearExpressionsOnly) {
    std::array<double, 4> plane{};
    // The two minus signs before Z * 4 cancel; the four slots are the factors of X, Y and Z, then
    // the constant.
    trees::planarize(*(2 * X - Y + 3 - -(Z * 4)), plane);
    EXPECT_THAT(plane, testing::ElementsAre(2, -1, 4, 3));
    EXPECT_THAT([&] { trees::planarize(*(X * Y), plane); },
                script_error("Planar Surface Required"));
}

TEST(Sharing, RefersOnlyToWhatIsSureToHaveBeenEvaluated) {
    const formula UV = U * V, sine = call(sinop, X);
    // V * U matches U * V, so the three uses in the first row need one definition. A condition is
    // evaluated in any case and can define sine for later use; a term inside one branch cannot,
    // unless both uses are in that same branch, as in sine * sine.
    const struct {
        formula whole;
        int definitions;
    } cases[] = {
        {UV + call(sinop, V * U) + UV, 1},
        {(2 * X) + (2 * Y), 0},
        {if_else(sine, 1, 2) + sine, 1},
        {if_else(1, sine, 2) + sine, 0},
        {if_else(1, sine, sine), 0},
        {if_else(1, sine * sine, 2), 1},
        {call(sumop, 1, 0, sine) + sine, 0},
        {call(opcode::floor, 1, 2, sine) + sine, 0},
        {sine + call(evalop, sine, formula{0}), 0},
        {call(integral, sine) + call(integral, sine), 0},
    };
    for (const auto& test : cases) {
        tree_ptr root = test.whole.copy();
        int definitions = 0;
        trees::find_common(root.get(), root.get());
        trees::link_common(root.get(), definitions);
        EXPECT_EQ(definitions, test.definitions) << &test - cases;
    }
}

}  // namespace
