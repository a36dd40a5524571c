// The repairs of the solid front between its closures and advances, and the closures it refuses
// over cells it has already made, each on a small front built by hand.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/cleanup3.h"
#include "support/box_surface.h"
#include "support/front_probe.h"
#include "support/front_shells.h"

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

/// The node of the cell on nodes p and q other than those two.
int third_node(const compmesh& mesh, int cell, int p, int q) {
    for (int k = 1; k <= 3; ++k)
        if (const int node = mesh.NODIX(cell, k); node != p && node != q) return node;
    return 0;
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
    f.load_unit_box(2, 0.5);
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

TEST(Front, ATacoWhoseClosingEdgeACellBehindTheFrontHoldsIsNotClosed) {
    // The taco on the box's edge from (0,0,0) to (0.5,0,0), between the floor and the front
    // wall. Its closing edge runs across the inside; once a cell behind the front holds that
    // edge, and no sheet of the front does, a cell on it would overlap that one.
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind);
        front_fixture f;
        f.load_unit_box(2, 0.5);
        front_probe probe{f.run, *f.front};
        probe.prepare();
        const int a = probe.node_at({0.5, 0.5, 0}), b = probe.node_at({0.5, 0, 0.5});
        const int e1 = probe.node_at({0, 0, 0}), e2 = probe.node_at({0.5, 0, 0});
        ASSERT_GT(a * b * e1 * e2, 0);
        // Else the ends would be on one face of the domain, where only front edges may close.
        f.target.set_node_kind(probe.target_of(a), node_kind::face, 20);
        if (behind)
            positive_cell(f.target, probe.target_of(a), probe.target_of(b),
                          inner_node(f.target, {0.2, -0.3, -0.3}),
                          inner_node(f.target, {0.7, -0.3, -0.3}));
        const int cells_before = f.target.cell_count();
        EXPECT_EQ(probe.link_taco(a, e1, e2, b), behind ? 0 : 1);
        EXPECT_EQ(f.target.cell_count(), cells_before + (behind ? 0 : 1));
    }
}

TEST(Front, ChopUpSplitsTheEdgeWhoseMiddleIsNearestTheGapHoweverFarItsEndsWhenNearEnough) {
    // A long thin piece of the brick, already filled, lies along the box's edge y = z = 0; the
    // middle of its long edge from x = 0.05 to 0.95, shifted along x, is next to that of the
    // closing edge of the taco on the box's edge from x = 0.375 to 0.5. Its nodes are all far from
    // that taco. The edge is split while its middle is nearer the gap than a tenth of the closing
    // edge (0.0177 here), and every other front edge is farther from it than that.
    for (const double shift : {0.0, 0.015, 0.02}) {
        SCOPED_TRACE(shift);
        const bool splits = shift < 0.0177;
        front_fixture f;
        f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 8, 0.125), false);
        const std::array<point3, 4> piece{point3{0.05 + shift, 0.0625, 0.0625},
                                          {0.95 + shift, 0.0625, 0.0625},
                                          {0.05 + shift, 0.0925, 0.0925},
                                          {0.95 + shift, 0.0925, 0.0325}};
        f.load(tetrahedron(f.run, piece, 0.125), true);
        const compmesh& loaded = *f.faces.back();
        std::array<int, 4> filled{};
        for (int k = 0; k < 4; ++k) {
            filled[k] = loaded.solid_nodes[k + 1];
            f.target.set_node_kind(filled[k], node_kind::interior, 1);
        }
        positive_cell(f.target, filled[0], filled[1], filled[2], filled[3]);
        f.front->bifurcate(false);
        front_probe probe{f.run, *f.front};
        probe.prepare();
        const int e1 = probe.node_at({0.375, 0, 0}), e2 = probe.node_at({0.5, 0, 0});
        const int floor = probe.work().common_cell3(e1, e2, probe.node_at({0.5, 0.125, 0}));
        const int wall = probe.work().common_cell3(e1, e2, probe.node_at({0.5, 0, 0.125}));
        ASSERT_GT(floor * wall, 0);
        const int a = third_node(probe.work(), floor, e1, e2),
                  b = third_node(probe.work(), wall, e1, e2);
        const point3 gap = midpoint(probe.work().POS[a], probe.work().POS[b]);
        const point3 middle = midpoint(piece[0], piece[1]);
        ASSERT_LT(std::abs(distance(gap, middle) - shift), 1e-12);
        const int nodes_before = probe.work().node_count();

        const int made = probe.split_taco(a, e1, e2, b);
        if (!splits) {
            EXPECT_EQ(made, 0);
            EXPECT_EQ(probe.work().node_count(), nodes_before);
            continue;
        }
        ASSERT_GT(made, 0);
        EXPECT_LT(distance(probe.work().POS[made], middle), 1e-12);
        EXPECT_EQ(f.target.POS[probe.target_of(made)], probe.work().POS[made]);
        int cells = 0;
        double volume = 0;
        for (int cell = 1; cell <= f.target.cell_count(); ++cell)
            if (f.target.cell_active(cell)) {
                ++cells;
                volume += compmesh3::cell_volume(f.target, cell);
            }
        EXPECT_EQ(cells, 2);
        EXPECT_NEAR(volume, std::abs(coremesh3::tet4_vol(piece[0], piece[1], piece[2], piece[3])),
                    1e-15);
    }
}

