// The repairs of the solid front between its closures and advances, each on a small front built by
// hand.
#include <gmock/gmock.h>

#include <string>

#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "support/box_surface.h"
#include "support/front_probe.h"

namespace {

/// A new node of the target, made a node inside the brick.
int inner_node(compmesh& target, point3 p) {
    const int node = target.new_node(p);
    target.set_node_kind(node, node_kind::interior, 1);
    return node;
}

/// The cell on the four nodes of the target, in the order that gives it a positive volume.
int positive_cell(compmesh& target, int a, int b, int c, int d) {
    const double volume =
        coremesh3::tet4_vol(target.POS[a], target.POS[b], target.POS[c], target.POS[d]);
    return volume > 0 ? target.new_cell({a, b, c, d}, 1) : target.new_cell({a, c, b, d}, 1);
}

struct pull_case {
    const char* name;
    bool covers;  ///< whether the cell that the move stretches reaches the inner front node
    int sheets;   ///< of the front at the moving node
    point3 reached;
};

void PrintTo(const pull_case& c, std::ostream* out) { *out << c.name; }

class PullApart : public testing::TestWithParam<pull_case> {};

TEST_P(PullApart, MovesEachInnerFrontNodeHalfwayToItsNeighboursUnlessACellWouldCoverTheFront) {
    // The middle of a box's floor stands for a node inside the brick, under two cells whose
    // other corners draw it toward (1.3, 0.5, 0): one reaches up past the wall x = 1, the other
    // down. The front node in the middle of that wall stands for a node inside the brick as
    // well. Moved, the upper cell holds that node, or passes beside it.
    const pull_case& c = GetParam();
    front_fixture f;
    f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
    f.front->bifurcate(false);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    const int floor = probe.node_at({0.5, 0.5, 0}), wall = probe.node_at({1, 0.5, 0.5});
    ASSERT_GT(floor * wall, 0);
    const int moving = probe.target_of(floor);
    f.target.set_node_kind(moving, node_kind::interior, 1);
    f.target.set_node_kind(probe.target_of(wall), node_kind::interior, 1);
    // Over bases parallel to the floor, the move changes no volume.
    const int a = inner_node(f.target, {1.125, 0.35, 0.75}),
              b = inner_node(f.target, {1.125, 0.65, 0.75});
    const int top =
        inner_node(f.target, c.covers ? point3{0.9, 0.5, 0.75} : point3{1.35, 0.5, 0.75});
    const int u = inner_node(f.target, {1.475, 0.35, -0.75}),
              v = inner_node(f.target, {1.475, 0.65, -0.75});
    const int bottom = inner_node(f.target, {0.9, 0.5, -0.75});
    positive_cell(f.target, moving, a, b, top);
    positive_cell(f.target, moving, u, v, bottom);
    if (c.sheets == 2) {
        // As a pinch-out leaves it: the floor's cells on one side of its middle go to a second
        // working node of the same target.
        lvector half;
        for (const int cell : probe.work().nodecells[floor])
            if (probe.work().vertex_mean(cell).x < 0.5) half.push(cell);
        probe.part_sheet(floor, half);
    }
    ASSERT_EQ(probe.sheets_of(moving).size(), c.sheets);

    probe.pull_apart();
    EXPECT_LT(distance(f.target.POS[moving], c.reached), 1e-12);
    for (const int node : probe.sheets_of(moving))
        EXPECT_EQ(probe.work().POS[node], f.target.POS[moving]);
}

const pull_case pull_cases[] = {
    {"clear_of_the_front", false, 1, {0.9, 0.5, 0}},
    {"over_an_inner_front_node", true, 1, {0.5, 0.5, 0}},
    // Once for each sheet: halfway, then halfway again from there.
    {"on_two_sheets", false, 2, {1.1, 0.5, 0}},
};
INSTANTIATE_TEST_SUITE_P(Front, PullApart, testing::ValuesIn(pull_cases),
                         [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
