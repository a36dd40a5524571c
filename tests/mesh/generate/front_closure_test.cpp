// Closures of the tetrahedral front that would swallow other parts of the front.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "baselib/text/bstring.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/nodefront3.h"
#include "solve/pdedat.h"
#include "support/front_shells.h"
#include "support/script_run.h"

namespace {

/// A script whose run the front can be grown in.
const char* const box_script =
    "coordinates cartesian3 select ngrid=2 order=1\nvariables u equations u: div(grad(u)) = 0\n"
    "extrusion z = 0, 1\nboundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close\n"
    "end\n";

/// An octahedron round `centre` with half-axes `reach`, its triangles turned inwards as a cavity's:
/// loaded reversed, it bounds a void.
std::unique_ptr<compmesh> octahedron(pdedat& run, point3 centre, point3 reach, double size) {
    return octahedron_surface(run,
                              {centre + point3{reach.x, 0, 0}, centre - point3{reach.x, 0, 0},
                               centre + point3{0, reach.y, 0}, centre - point3{0, reach.y, 0},
                               centre + point3{0, 0, reach.z}, centre - point3{0, 0, reach.z}},
                              {size, size, size, size, size, size});
}

double octahedron_volume(point3 reach) { return 4 * reach.x * reach.y * reach.z / 3; }

/// The first fault of cells made in a shell: a cell that is not positive (or, if `open`, that is
/// inverted beyond rounding), that holds a node of
/// the shells or one of the points `inside` the voids, or a face in more than two cells. Unless
/// `open`, also a node of the shells in no cell, a face of the shells not held once or another
/// face not held twice, or a volume other than `volume`. Empty when there is none.
std::string tiling_fault(const compmesh& target, const std::vector<const compmesh*>& shells,
                         std::vector<point3> inside, double volume, bool open) {
    std::set<std::array<int, 3>> outer;
    for (const compmesh* shell : shells)
        for (int node = 1; node <= shell->node_count(); ++node) inside.push_back(shell->POS[node]);
    cell_tally tally;
    const std::string fault = tally_cells(target, tally, [&](int cell, double v) {
        // Cleaning, which follows only when the brick is whole, removes the flat cells.
        if (!(v > 0) && !(open && v > -1e-15)) return strformat("cell %d has volume %g", cell, v);
        for (const point3 p : inside)
            if (target.incell(cell, p) < -1e-9)
                return strformat("cell %d holds (%g,%g,%g)", cell, p.x, p.y, p.z);
        return std::string{};
    });
    if (!fault.empty()) return fault;
    const auto& faces = tally.faces;
    const auto& used = tally.used;
    for (const auto& [nodes, count] : faces)
        if (count > 2)
            return strformat("face of %d, %d, %d in %d cells", nodes[0], nodes[1], nodes[2], count);
    if (open) return "";
    for (const compmesh* shell : shells) {
        for (int node = 1; node <= shell->node_count(); ++node)
            if (!used[shell->solid_nodes[node]])
                return strformat("node at (%g,%g,%g) is in no cell", shell->POS[node].x,
                                 shell->POS[node].y, shell->POS[node].z);
        for (int cell = 1; cell <= shell->cell_count(); ++cell) {
            std::array<int, 3> nodes{};
            for (int k = 0; k < 3; ++k) nodes[k] = shell->solid_nodes[shell->NODIX(cell, k + 1)];
            std::ranges::sort(nodes);
            outer.insert(nodes);
        }
    }
    for (const auto& [nodes, count] : faces)
        if (count != (outer.contains(nodes) ? 1 : 2))
            return strformat("face of %d, %d, %d in %d cells", nodes[0], nodes[1], nodes[2], count);
    for (const auto& nodes : outer)
        if (!faces.contains(nodes))
            return strformat("shell face of %d, %d, %d in no cell", nodes[0], nodes[1], nodes[2]);
    if (std::abs(tally.volume - volume) > 1e-12 * volume)
        return strformat("volume %.15g", tally.volume);
    return "";
}

TEST(FrontClosure, SmallVoidsInACubeAreKeptOpenOrTheFrontSaysItFailed) {
    // Three small voids in a row, smaller than the cube's cells around them: the cube's tacos and
    // advances would close over them, and smoothing would move cells over them, unless each looks
    // for front nodes in the cells it makes or moves.
    const point3 reach{0.025, 0.02, 0.015};
    for (const auto& [gap, size] : {std::pair{0.15, 0.15}, {0.3, 0.02}}) {
        SCOPED_TRACE(strformat("gap %g, size %g", gap, size));
        script_run job{box_script};
        pdedat& run = job.run_until(run_state::analyze);
        job.ui.reply = answer::yes;
        const auto cube = cube_surface(run, 4);
        std::vector<std::unique_ptr<compmesh>> voids;
        std::vector<point3> centres;
        for (const double x : {0.5 - gap, 0.5, 0.5 + gap}) {
            centres.push_back({x, 0.5, 0.5});
            voids.push_back(octahedron(run, centres.back(), reach, size));
        }
        compmesh target{&run, basis_id::tet4, true, false};
        target.coord_dimension = 3;
        bool goes_on = false, left_open = false;
        {
            nodefront3 front{run, target, nullptr};
            front.activate_face(*cube, 0, 7, false);
            for (int k = 0; k < 3; ++k) front.activate_face(*voids[k], 0, 8 + k, true);
            front.bifurcate(false);
            const pad_line cells{run.pad(), "Total Cells ", 0};
            goes_on = front.growfront3(1, 1, cells);
            left_open = front.left_open();
            // A brick left open stops the run before any solving; only a whole one is cleaned.
            if (!left_open) {
                coremesh3::resolve_nabors3(target, 1);
                front.relax_hooks3();
            }
        }
        std::vector<const compmesh*> shells{cube.get()};
        for (const auto& hole : voids) shells.push_back(hole.get());
        EXPECT_EQ(
            tiling_fault(target, shells, centres, 1 - 3 * octahedron_volume(reach), left_open), "");
        if (left_open) {
            EXPECT_THAT(job.ui.messages,
                        testing::Contains(testing::StartsWith("Mesh Construction Has Failed")));
        } else {
            EXPECT_TRUE(goes_on);
            EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        }
    }
}

TEST(FrontClosure, AThinPrismAroundAVoidIsNotLinkedOverIt) {
    // A sheet far thinner than its cells, one prism between a triangle below and one above, with
    // a small void in the middle: linking the prism by its three cells would fill the void.
    constexpr double thickness = 0.05;
    script_run job{box_script};
    pdedat& run = job.run_until(run_state::analyze);
    job.ui.reply = answer::yes;
    compmesh prism{&run, basis_id::tri3, true, false};
    prism.coord_dimension = 3;
    for (const point3 p : {point3{0, 0, 0},
                           {1, 0, 0},
                           {0.2, 0.9, 0},
                           {0, 0, thickness},
                           {1, 0, thickness},
                           {0.2, 0.9, thickness}})
        prism.SCALE[prism.new_node(p)] = 1;
    prism.new_cell({1, 2, 3}, 1);
    prism.new_cell({4, 5, 6}, 2);  // turned outwards, and loaded reversed
    // The walls' diagonals must not all turn the same way round, or no three cells fill it.
    for (int k = 0; k < 3; ++k) {
        const int p = k + 1, q = (k + 1) % 3 + 1;
        if (k == 0) {
            prism.new_cell({p, q + 3, q}, 3);
            prism.new_cell({p, p + 3, q + 3}, 3);
        } else {
            prism.new_cell({p, p + 3, q}, 3);
            prism.new_cell({q, p + 3, q + 3}, 3);
        }
    }
    const point3 centre{0.4, 0.3, thickness / 2}, reach{0.01, 0.01, 0.01};
    const auto hole = octahedron(run, centre, reach, 1);
    compmesh target{&run, basis_id::tet4, true, false};
    target.coord_dimension = 3;
    bool left_open = false;
    {
        nodefront3 front{run, target, nullptr};
        front.activate_face(prism, 1, 1, false);
        front.activate_face(prism, 2, 2, true);
        front.activate_face(prism, 3, 3, false);
        front.activate_face(*hole, 0, 4, true);
        front.bifurcate(false);
        const pad_line cells{run.pad(), "Total Cells ", 0};
        (void)front.growfront3(1, 1, cells);
        left_open = front.left_open();
        if (!left_open) {
            coremesh3::resolve_nabors3(target, 1);
            front.relax_hooks3();
        }
    }
    EXPECT_EQ(tiling_fault(target, {&prism, hole.get()}, {centre},
                           0.45 * thickness - octahedron_volume(reach), left_open),
              "");
    if (left_open) {
        EXPECT_THAT(job.ui.messages,
                    testing::Contains(testing::StartsWith("Mesh Construction Has Failed")));
    }
}

}  // namespace
