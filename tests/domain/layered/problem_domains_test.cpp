// The solids of the known-answer problems, meshed at several sizes and orders and then refined.
#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/treeval.h"
#include "mesh/core/compmesh.h"
#include "mesh/refine/comprefine.h"
#include "support/files.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;
using layer_and_region = std::pair<int, int>;
using brick_volumes = std::map<layer_and_region, double>;

struct problem_domain {
    const char* file;       ///< below tests/problems/solid
    brick_volumes volumes;  ///< of each brick that has cells
    /// Relative, of a brick with a curved face at order 1, and a twentieth of it for curved cells;
    /// 0 when all faces are flat.
    double curved_tolerance;
};

void PrintTo(const problem_domain& shape, std::ostream* out) { *out << shape.file; }

const problem_domain problem_domains[] = {
    {"ball", {{{1, 1}, 4 * pi / 3}}, 0.12},
    {"box_modes", {{{1, 1}, 3}}, 0},
    {"buried_cavity", {{{1, 1}, 9}, {{2, 1}, 8}, {{3, 1}, 9}}, 0},
    {"cube_source", {{{1, 1}, 1}}, 0},
    {"layered_slab", {{{1, 1}, 1}, {{2, 1}, 0.05}, {{3, 1}, 1}}, 0},
    // The lower layer's left half is pinched out, and has no cells.
    {"pinched_out_layer", {{{1, 1}, 0.125}, {{2, 1}, 0.375}, {{2, 2}, 0.5}}, 0},
    {"tube", {{{1, 1}, 3 * pi}}, 0.02},
    {"void_ball",
     {{{1, 1}, 2 * (16 - pi)}, {{1, 2}, 4 * pi / 3}, {{3, 1}, 2 * (16 - pi)}, {{3, 2}, 4 * pi / 3}},
     0.1},
    {"wavy_lid", {{{1, 1}, 1 + 0.8 / (pi * pi)}}, 0.02},
};

/// The problem's script with its own size and order replaced.
std::string script_of(const problem_domain& shape, int ngrid, int order) {
    const std::string text =
        read_file(source_path(strformat("tests/problems/solid/%s.pde", shape.file)));
    const std::size_t coordinates = text.find("cartesian3");
    EXPECT_NE(coordinates, std::string::npos);
    return text.substr(0, coordinates) +
           strformat("cartesian3\nSELECT ngrid=%d order=%d", ngrid, order) +
           text.substr(coordinates + 10);
}

brick_volumes volumes_of(compmesh& mesh) {
    brick_volumes volumes;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        const regionrec& brick = mesh.domain->regionlist[mesh.CELLREG[cell]];
        volumes[{brick.layer, brick.base}] += mesh.cell_area(cell);
    }
    return volumes;
}

/// The faces that a boundary side lies off, judged at its vertices; with `flat_only`, of the plane
/// faces alone.
std::set<int> faces_missed(script_run& job, bool flat_only = false) {
    compmesh& mesh = *job.root().mesh;
    evaluator& ev = job.root().evaluator_for(eval_role::assembly);
    std::set<int> missed;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        for (int side = 1; side <= 4; ++side) {
            const int id = mesh.BDID(cell, side);
            if (id <= 0 || (flat_only && mesh.domain->facelist[id].curved)) continue;
            const tree* face = mesh.domain->facelist[id].function.get();
            for (int k = 1; k <= 4; ++k)
                if (k != side &&
                    std::abs(treeval::eval_at_xyz(ev, face, mesh.cell_point(cell, k))) >
                        10 * mesh.domain->bounds.fuzz)
                    missed.insert(id);
        }
    return missed;
}

/// Each brick's volume, against `expected` within a share of it.
void expect_volumes(compmesh& mesh, const brick_volumes& expected, double tolerance) {
    const brick_volumes volumes = volumes_of(mesh);
    EXPECT_EQ(volumes.size(), expected.size());
    for (const auto& [place, volume] : expected)
        EXPECT_NEAR(volumes.count(place) ? volumes.at(place) : 0, volume, tolerance * volume)
            << "layer " << place.first << ", region " << place.second;
}

