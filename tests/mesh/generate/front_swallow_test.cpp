// Cells of the solid front over front nodes inside the brick, the test that a brick's cells fill
// its shell once over, and the test that a shell cuts through itself.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "baselib/text/bstring.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/nodefront3.h"
#include "solve/pdedat.h"
#include "support/box_surface.h"
#include "support/front_probe.h"
#include "support/script_run.h"

namespace {

const char* const box_script = front_fixture::script;

constexpr point3 A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{0, 0, 1};
constexpr double corner_volume = 1.0 / 6;

/// The tetrahedron A, B, C, D, its face on z = 0 cut at its centroid, turned inwards.
std::unique_ptr<compmesh> tetrahedron_shell(pdedat& run, double size) {
    auto shell = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    shell->coord_dimension = 3;
    for (const point3 p : {A, B, C, D, (A + B + C) / 3}) {
        const int node = shell->new_node(p);
        shell->set_node_kind(node, node_kind::face, 1);
        shell->SCALE[node] = size;
    }
    for (const auto& [p, q, r] : {std::array{1, 2, 5}, {2, 3, 5}, {3, 1, 5}, {1, 4, 2}, {1, 3, 4},
                                  {2, 4, 3}})
        shell->new_cell({p, q, r}, 1);
    return shell;
}

double volume_of(const compmesh& mesh, int cell) {
    return coremesh3::tet4_vol(mesh.cell_point(cell, 1), mesh.cell_point(cell, 2),
                               mesh.cell_point(cell, 3), mesh.cell_point(cell, 4));
}

/// The first fault of the active cells: one that is not positive, that holds a node other than
/// its corners, or cells whose volumes do not add up to `volume`. Empty when there is none.
std::string tiling_fault(const compmesh& mesh, double volume) {
    double sum = 0;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell)) continue;
        const double v = volume_of(mesh, cell);
        if (!(v > 0)) return strformat("cell %d has volume %g", cell, v);
        sum += v;
        for (int node = 1; node <= mesh.node_count(); ++node)
            if (mesh.node_active(node) && mesh.incell(cell, mesh.POS[node]) < -1e-9)
                return strformat("cell %d holds node %d", cell, node);
    }
    if (std::abs(sum - volume) > 1e-12 * volume) return strformat("volume %.15g", sum);
    return "";
}

struct front_run {
    script_run job{box_script};
    pdedat& run = job.run_until(run_state::analyze);
    compmesh target{&run, basis_id::tet4, true, false};
    std::unique_ptr<compmesh> shell = tetrahedron_shell(run, 0.2);
    nodefront3 front{run, target, nullptr};
    front_probe probe{run, front};

    front_run() {
        job.ui.reply = answer::yes;
        target.coord_dimension = 3;
        front.activate_face(*shell, 0, 7, false);
        front.bifurcate(false);
        probe.prepare();
    }
    bool failed() const {
        return std::ranges::any_of(job.ui.messages, [](const std::string& message) {
            return message.starts_with("Mesh Construction Has Failed");
        });
    }
};

TEST(FrontSwallow, ACellOverAFrontNodeInsideTheBrickLeavesNoOverlap) {
    // The centroid of the floor advances into the tetrahedron; a closure on A–D then makes the
    // whole tetrahedron, over the new node and the cells under its triangles. Those cells and the
    // closure's cover the same space, so no positive cells can close the front until one of them
    // is taken back: growth goes on to a tiling, or ends with the failure message.
    front_run f;
    const int middle = f.probe.node_at((A + B + C) / 3);
    f.probe.set_step(middle, 0.2);
    ASSERT_EQ(f.probe.advance(middle), 1);
    const int inner = f.probe.target_of(middle);
    ASSERT_TRUE(f.target.node_interior(inner));
    const std::array corners{f.probe.node_at(B), f.probe.node_at(A), f.probe.node_at(D),
                             f.probe.node_at(C)};
    EXPECT_FALSE(f.probe.refused(corners));
    const int made = f.target.cell_count() + 1;
    f.probe.close_taco(corners[0], corners[1], corners[2], corners[3]);
    ASSERT_LT(f.target.incell(made, f.target.POS[inner]), -0.1);

    EXPECT_TRUE(f.probe.grow_on());
    if (f.front.left_open()) {
        EXPECT_TRUE(f.failed());
    } else {
        EXPECT_EQ(tiling_fault(f.target, corner_volume), "");
        EXPECT_FALSE(f.failed());
    }
}

