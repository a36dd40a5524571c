// Parameters, boundary-condition records and the lists of equations and constraints.
#include <algorithm>
#include <string>
#include <vector>

#include "expr/bcs.h"
#include "expr/constrn.h"
#include "expr/eqns.h"
#include "expr/params.h"
#include "tree_builders.h"

namespace {

using testing::ElementsAre;

formula reference(int number, opcode op = opcode::param) { return trees::new_node(op, number); }

// Adds a parameter whose definition holds everywhere, the two zeros standing for no restriction.
// Numbers run from 1 in order of creation, so tests can refer to a parameter before it is defined.
int define(paramtable& table, const formula& definition) {
    const int number = table.new_param("P" + std::to_string(table.size() + 1));
    params::define_param(table, number, 0, 0, definition.copy());
    return number;
}

// A place is a pair of numbers, and a zero in a definition matches any. At {2,2} both (2,0) and
// (0,2) fit and the latter wins with 3, at {3,2} the full match gives 4, and {3,1} falls back to
// the general 1.
TEST(Parameters, TheMostSpecificDefinitionWins) {
    paramtable table;
    const int k = define(table, 1);
    // The result tells whether an earlier definition for the same place was replaced, so 9 is new
    // and 2 takes its slot.
    EXPECT_FALSE(params::define_param(table, k, 2, 0, trees::constant(9)));
    EXPECT_TRUE(params::define_param(table, k, 2, 0, trees::constant(2)));
    params::define_param(table, k, 0, 2, trees::constant(3));
    params::define_param(table, k, 3, 2, trees::constant(4));
    table.places = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 1}};
    std::vector<double> values;
    for (int c = 0; c <= 5; ++c) values.push_back(params::find_param_tree(table, k, c)->value);
    EXPECT_THAT(values, ElementsAre(1, 1, 2, 3, 4, 1));
}

// Parameter 1 refers to 2 as a staged parameter, and the two stages take in 3 as well. From there
// the path is 3 to 4 by the function and 4 to 5 by reference. The order lists a parameter after
// those it needs.
TEST(Parameters, DependenciesPassThroughFunctionsAndLaterStages) {
    paramtable table;
    const int user = define(table, reference(2, opcode::stageparam));
    table[define(table, 1)].stage_count = 2;
    define(table, call(opcode::function, 1, 4));
    define(table, reference(5));
    // Only parameter 5 gets a definition for one place, and that must carry along the chain to
    // `user`, while 2 stays untouched.
    params::define_param(table, define(table, 0), 1, 0, trees::constant(1));

    EXPECT_FALSE(params::param_dependencies(table));
    EXPECT_THAT(table.order, ElementsAre(2, 5, 4, 3, 1));
    EXPECT_THAT(table[user].dependencies, ElementsAre(2, 3, 4, 5));
    EXPECT_TRUE(table[user].by_compartment);
    EXPECT_FALSE(table[2].by_compartment);
}

TEST(Parameters, ALongChainIsOrderedAndACycleIsFound) {
    paramtable table;
    define(table, 1);
    // Parameters from the third on refer to the two before them, so the number of paths grows like
    // the Fibonacci numbers. A walk that visited a parameter once per path would not finish.
    for (int p = 1; p < 200; ++p) define(table, reference(p) + reference(std::max(p - 1, 1)));
    EXPECT_FALSE(params::param_dependencies(table));
    EXPECT_EQ(table.order.size(), 200);

    // Parameter 4 already refers to 3, so this second definition of 3 closes a loop, though its
    // general definition has none. Either member may be reported.
    params::define_param(table, 3, 1, 0, reference(4).copy());
    const param_cycle cycle = params::param_dependencies(table);
    EXPECT_THAT(cycle.parameter, testing::AnyOf(3, 4));
    EXPECT_NE(cycle.definition, nullptr);
}

TEST(Statements, AListGrowsToTheNumberStoredAndALaterStatementReplaces) {
    eqnvector equations;
    eqns::define_equation(equations, 3, trees::constant(7));
    // The size is asserted, not just expected, because the elements indexed next exist only if it
    // holds. Lists count from 1.
    ASSERT_EQ(equations.size(), 3);
    EXPECT_FALSE(equations[1].equation || equations[2].equation);
    eqns::define_equation(equations, 3, trees::constant(8));
    EXPECT_EQ(equations.size(), 3);
    EXPECT_EQ(equations[3].equation->value, 8);

    constraintvector globals;
    constrn::define_constraint(globals, 2, trees::constant(5));
    ASSERT_EQ(globals.size(), 2);
    EXPECT_FALSE(globals[1].statement);
    // A new constraint goes after the last one and does not fill the empty slot 1.
    EXPECT_EQ(constrn::new_constraint(globals), 3);

    treevector initial_values;
    eqns::define_initial(initial_values, 5, trees::constant(1));
    eqns::define_initial(initial_values, 5, trees::constant(2));
    ASSERT_EQ(initial_values.size(), 5);
    EXPECT_FALSE(initial_values[4]);
    EXPECT_EQ(initial_values[5]->value, 2);
}

TEST(BoundaryConditions, EqualOnesShareRecordsAndTags) {
    bctable table;
    const auto define = [&](const formula& f, bc_kind kind, int v) {
        return bcs::define_bc(table, f.copy(), kind, v);
    };
    EXPECT_EQ(define(X + 1, bc_kind::value, 1), 1);
    EXPECT_EQ(define(X + 1, bc_kind::value, 2), 2);
    EXPECT_EQ(define(X + 1, bc_kind::natural, 1), 3);
    // The operands are swapped, yet the condition equals the first one and gets its record back. A
    // different variable or kind got a record of its own above.
    EXPECT_EQ(define(1 + X, bc_kind::value, 1), 1);

    EXPECT_EQ(bcs::make_bctag(table, {0, 0}), 0);
    const int first = bcs::make_bctag(table, {1}), second = bcs::make_bctag(table, {3, 2});
    EXPECT_EQ(bcs::make_bctag(table, {1}), first);
    EXPECT_EQ(bcs::merge_tag_pair(table, 0, second), second);
    // Records 1 and 3 both apply to variable 1, where the value condition beats the natural one,
    // so 3 drops out. Record 2 is for variable 2 and stays.
    EXPECT_THAT(table.tags[bcs::merge_tag_pair(table, first, second)], ElementsAre(1, 2));
}

TEST(BoundaryConditions, TheStrongerKindWinsAMerge) {
    using enum bc_kind;
    const struct {
        bc_kind present, added;
        int winner, conflicts;
    } cases[] = {{value, natural, 1, 0}, {natural, natural, 1, 0},  {natural, value, 2, 0},
                 {fixed, value, 2, 1},   {normal, value, 2, 0},     {value, tangential, 2, 1},
                 {value, jump, 2, 0},    {normal, tangential, 2, 1}};
    for (const auto& test : cases) {
        // A fresh table makes the present condition record 1 and the added one record 2. Their
        // formulas differ because equal ones of the same kind would share a record, and the winner
        // could not be told.
        bctable table;
        bcs::define_bc(table, X.copy(), test.present, 1);
        bcs::define_bc(table, Y.copy(), test.added, 1);
        nvector list{1};
        EXPECT_EQ(bcs::merge_bctags(table, list, {2}), test.conflicts) << &test - cases;
        EXPECT_EQ(list[1], test.winner) << &test - cases;
    }
}

}  // namespace