/// After refinement: each brick's volume within a share of it of `before`, or nearer the exact one.
/// New nodes on a curved face are placed on the face, so a split cell may follow it more closely.
void expect_refined_volumes(compmesh& mesh, const brick_volumes& before, const brick_volumes& exact,
                            double tolerance) {
    const brick_volumes volumes = volumes_of(mesh);
    EXPECT_EQ(volumes.size(), before.size());
    for (const auto& [place, volume] : before) {
        const double now = volumes.count(place) ? volumes.at(place) : 0;
        const double truth = exact.count(place) ? exact.at(place) : volume;
        EXPECT_GE(now, std::min(volume, truth) - tolerance * volume)
            << "layer " << place.first << ", region " << place.second;
        EXPECT_LE(now, std::max(volume, truth) + tolerance * volume)
            << "layer " << place.first << ", region " << place.second;
    }
}

class ProblemDomains : public testing::TestWithParam<problem_domain> {};

TEST_P(ProblemDomains, FillEachBrickAtAnySizeAndOrderAndStaySoUnderRefinement) {
    const problem_domain& shape = GetParam();
    for (const auto& [ngrid, order] : {std::pair{2, 1}, {2, 3}, {3, 2}, {5, 1}, {5, 3}, {8, 2}}) {
        SCOPED_TRACE(strformat("ngrid %d, order %d", ngrid, order));
        script_run job{script_of(shape, ngrid, order)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        ASSERT_EQ(mesh_fault(mesh), "");
        EXPECT_EQ(brick_fault(mesh), "");
        EXPECT_THAT(faces_missed(job), testing::IsEmpty());
        const double tolerance = !shape.curved_tolerance ? 1e-8
                                 : order == 1            ? shape.curved_tolerance
                                                         : shape.curved_tolerance / 20;
        expect_volumes(mesh, shape.volumes, tolerance);

        // Split a scattering of cells, so that split and unsplit neighbours meet everywhere. A
        // straight cell is split on its chords, which keeps the volume; a curved one, or a linear
        // one on a curved face, may only come nearer the exact volume.
        const brick_volumes before = volumes_of(mesh);
        const int cells = mesh.cell_count();
        for (int cell = 1; cell <= cells; ++cell) mesh.MEASURE[cell] = cell % 7 == 3;
        comprefine::refine(mesh, 0.5, 0, 1'000'000, false);
        EXPECT_GT(mesh.cell_count(), cells);
        ASSERT_EQ(mesh_fault(mesh), "") << "after refinement";
        EXPECT_EQ(brick_fault(mesh), "") << "after refinement";
        EXPECT_THAT(faces_missed(job, true), testing::IsEmpty()) << "after refinement";
        if (!shape.curved_tolerance)
            expect_volumes(mesh, before, 1e-9);
        else
            expect_refined_volumes(mesh, before, shape.volumes, tolerance / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Solid, ProblemDomains, testing::ValuesIn(problem_domains),
                         [](const auto& instance) { return instance.param.file; });

TEST(ProblemDomainBricks, ACellInAVoidOrASideOnAFaceOfOtherBricksIsFound) {
    // The cavity is a VOID brick in the middle layer; the cells around it tile the rest.
    script_run job{script_of(problem_domains[2], 3, 2)};
    compmesh& mesh = *job.run_until(run_state::analyze).mesh;
    ASSERT_EQ(brick_fault(mesh), "");
    const domain& solid = *mesh.domain;
    int cavity = 0;
    for (int brick = 1; brick <= solid.regionlist.size(); ++brick)
        if (solid.regionlist[brick].isvoid) cavity = brick;
    ASSERT_NE(cavity, 0);
    // A cell of the bottom layer, and a side of it on the boundary.
    int cell = 0, side = 0;
    for (int c = mesh.cell_count(); c >= 1; --c)
        for (int k = 1; k <= 4; ++k)
            if (solid.regionlist[mesh.CELLREG[c]].layer == 1 && mesh.NABOR(c, k) <= 0 &&
                mesh.BDID(c, k) > 0)
                std::tie(cell, side) = std::pair{c, k};
    ASSERT_NE(cell, 0);
    const int brick = mesh.CELLREG[cell], floor = mesh.BDID(cell, side);

    mesh.CELLREG[cell] = cavity;
    EXPECT_THAT(brick_fault(mesh), testing::HasSubstr("is a void but holds 1 cells"));
    mesh.CELLREG[cell] = brick;

    // A face that only other bricks have, such as the top.
    int elsewhere = 0;
    for (int f = 1; f <= solid.facelist.size(); ++f) {
        const auto [first, second] = solid.facelist[f].regions;
        if (solid.facelist[f].live && first != brick && second != brick) elsewhere = f;
    }
    ASSERT_NE(elsewhere, 0);
    mesh.BDID(cell, side) = elsewhere;
    EXPECT_THAT(brick_fault(mesh), testing::HasSubstr("the face does not bound the brick"));
    mesh.BDID(cell, side) = floor;
    EXPECT_EQ(brick_fault(mesh), "");
}

/// A layer 0.05 thick between two surfaces that bend by 0.3, which is more than the layer is thick
/// over a cell of these sizes: a new vertex on a surface can pass the far side of its thin cell.
constexpr const char* thin_bent_layer = R"(TITLE 'Thin bent layer'
COORDINATES cartesian3
SELECT ngrid=%d order=%d
VARIABLES u
EQUATIONS u: div(grad(u)) + 1 = 0
EXTRUSION
  SURFACE 'bottom' z = -0.5
  LAYER 'low'
  SURFACE 'lower' z = 0.3*sin(3*x)
  LAYER 'thin'
  SURFACE 'upper' z = 0.05 + 0.3*sin(3*x)
  LAYER 'high'
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  REGION 1
    START(-1,-1) LINE TO (1,-1) TO (1,1) TO (-1,1) TO CLOSE
END
)";

// Splits of curved cells follow the cells' map, so a quadratic mesh keeps each layer's volume but
// for what unfolding a split cell moves (measured: 0.43% of the thin layer after three passes at
// NGRID 4), and the face nodes of cubic splits go onto the surfaces, so a cubic mesh only comes
// nearer the exact volumes. Moving the cut edge's nodes to its chord, or cutting bent edges at
// their straight middles, made the thin layer 5 to 13% too thick. A linear split's new vertex
// goes onto the surface only if moving it as far the other way would keep its cells too: taking
// just the moves that thin cells survive, those that thicken the layer, made it 16% too thick
// after one pass and 31% after three; now 1.6% (the straight first mesh holds 0.2 exactly).
TEST(ThinBentLayer, KeepsEachLayersVolumeThroughRefinement) {
    const brick_volumes exact{{{1, 1}, 2}, {{2, 1}, 0.2}, {{3, 1}, 3.8}};
    for (const auto& [ngrid, order] : {std::pair{4, 2}, {6, 2}, {6, 3}, {4, 1}}) {
        SCOPED_TRACE(strformat("ngrid %d, order %d", ngrid, order));
        script_run job{strformat(thin_bent_layer, ngrid, order)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        // A hundredth of each layer: well above what remains, well below the faults of 5 to 13%.
        expect_volumes(mesh, exact, 1e-2);
        for (int pass = 1; pass <= 3; ++pass) {
            SCOPED_TRACE(strformat("pass %d", pass));
            const int cells = mesh.cell_count();
            const brick_volumes before = volumes_of(mesh);
            const std::size_t logged = job.log().size();
            for (int cell = 1; cell <= cells; ++cell) mesh.MEASURE[cell] = cell % 5 == pass;
            comprefine::refine(mesh, 0.5, 0, 1'000'000, false);
            EXPECT_GT(mesh.cell_count(), 1.5 * cells);
            ASSERT_EQ(mesh_fault(mesh), "");
            expect_volumes(mesh, exact, order == 1 ? 3e-2 : 1e-2);
            // Whatever moves more than a thousandth of a layer is logged.
            bool moved = false;
            for (const auto& [place, volume] : volumes_of(mesh))
                moved |= std::abs(volume - before.at(place)) > 1.01e-3 * before.at(place);
            if (order == 2) {
                EXPECT_EQ(moved,
                          job.log().find("Changes the Measure", logged) != std::string::npos);
            }
        }
    }
}

}  // namespace