TEST(FrontSwallow, AFrontThatClosesOverAnOverlapEndsWithTheFailureMessageNamingItsPlace) {
    // A cell inside the tetrahedron that no face of the front knows: the front closes as it
    // would without it, and only the volumes tell. The message names the place, in the cell
    // (inverted, at its middle; positive, on a face that no other cell holds), where nothing
    // was open to name before.
    enum class extra { none, positive, inverted };
    for (const extra cell : {extra::none, extra::positive, extra::inverted}) {
        SCOPED_TRACE(static_cast<int>(cell));
        front_run f;
        if (cell != extra::none) {
            std::array<int, 4> corners{};
            const std::array<point3, 4> at{
                {{0.1, 0.1, 0.1}, {0.2, 0.1, 0.1}, {0.1, 0.2, 0.1}, {0.1, 0.1, 0.2}}};
            for (int k = 0; k < 4; ++k) corners[k] = f.target.new_node(at[k], 1);
            if (cell == extra::inverted) std::swap(corners[1], corners[2]);
            f.target.new_cell3(corners[0], corners[1], corners[2], corners[3], 1);
        }
        EXPECT_TRUE(f.probe.grow_on());
        EXPECT_EQ(f.front.left_open(), cell != extra::none);
        EXPECT_EQ(f.failed(), cell != extra::none);
        if (cell == extra::none) {
            EXPECT_EQ(tiling_fault(f.target, corner_volume), "");
            continue;
        }
        const std::optional<point3> place = f.front.open_place();
        ASSERT_TRUE(place.has_value());
        EXPECT_TRUE(dbox3({0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}).contains(*place))
            << place->x << " " << place->y << " " << place->z;
        if (cell == extra::inverted) EXPECT_LT(distance(*place, {0.125, 0.125, 0.125}), 1e-12);
        EXPECT_THAT(f.job.ui.messages,
                    testing::Contains(testing::HasSubstr(
                        strformat("The front has closed, but the cells near (%g, %g, %g)",
                                  place->x, place->y, place->z))));
    }
}

/// A hand-made set of cells in a box, and whether they fill it.
struct fill_case {
    const char* name;
    std::vector<std::array<int, 4>> cells;  ///< of the box's corners, numbered 1 + x + 2y + 4z
    bool fills;
    bool fold = false;  ///< with a cell and its mirror image, which the signed sum cannot see
};

void PrintTo(const fill_case& c, std::ostream* out) { *out << c.name; }

class CellsFillTheShell : public testing::TestWithParam<fill_case> {};

TEST_P(CellsFillTheShell, OnlyWhenTheyCoverItOnceOver) {
    // A box far from the origin, where rounding in the shell's sum is largest, and an earlier
    // brick's cell before the first that counts.
    const fill_case& c = GetParam();
    script_run job{box_script};
    pdedat& run = job.run_until(run_state::analyze);
    const point3 low{1000, -400, 70}, high{1001, -398, 73};
    const auto shell = box_surface(run, low, high, 3, 0.5);
    const nodefront3::enclosed_volume inside = nodefront3::volume_inside(*shell);
    EXPECT_NEAR(inside.volume, 6, 1e-10);
    compmesh cells{&run, basis_id::tet4, true, false};
    cells.coord_dimension = 3;
    for (int corner = 0; corner < 8; ++corner)
        cells.new_node({corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y,
                        corner & 4 ? high.z : low.z},
                       1);
    const int other = cells.new_node(high + point3{1, 1, 1}, 2);
    cells.new_cell3(2, 4, 6, other, 2);
    for (auto [p, q, r, s] : c.cells) {
        if (coremesh3::tet4_vol_nodes(cells, p, q, r, s) < 0) std::swap(r, s);
        cells.new_cell3(p, q, r, s, 1);
    }
    if (c.fold) {
        cells.new_cell3(1, 2, 4, 6, 1);
        cells.new_cell3(1, 2, 6, 4, 1);
    }
    EXPECT_EQ(nodefront3::fills(cells, 2, inside), c.fills);
}

// Six cells around the diagonal from corner 1 to corner 8 fill the box.
const std::vector<std::array<int, 4>> box_cells{{1, 2, 4, 8}, {1, 2, 6, 8}, {1, 3, 4, 8},
                                                {1, 3, 7, 8}, {1, 5, 6, 8}, {1, 5, 7, 8}};

std::vector<std::array<int, 4>> with(std::vector<std::array<int, 4>> cells,
                                     const std::array<int, 4>& more) {
    cells.push_back(more);
    return cells;
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, CellsFillTheShell,
    testing::Values(fill_case{"whole", box_cells, true},
                    fill_case{"flat", with(box_cells, {1, 2, 3, 4}), true},
                    fill_case{"hole", {box_cells.begin() + 1, box_cells.end()}, false},
                    fill_case{"overlap", with(box_cells, box_cells[0]), false},
                    fill_case{"folded", box_cells, false, true}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(ShellCrossing, IsFoundWhereAThinSlabsTopSagsThroughItsFloorAndNowhereElse) {
    // A slab 1 wide and 0.01 thin, its top's four inner nodes let down by a share of its
    // thickness: as the flat cells of a lens's two walls sag towards each other. Sagging half way
    // they still bound a brick; sagging past the floor they cut through it, and the place found
    // lies where a top edge passes the floor.
    script_run job{box_script};
    pdedat& run = job.run_until(run_state::analyze);
    const point3 low{0, 0, 0}, high{1, 1, 0.01};
    for (const auto& [sag, crosses] : {std::pair{0.0, false}, {0.5, false}, {1.5, true}}) {
        SCOPED_TRACE(sag);
        const auto shell = box_surface(run, low, high, 3, 0.5);
        for (int node = 1; node <= shell->node_count(); ++node) {
            point3& p = shell->POS[node];
            // Moved aside a little too, so that no edge passes the floor on a floor edge.
            if (p.z == high.z && p.x > 0 && p.x < 1 && p.y > 0 && p.y < 1)
                p += point3{0.05, 0.03, -sag * high.z};
        }
        const std::optional<point3> at = nodefront3::crossing_of(*shell);
        ASSERT_EQ(at.has_value(), crosses);
        if (crosses) {
            EXPECT_GT(at->x, 0);
            EXPECT_LT(at->x, 1);
            EXPECT_GT(at->y, 0);
            EXPECT_LT(at->y, 1);
        }
    }
}

}  // namespace