TEST(Front, TheLinkCheckReportsANodeInsideAFlatCellAndNoneBesideIt) {
    // A cell 0.0002 thick about the box's floor holds the floor's middle node. The other nodes of
    // the floor lie beside the cell, a thousandth of its edge or less from the planes of its faces
    // but half its width or more outside it.
    front_fixture f;
    f.load_unit_box(2, 0.5);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    constexpr double half = 1e-4;
    std::array<int, 4> corners{};
    const std::array<point3, 4> at{
        point3{0.2, 0.2, -half}, {0.9, 0.3, -half}, {0.3, 0.9, -half}, {0.45, 0.45, half}};
    for (int k = 0; k < 4; ++k) corners[k] = f.target.new_node(at[k]);
    positive_cell(f.target, corners[0], corners[1], corners[2], corners[3]);
    EXPECT_EQ(probe.link_check(probe.node_at({0.5, 0.5, 0})), 1);
}

TEST(Front, MergedSheetsThatMeetAtANodeArePartedAgainByFan) {
    // A small void stands on the middle of the box's floor: one target node, and a working node
    // on each sheet, as the front leaves two sheets that it has brought together. Merged, the two
    // would be one node with two fans of triangles, whose ring and normal mix both sheets.
    front_fixture f;
    f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
    const compmesh& box = *f.faces.back();
    int middle = 0;
    for (int node = 1; node <= box.node_count(); ++node)
        if (box.POS[node] == point3{0.5, 0.5, 0}) middle = box.solid_nodes[node];
    ASSERT_GT(middle, 0);
    auto void_shell = tetrahedron(
        f.run, {point3{0.5, 0.5, 0}, {0.4, 0.45, 0.3}, {0.6, 0.45, 0.3}, {0.5, 0.6, 0.3}}, 0.5);
    void_shell->solid_nodes.grow_to(4);
    void_shell->solid_nodes[1] = middle;
    f.load(std::move(void_shell), true);
    front_probe probe{f.run, *f.front};
    probe.link_apart();
    probe.prepare();
    const auto fans = [&] {
        std::vector<std::vector<int>> ids;
        for (const int node : probe.sheets_of(middle)) {
            std::vector<int>& own = ids.emplace_back();
            for (const int cell : probe.work().nodecells[node])
                own.push_back(probe.work().CELLREG[cell]);
            std::ranges::sort(own);
        }
        std::ranges::sort(ids);
        return ids;
    };
    const auto apart = fans();
    ASSERT_EQ(apart.size(), 2);

    probe.merge_sheets();
    EXPECT_EQ(fans(), apart);
}

}  // namespace
