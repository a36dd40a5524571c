// The solid that an extrusion describes, seen through the mesh that fills it.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "expr/treeval.h"
#include "mesh/core/compmesh.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;

// The first eight characters are "region 1". Several scripts cut them off with substr(8) to put
// "limited region 1 layer 1" or similar clauses before the same path, so the prefix must keep this
// length. What is left begins with a space, which keeps the joined words apart.
const std::string square = "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close\n";
// A bare path with no region keyword, so that it can follow "region", "limited region" or
// "exclude" alike. Its side is 0.4 and its area 0.16, hence the volume 0.08 wherever it fills a
// layer 0.5 thick.
const std::string inner_square =
    "start(0.3,0.3) line to (0.7,0.3) to (0.7,0.7) to (0.3,0.7) to close\n";
// Radius 0.25 about the middle of the square, so the area is pi/16.
const std::string inner_disc = "start(0.75,0.5) arc(center=0.5,0.5) angle=360\n";
const std::string left_half = "start(0,0) line to (0.5,0) to (0.5,1) to (0,1) to close\n";
const std::string right_half = "start(0.5,0) line to (1,0) to (1,1) to (0.5,1) to close\n";
// Each arc has radius 0.5 over a chord of length 0.6, so it spans t = 2*asin(0.3/0.5), with sin(t)
// = 2*0.6*0.8 = 0.96. The segment's area r^2/2*(t - sin(t)) then comes to about 0.0409. The two
// regions run along the chord in opposite directions and so lie on opposite sides of it, without
// overlap.
const std::string chord_and_arcs =
    "region 2 start(0.2,0.5) line to (0.8,0.5) arc(radius=0.5) to close\n"
    "region 3 start(0.2,0.5) arc(radius=0.5) to (0.8,0.5) line to close\n";
/// The area between each of those arcs and the chord.
const double arc_segment = 0.125 * (2 * std::asin(0.6) - 0.96);
// The periodic clause covers the side x = 1 alone and maps it onto x = 0; nobc(u) ends it before
// the side y = 1 is drawn.
const std::string periodic_square =
    "region 1 start(0,0) line to (1,0) periodic(x-1,y) line to (1,1) nobc(u) line to (0,1) to "
    "close\n";

// The cases fill these fields by position, so their order matters: a third string goes to the
// selectors, a fourth to the definitions, and a fifth replaces the word "extrusion", as "periodic
// extrusion" does.
struct solid_script {
    std::string surfaces;
    std::string boundaries;
    std::string select = "";
    std::string definitions = "";
    std::string extrusion = "extrusion";

    std::string text() const {
        // The surfaces are a comma-separated list of heights from the bottom up, so n of them make
        // n-1 layers. A case's own selectors come after ngrid=5, and k is defined in every script
        // so that a region can give it another value.
        return "coordinates cartesian3 select ngrid=5 " + select +
               "\nvariables u\ndefinitions k=1 " + definitions +
               "\nequations u: div(grad(u)) = 0\n" + extrusion + " z = " + surfaces +
               "\nboundaries " + boundaries + "\nend\n";
    }
};

/// A run that has been meshed.
struct meshed : script_run {
    // Construction already runs the script up to the analyze state, so anything that must be set
    // between two stages needs a plain script_run instead. The state reached is not checked here;
    // that is left to expect_sound.
    explicit meshed(const solid_script& script) : script_run{script.text()} {
        run_until(run_state::analyze);
    }
    // The reference belongs to the run and is writable although the method is const, because it is
    // reached through a pointer. It must not outlive this object.
    compmesh& mesh() const { return *root().mesh; }
    const domain& solid() const { return *mesh().domain; }

    // A failed ASSERT leaves only this function: the checks after it are skipped, but the calling
    // test goes on. One message of whatever kind is enough to fail a case, even if the mesh itself
    // is well formed.
    void expect_sound() const {
        ASSERT_EQ(state(), run_state::analyze);
        EXPECT_THAT(ui.messages, IsEmpty());
        EXPECT_EQ(mesh_fault(mesh()), "");
    }

    /// Visits every cell side that lies on a face, with its three corners.
    template <class Visit>
    void for_each_boundary_side(Visit visit) const {
        // Cells and sides are counted from 1. The cells are asked one by one, so a side shared by
        // two cells that both record a face there is visited twice, once from each.
        for (int cell = 1; cell <= mesh().cell_count(); ++cell)
            for (int side = 1; side <= 4; ++side) {
                // A zero here means that the side lies on no face.
                if (!mesh().BDID(cell, side)) continue;
                std::vector<point3> corners;
                // Side n is opposite corner n, so it has the other three: side 2 gets corners 1, 3
                // and 4. They come in order of their index and not in a consistent sense of
                // rotation, which is why callers use only the length of the cross product.
                for (int k = 1; k <= 4; ++k)
                    if (k != side) corners.push_back(mesh().cell_point(cell, k));
                visit(cell, side, corners);
            }
    }
};

using layer_and_region = std::pair<int, int>;

/// A lid 1 - 0.8 exp(-((x-0.5)^2 + (y-yc)^2)/w) dips towards a floor that rises from z = 0 at
/// x = 0.5 to 0.5 at x = 1. Its volume over each half of the unit square.
double half_under_dip(double yc, double w) {
    // The integral of exp(-(x-0.5)^2/w) from 0.5 to 1. The dip is symmetric about x = 0.5, so the
    // same value serves for the left half.
    const double across = std::sqrt(pi * w) / 2 * std::erf(0.5 / std::sqrt(w));
    // The same integral over y from 0 to 1, split at yc because the dip's centre is not in the
    // middle.
    const double along =
        std::sqrt(pi * w) / 2 * (std::erf((1 - yc) / std::sqrt(w)) + std::erf(yc / std::sqrt(w)));
    // A flat lid at height 1 would give 0.5 over a half. For yc = 0.85 and w = 0.008 the dip takes
    // away about 0.01, leaving 0.490. The ramp is not subtracted here: the cases take off its
    // 0.125 where the upper layer lies over it.
    return 0.5 - 0.8 * across * along;
}

// Gives the heights of three surfaces. The middle one coincides with the floor for x below 0.5, so
// layer 1 has no thickness there. Its arguments must be the ones given to half_under_dip for the
// expected volumes; %g prints six significant digits, which is enough for values such as 0.85 and
// 0.008.
std::string dip_towards_a_ramp(double yc, double w) {
    return strformat("0, max(0, x-0.5), 1 - 0.8*exp(-((x-0.5)^2 + (y-%g)^2)/%g)", yc, w);
}

// The map lists the bricks that must have cells, by layer from the bottom and by region number. A
// brick that is void, excluded or pinched to nothing has to be left out, because the number of
// entries is compared too. The name becomes part of the test's name, so it must be unique and made
// of letters, digits and underscores.
struct brick_case {
    const char* name;
    solid_script script;
    std::map<layer_and_region, double> volumes;
    // Relative: it is multiplied by the expected volume of each brick. Cases with curved walls or
    // surfaces set a larger one.
    double tolerance = 1e-7;  ///< that to which nodes are pushed onto walls
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// brick_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const brick_case& shape, std::ostream* out) { *out << shape.name; }

// An unlimited region runs through all layers, a limited one only through those it names, and
// where regions overlap the later one takes the space. In limited_cylinder, layer 2 is 0.4 thick,
// so the disc of area pi/16 holds pi/40 and region 1 the remaining 0.4 - pi/40. In buried_lens,
// bulge falls from 0.125 to 0 at the disc's rim and averages 0.0625, so it integrates to pi/256:
// layer 2 gets twice that, and layers 1 and 3 each lose it from their pi/32.
const brick_case brick_cases[] = {
    {"limited_cylinder",
     {"0, 0.3, 0.7, 1", square + "limited region 2 layer 2 " + inner_disc},
     {{{1, 1}, 0.3}, {{2, 1}, 0.4 - pi / 40}, {{2, 2}, pi / 40}, {{3, 1}, 0.3}},
     1e-3},
    {"chord_and_arc",
     {"0, 0.5, 1",
      square + "region 2 layer 2 void start(0.2,0.3) line to (0.8,0.3) arc(radius=0.3) to close"},
     {{{1, 1}, 0.5 - 0.0225 * pi}, {{1, 2}, 0.0225 * pi}, {{2, 1}, 0.5 - 0.0225 * pi}},
     1e-3},
    {"step",
     {"0, 0.5, 1", square + "region 2 layer 2 void " + right_half},
     {{{1, 1}, 0.25}, {{1, 2}, 0.25}, {{2, 1}, 0.25}}},
    {"wall_over_a_split_edge",
     {"0, 0.5, 1", square + "limited region 2 layer 1 " + right_half},
     {{{1, 1}, 0.25}, {{1, 2}, 0.25}, {{2, 1}, 0.5}}},
    {"tower_on_a_plate",
     {"0, 0.5, 1",
      "limited region 1 layer 1" + square.substr(8) + "limited region 2 layer 2 " + inner_square},
     {{{1, 1}, 0.5}, {{2, 2}, 0.08}}},
    {"overlapping_limited_regions",
     {"0, 0.5, 1", square + "limited region 2 layer 1 " + right_half + "limited region 3 layer 2 " +
                       inner_square},
     {{{1, 1}, 0.25}, {{1, 2}, 0.25}, {{2, 1}, 0.42}, {{2, 3}, 0.08}}},
    {"plate_drawn_over_its_tower",
     {"0, 0.5, 1",
      "limited region 1 layer 2 " + inner_square + "limited region 2 layer 1" + square.substr(8)},
     {{{1, 2}, 0.5}, {{2, 1}, 0.08}}},
    {"overhang",
     {"0, 0.5, 1",
      "limited region 1 layer 1 " + right_half + "limited region 2 layer 2 " + inner_square},
     {{{1, 1}, 0.25}, {{2, 2}, 0.08}}},
    {"blind_hole",
     {"0, 0.5, 1", square + "limited exclude layer 2 " + inner_square},
     {{{1, 1}, 0.5}, {{2, 1}, 0.42}}},
    {"void_bottom_layer",
     {"0, 0.5, 1", "region 1 layer 1 void" + square.substr(8)},
     {{{2, 1}, 0.5}}},
    {"patch_on_the_lid",
     {"0, 1", square + "limited region 2 surface 2 value(u)=1 " + inner_disc},
     {{{1, 1}, 1}}},
    {"excluded_shaft", {"0, 1", square + "exclude " + inner_square}, {{{1, 1}, 0.84}}},
    {"spline_wall",
     {"0, 1", "region 1 start(0,0) line to (2,0) spline to (1,1) to close"},
     {{{1, 1}, 1.25}},
     1e-2},
    {"steep_waves_on_a_coarse_grid",
     {"0, 1 + 0.45*sin(3*pi*x)*sin(3*pi*y)", square, "ngrid=3"},
     {{{1, 1}, 1 + 0.45 * 4 / (9 * pi * pi)}},
     1e-3},
    {"roof_by_region",
     {"0, roof", square + "region 2 roof = 1.5 - x " + right_half, "", "roof = 0.5 + x"},
     {{{1, 1}, 0.375}, {{1, 2}, 0.375}}},
    {"buried_lens",
     {"0, 0.5 - bulge, 0.5 + bulge, 1",
      square + "region 2 bulge = 0.125 - 2*((x-0.5)^2 + (y-0.5)^2) " + inner_disc, "", "bulge = 0"},
     {{{1, 1}, 0.5 - pi / 32},
      {{1, 2}, pi / 32 - pi / 256},
      {{2, 2}, pi / 128},
      {{3, 1}, 0.5 - pi / 32},
      {{3, 2}, pi / 32 - pi / 256}},
     1e-2},
    {"ball_touching_a_wall_all_round",
     {"0, 0.5 - bulge, 0.5 + bulge, 1",
      square + "region 2 bulge = sqrt(max(0, 0.0625 - (x-0.5)^2 - (y-0.5)^2)) layer 2 void " +
          inner_disc,
      "ngrid=6 order=3", "bulge = 0"},
     {{{1, 1}, 0.5 - pi / 32}, {{1, 2}, pi / 48}, {{3, 1}, 0.5 - pi / 32}, {{3, 2}, pi / 48}},
     8e-3},
    {"limited_lens",
     {"0, 0.5 - bulge, 0.5 + bulge, 1", square + "limited region 2 layer 2 bulge = 0 " + inner_disc,
      "", "bulge = 0"},
     {{{1, 1}, 0.5}, {{3, 1}, 0.5}}},
    {"top_layer_pinched",
     {"0, 0.5, 0.5 + max(0, x-0.5)", square + "region 2 " + right_half},
     {{{1, 1}, 0.25}, {{1, 2}, 0.25}, {{2, 2}, 0.125}}},
    {"pinched_over_an_inclusion",
     {"0, 0.5, 0.5, 1", square + "limited region 2 layer 1 surface 3 " + inner_square},
     {{{1, 1}, 0.42}, {{1, 2}, 0.08}, {{3, 1}, 0.5}}},
    {"pinched_over_an_inclusion_drawn_below",
     {"0, 0.5, 0.5, 1", square + "limited region 2 layer 1 " + inner_square},
     {{{1, 1}, 0.42}, {{1, 2}, 0.08}, {{3, 1}, 0.5}}},
    {"pinched_between_overlapping_inclusions",
     {"0, 0.5, 0.5, 0.5, 1", square + "limited region 2 layer 1 " + right_half +
                                 "limited region 3 layer 4 " + inner_square},
     {{{1, 1}, 0.25}, {{1, 2}, 0.25}, {{4, 1}, 0.42}, {{4, 3}, 0.08}}},
    {"inclusion_across_the_rim_of_a_pinch",
     {"0, 0.5, 0.5 + max(0, x-0.5), 1.5",
      square + "region 2 " + right_half + "limited region 3 layer 1 " + inner_square},
     {{{1, 1}, 0.21},
      {{1, 2}, 0.21},
      {{1, 3}, 0.08},
      {{2, 2}, 0.125},
      {{3, 1}, 0.5},
      {{3, 2}, 0.375}}},
    {"blister_drawn_on_one_surface",
     {"0, 0.5, 0.5 + bulge, 1",
      square + "limited region 2 bulge = 0.125 - 2*((x-0.5)^2 + (y-0.5)^2) surface 3 " + inner_disc,
      "", "bulge = 0"},
     {{{1, 1}, 0.5}, {{2, 1}, pi / 256}, {{3, 1}, 0.5 - pi / 256}},
     1e-2},
    {"two_layers_pinched", {"0, 0.5, 0.5, 0.5, 1", square}, {{{1, 1}, 0.5}, {{4, 1}, 0.5}}},
    // A chord and an arc between the same two joints, drawn the same way round.
    {"chord_and_arc_on_a_pinch",
     {"0, 0.5, 0.5, 1", square + chord_and_arcs},
     {{{1, 1}, 0.5 - arc_segment},
      {{1, 2}, arc_segment / 2},
      {{1, 3}, arc_segment / 2},
      {{3, 1}, 0.5 - arc_segment},
      {{3, 2}, arc_segment / 2},
      {{3, 3}, arc_segment / 2}},
     1e-2},
    // The top surface lacks the first region's edges, so its edges are numbered otherwise.
    {"aligned_over_a_limited_region",
     {"0, 0.5, 0.51 + 2*(x-0.5)^2",
      "limited region 1 layer 1 start(0,0) line to (0.5,0) to (0.5,1) to (0,1) to close "
      "region 2 " +
          right_half,
      "align_mesh"},
     {{{1, 1}, 0.25}, {{1, 2}, 0.25}, {{2, 2}, 0.005 + 0.25 / 3}},
     1e-2},
    {"chord_and_arc_aligned",
     {"0, 1", square + chord_and_arcs, "align_mesh"},
     {{{1, 1}, 1 - 2 * arc_segment}, {{1, 2}, arc_segment}, {{1, 3}, arc_segment}},
     1e-2},
    // The dip comes close to the ramp's foot near the end of the outline x = 0.5, which both lower
    // surfaces share; the gap refines the middle surface there, and the last piece of that edge
    // is split on it alone.
    {"dip_over_the_end_of_a_shared_edge",
     {dip_towards_a_ramp(0.85, 0.008), square + "region 2 " + left_half},
     {{{1, 1}, 0.125},
      {{2, 1}, half_under_dip(0.85, 0.008) - 0.125},
      {{2, 2}, half_under_dip(0.85, 0.008)}},
     1e-2},
    {"wider_dip_over_the_end_of_a_shared_edge",
     {dip_towards_a_ramp(0.88, 0.01), square + "region 2 " + left_half},
     {{{1, 1}, 0.125},
      {{2, 1}, half_under_dip(0.88, 0.01) - 0.125},
      {{2, 2}, half_under_dip(0.88, 0.01)}},
     1e-2},
    {"tiny_and_far",
     {"5e-5, 5.1e-5", "region 1 start(1e-6,0) arc(center=0,0) angle=360"},
     {{{1, 1}, pi * 1e-18}},
     1e-3},
    // Two corners 5e-3 apart, within a fuzz of 1e-2 but not merged: each wall stands on the joints
    // of its own outline, though the other outline's corner also lies within the fuzz of them.
    {"corners_within_the_fuzz",
     {"0, 0.5",
      square + "region 2 start(0.5,0.5) line to (0.2,0.3) to (0.2,0.7) to close\n" +
          "region 3 start(0.503,0.504) line to (0.8,0.7) to (0.8,0.3) to close\n",
      "fuzzdist=1e-2 mergedist=1e-8"},
     {{{1, 1}, 0.5 - 0.03 - 0.0297}, {{1, 2}, 0.03}, {{1, 3}, 0.0297}}},
    {"corner_of_a_hole_within_the_fuzz",
     {"0, 0.5",
      square + "region 2 start(0.5,0.5) line to (0.2,0.3) to (0.2,0.7) to close\n" +
          "exclude start(0.503,0.504) line to (0.8,0.7) to (0.8,0.3) to close\n",
      "fuzzdist=1e-2 mergedist=1e-8"},
     {{{1, 1}, 0.5 - 0.03 - 0.0297}, {{1, 2}, 0.03}}},
};

class Bricks : public testing::TestWithParam<brick_case> {};

// Checks three things on one mesh: the volume summed over the cells of each brick, the agreement
// of each boundary side with the face it names, and the bricks listed at each joint.
TEST_P(Bricks, HaveTheirVolumesAndAreBoundedByFacesThatNameThem) {
    const meshed job{GetParam().script};
    job.expect_sound();
    const domain& solid = job.solid();
    compmesh& mesh = job.mesh();

    std::map<layer_and_region, double> volumes;
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        // A cell refers to a brick, not to a region as drawn. The brick's layer and base give the
        // pair used as key in the table, so one region that passes through two layers is counted
        // as two bricks.
        const regionrec& brick = solid.regionlist[mesh.CELLREG[cell]];
        volumes[{brick.layer, brick.base}] += mesh.cell_area(cell);
    }
    // This has to come before the loop, where volumes[place] adds a zero entry for a brick that
    // has no cells. Compared first, the sizes also reveal a brick that has cells but is not
    // expected.
    EXPECT_EQ(volumes.size(), GetParam().volumes.size());
    for (const auto& [place, volume] : GetParam().volumes)
        EXPECT_NEAR(volumes[place], volume, GetParam().tolerance * volume)
            << "layer " << place.first << ", region " << place.second;

    // Sets, so that a face with many bad sides is reported once.
    std::set<int> misnamed, missed;
    job.for_each_boundary_side([&](int cell, int side, const std::vector<point3>& corners) {
        const facerec& face = solid.facelist[mesh.BDID(cell, side)];
        // The cell behind the side must belong to one of the bricks that the face says it bounds.
        if (std::ranges::count(face.regions, mesh.CELLREG[cell]) == 0) misnamed.insert(face.number);
        // A face is the zero set of its function, so the function's value at a corner tells
        // whether the corner lies on it. The allowance is taken from the solid's own fuzz, since
        // the cases range in size from about 1e-6 to 2.
        evaluator& ev = job.root().evaluator_for(eval_role::assembly);
        for (const point3 p : corners)
            if (std::abs(treeval::eval_at_xyz(ev, face.function, p)) > 10 * solid.bounds.fuzz)
                missed.insert(face.number);
    });
    EXPECT_THAT(misnamed, IsEmpty());
    EXPECT_THAT(missed, IsEmpty());

    // A joint lists only bricks of the layers next to its surfaces.
    std::set<std::pair<int, int>> strangers;
    for (const jointrec& joint : solid.jointlist)
        for (const int brick : joint.regions) {
            // Layer n lies between surfaces n and n+1. A joint on surface 3 alone may therefore
            // list bricks of layers 2 and 3, but not of layer 1.
            const int layer = solid.regionlist[brick].layer;
            if (!joint.surfaces.contains(layer) && !joint.surfaces.contains(layer + 1))
                strangers.insert({joint.number, brick});
        }
    EXPECT_THAT(strangers, IsEmpty()) << "(joint, brick)";
}

INSTANTIATE_TEST_SUITE_P(Extrusions, Bricks, testing::ValuesIn(brick_cases),
                         [](const auto& instance) { return instance.param.name; });

TEST(Extrusion, ConditionsReachTheirFacesAndNoOthers) {
    // Three conditions with different values and known areas: 1 on the whole bottom; 2 on the side
    // y = 0 within layer 2, which is 1 by 0.5 because nobc(u) ends it at the next corner; and 3 on
    // the inner square of the top, 0.16.
    const meshed job{{"0, 0.5, 1",
                      "surface 1 value(u)=1 region 1 start(0,0) layer 2 value(u)=2 line to (1,0) "
                      "nobc(u) line to (1,1) to (0,1) to close "
                      "limited region 2 surface 3 value(u)=3 " +
                          inner_square}};
    std::map<double, double> area_by_value;
    job.for_each_boundary_side([&](int cell, int side, const std::vector<point3>& p) {
        // The second argument is the number of the variable, here the only one, u. A result of
        // zero means that the face has no condition for it, and such sides are left out of the
        // sums.
        if (const int bc = job.solid().find_face_bc(job.mesh().BDID(cell, side), 1))
            area_by_value[job.root().formulas->boundary_conditions.records[bc].formula->value] +=
                norm(cross(p[1] - p[0], p[2] - p[0])) / 2;
    });
    const auto area = [](double value, double size) {
        return testing::Pair(value, testing::DoubleNear(size, 1e-10));
    };
    // The map is sorted by value, so the order here is fixed, and an additional value would fail
    // the match. The keys are compared exactly, the areas to 1e-10.
    EXPECT_THAT(area_by_value, testing::ElementsAre(area(1, 1), area(2, 0.5), area(3, 0.16)));
}

/// A void's floor or roof is one of the solid's boundaries however the regions beside it are drawn:
/// where a region drawn later covers the void, the void's own condition still holds there for a
/// variable that the covering region leaves without one; where both give one, the covering
/// region's holds, as on any face that two regions drawn on one surface share.
TEST(Extrusion, AVoidsConditionsHoldOnAllOfItsFloorAndRoofUnderCoveringRegions) {
    // Reaches 0.1 beyond inner_square on each side, so it covers the void's face completely;
    // left_half, used in one case instead, covers only the part with x below 0.5.
    const std::string cover = "start(0.2,0.2) line to (0.8,0.2) to (0.8,0.8) to (0.2,0.8) to close\n";
    struct void_case {
        const char* name;
        std::string surfaces, boundaries;
        double height;                ///< of the void's face looked at
        std::map<double, double> areas;  ///< by the value of the condition found there
    };
    const std::map<double, double> all_two{{2, 0.16}};
    // The expected areas add up to 0.16, the whole face of the void, so a part of it that had lost
    // its condition would show up as a missing area.
    const void_case cases[] = {
        {"RoofUnderALaterRegion", "0, 0.5, 1",
         square + "limited region 2 layer 1 void surface 2 value(u)=2 " + inner_square +
             "limited region 3 layer 2 " + cover,
         0.5, all_two},
        {"NaturalRoofUnderALaterRegion", "0, 0.5, 1",
         square + "limited region 2 layer 1 void surface 2 natural(u)=2 " + inner_square +
             "limited region 3 layer 2 " + cover,
         0.5, all_two},
        {"RoofGivenByBothRegions", "0, 0.5, 1",
         square + "limited region 2 layer 1 void surface 2 value(u)=2 " + inner_square +
             "limited region 3 layer 2 surface 2 value(u)=3 " + cover,
         0.5, {{3, 0.16}}},
        {"RoofGivenOnlyByTheCoveringRegion", "0, 0.5, 1",
         square + "limited region 2 layer 1 void " + inner_square +
             "limited region 3 layer 2 surface 2 value(u)=3 " + cover,
         0.5, {{3, 0.16}}},
        {"MiddleFloorOverALaterRegion", "0, 0.3, 0.7, 1",
         square + "limited region 2 layer 2 void surface 2 value(u)=2 " + inner_square +
             "limited region 3 layer 1 " + cover,
         0.3, all_two},
        {"MiddleRoofPartlyCovered", "0, 0.3, 0.7, 1",
         square + "limited region 2 layer 2 void surface 3 value(u)=2 " + inner_square +
             "limited region 3 layer 3 " + left_half,
         0.7, all_two},
        {"TopFloorOverALaterRegion", "0, 0.5, 1",
         square + "limited region 2 layer 2 void surface 2 value(u)=2 " + inner_square +
             "limited region 3 layer 1 " + cover,
         0.5, all_two},
    };
    for (const void_case& test : cases) {
        SCOPED_TRACE(test.name);
        const meshed job{{test.surfaces, test.boundaries}};
        job.expect_sound();
        std::map<double, double> areas;
        job.for_each_boundary_side([&](int cell, int side, const std::vector<point3>& p) {
            // The corners must lie at the given height and within inner_square, with 1e-9 allowed
            // for rounding.
            const auto on_face = [&](point3 q) {
                return std::abs(q.z - test.height) < 1e-9 && q.x > 0.3 - 1e-9 &&
                       q.x < 0.7 + 1e-9 && q.y > 0.3 - 1e-9 && q.y < 0.7 + 1e-9;
            };
            // All three corners are needed: a side on one of the void's walls can touch this face
            // along an edge, and would otherwise add its area.
            if (!std::ranges::all_of(p, on_face)) return;
            const int bc = job.solid().find_face_bc(job.mesh().BDID(cell, side), 1);
            // A side without a condition is counted under the key 0, which no case expects, so it
            // makes the number of entries differ below.
            areas[bc ? job.root().formulas->boundary_conditions.records[bc].formula->value : 0] +=
                norm(cross(p[1] - p[0], p[2] - p[0])) / 2;
        });
        EXPECT_EQ(areas.size(), test.areas.size()) << testing::PrintToString(areas);
        for (const auto& [value, area] : test.areas) EXPECT_NEAR(areas[value], area, 1e-10) << value;
    }
}

TEST(Extrusion, AContactOnEitherSideOfAPinchedLayerPartsItsNeighbours) {
    for (const std::string surface : {"surface 2", "surface 3"}) {
        SCOPED_TRACE(surface);
        // Surfaces 2 and 3 are both at 0.5, so layer 2 has no thickness and layers 1 and 3 meet
        // directly. A contact given on either surface has to separate them.
        const meshed job{
            {"0, 0.5, 0.5, 1", surface + " contact(u)=jump(u) " + square, "regrid=off"}};
        const auto at_corner = [](point3 p) { return distance(p, point3{0, 0, 0.5}) < 1e-9; };
        // One node at this corner would mean that the two layers are still joined; more than two,
        // that the empty layer had left nodes of its own.
        EXPECT_EQ(std::ranges::count_if(job.mesh().POS, at_corner), 2);
    }
}

TEST(Extrusion, PeriodicFacesPairEveryNodeAndCell) {
    const std::string off_centre = "region 2 start(0.3,0.2) arc(center=0.2,0.2) angle=360";
    // Each script comes with the translation that carries an image onto its node. It is a unit
    // vector along an axis, and the tests below rely on that to recognize the far face by a dot
    // product of 1.
    const std::pair<solid_script, point3> cases[] = {
        {{"0, 1", periodic_square + off_centre}, {1, 0, 0}},
        {{"0, 0.9 + 0.05*sin(2*pi*x), 1", periodic_square}, {1, 0, 0}},
        {{"0, 0.1, 1", square + off_centre, "", "", "periodic extrusion"}, {0, 0, 1}},
    };
    for (const auto& [script, period] : cases) {
        SCOPED_TRACE(script.text());
        const meshed job{script};
        job.expect_sound();
        const compmesh& mesh = job.mesh();
        int unpaired = 0, unlinked = 0;
        // Only nodes on the far face are examined. A missing image is zero and is tested first, so
        // that it is not used as an index; a present one must fall on the node, within 1e-6, once
        // moved by the period.
        for (int node = 1; node <= mesh.node_count(); ++node)
            if (std::abs(dot(mesh.POS[node], period) - 1) < 1e-9)
                unpaired += !mesh.image_of(node) ||
                            distance(mesh.POS[mesh.image_of(node)] + period, mesh.POS[node]) > 1e-6;
        job.for_each_boundary_side([&](int cell, int side, const std::vector<point3>& p) {
            // No corner goes beyond 1 along the period, so the sum reaches 3 only if all three are
            // on the far face. The entry for the neighbour must then be negative; zero or a plain
            // cell number counts as unlinked.
            if (dot(p[0] + p[1] + p[2], period) > 3 - 1e-9) unlinked += mesh.NABOR(cell, side) >= 0;
        });
        EXPECT_EQ(unpaired, 0);
        EXPECT_EQ(unlinked, 0);
    }
}

TEST(Extrusion, AlignedSurfacesRepeatThePlanOfTheFirst) {
    // The second bends so much that the first, though flat, must be refined for it.
    for (const char* height : {"0.1 + 0.5*x", "0.01 + 2*(x-0.5)^2", "x^2"}) {
        SCOPED_TRACE(height);
        // The height is passed as a definition so that one script serves for the three shapes.
        // With x^2 the second surface also comes down to the first along x = 0.
        const meshed job{{"0, height", square + "region 2 " + inner_disc,
                          "order=1 curvature=0 align_mesh", strformat("height = %s", height)}};
        job.expect_sound();
        // One set of (x,y) positions for each surface. Neighbouring sides share corners, and the
        // sets drop the repeats.
        std::set<std::pair<long, long>> plan[2];
        job.for_each_boundary_side([&](int cell, int side, const std::vector<point3>& corners) {
            // Sides on the walls are skipped. The level of a surface counts from 1, so this
            // two-surface solid fills exactly the two sets. Rounding after the scaling makes
            // positions equal when they fall in the same step of about 8e-7; x = 0.25, for
            // example, becomes 308642.
            const facerec& face = job.solid().facelist[job.mesh().BDID(cell, side)];
            for (const point3 p : corners)
                if (face.kind == face_kind::surface)
                    plan[face.level - 1].emplace(std::lround(p.x * 1234567),
                                                 std::lround(p.y * 1234567));
        });
        // Compared inside EXPECT_TRUE so that a failure prints the two node counts instead of both
        // sets in full.
        EXPECT_TRUE(plan[0] == plan[1]) << plan[0].size() << " nodes against " << plan[1].size();
    }
}

TEST(Extrusion, SpacingActsOnTheLayerOrSurfaceThatItIsGivenFor) {
    // Puts the clause between "region 1" and its path, meshes a box of two unit layers, and counts
    // the nodes within 0.01 of the height z. Each call is a complete run.
    const auto nodes_near = [](const std::string& clause, double z) {
        const meshed job{{"0, 1, 2", "region 1 " + clause + square.substr(8), "order=1"}};
        job.expect_sound();
        return std::ranges::count_if(job.mesh().POS,
                                     [&](point3 p) { return std::abs(p.z - z) < 0.01; });
    };
    for (const char* clause : {"layer 2 mesh_spacing=0.15", "surface 3 mesh_spacing=0.15"}) {
        SCOPED_TRACE(clause);
        // Both clauses concern the top at z = 2, as surface 3 itself or as the upper bound of
        // layer 2. At a spacing of 0.15 a unit side takes about 6.7 steps, so a regular grid would
        // have nearly 60 nodes there. The bottom must stay coarser.
        EXPECT_GT(nodes_near(clause, 2), 50);
        EXPECT_LT(nodes_near(clause, 0), 30);
    }
}

TEST(Extrusion, AReviewPausesAtEveryStepAndStillMeshes) {
    script_run job{solid_script{"0, 1", square}.text()};
    // The reply has to be in place before the run goes on, since the review asks for an answer at
    // its pauses.
    job.ui.reply = answer::yes;
    // The flag is set after the run has reached gridgen and before the second run_until does the
    // meshing, which is why this test does not use meshed.
    job.run_until(run_state::gridgen).domain_review = true;
    EXPECT_EQ(mesh_fault(*job.run_until(run_state::analyze).mesh), "");
    for (const char* step :
         {"Surface 1 Domain", "Layer 1 Domain", "Surface 2 Mesh", "Bounding Shell"})
        EXPECT_THAT(job.ui.messages, Contains(HasSubstr(step)));
}

TEST(Extrusion, ASurfaceLeftUnmeshedStopsTheRunEvenWhenTheUserGoesOn) {
    // The outline of region 1 is closed only by the edges of region 2.
    script_run job{solid_script{"0, 1",
                                "region 1 start(0,1) line to (0,0) to (1,0) to (1,1)\n"
                                "region 2 start(0,0) line to (0,1) to (-1,1) to (-1,-1) to (2,-1) "
                                "to (2,1) to (1,1) to (1,0) to close"}
                       .text()};
    // The user chooses to continue, yet the run must still end with a failure.
    job.ui.reply = answer::yes;
    // The messages are read after this call, the only one here that drives the run. Exactly one
    // message is then expected, so the broken outline may not be reported again.
    EXPECT_THAT(job.failure(), HasSubstr("could not be built"));
    EXPECT_THAT(job.ui.messages, testing::ElementsAre(HasSubstr("Region 1 Boundary is broken")));
}

/// A region whose straight side ends where an arc leaves it, so that no corner is moved onto the
/// outline beside it.
const std::string lens_in_a_corner =
    "region 2 start(0.2,0.2) line to (0.8,0.5) arc(radius=0.5) to close\n";
/// A triangle whose side leaves that corner 4e-6 off the region's side at its far end.
const std::string beside_the_lens = "start(0.2,0.2) line to (0.8,0.500004) to (0.8,0.9) to close\n";
/// The same triangle 4e-5 off there.
const std::string wider_beside_the_lens =
    "start(0.2,0.2) line to (0.8,0.50004) to (0.8,0.9) to close\n";

TEST(Extrusion, ImpossibleSolidsStopBeforeTheSolverWithTheReason) {
    // Each script is paired with a part of the message it must produce. With 1 - 2*x the lid meets
    // the floor at x = 0.5 and is at -1 by x = 1. With k = 2 on the right half, the lid jumps from
    // 1 to 2 at x = 0.5. A disc limited to layer 2 leaves the bottom surface without its edge, so
    // neither alignment nor a vertical period can match the plans. With 1 + x the walls to be
    // paired have heights 1 and 2.
    const std::pair<solid_script, const char*> cases[] = {
        {{"0, 1 - 2*x", square}, "Surfaces 1&2 are crossed at (1,0)"},
        {{"0, 0.2 - sin(pi*x)*sin(pi*y)", square}, "Surfaces 1&2 are crossed"},
        {{"0, k", square + "region 2 k=2 " + right_half}, "Surface 2 is discontinuous"},
        {{"0, 0.5, 1", square + "limited region 2 layer 2 " + inner_disc, "align_mesh"},
         "Can't Align Edge"},
        {{"0, 0.5, 1", square + "limited region 2 layer 2 " + inner_disc, "", "",
          "periodic extrusion"},
         "different numbers of faces"},
        {{"0, 1", periodic_square, "", "", "periodic extrusion"}, "Multiple Periodic Images"},
        {{"0, 1 + x", periodic_square}, "Periodic"},
        // A side leaves the corner of a region at 1e-6 radians, 7.2e-7 from its side at the far
        // end, as a second region's and as a hole's: each lid was sampled for minutes.
        {{"0, 0.5", square + lens_in_a_corner + "region 3 " + beside_the_lens},
         "Degrees at (0.2,0.2)!\nThey lie within 7.2e-07 of each other"},
        {{"0, 0.5", square + lens_in_a_corner + "exclude " + beside_the_lens},
         "Degrees at (0.2,0.2)!\nThey lie within 7.2e-07 of each other"},
        // The same lens ten times wider, farther apart than the fuzz: its lids closed, and the
        // layer beside it ran on for minutes with no message.
        {{"0, 0.5", square + lens_in_a_corner + "region 3 " + wider_beside_the_lens},
         "Degrees at (0.2,0.2)!\nThey lie within 7.2e-06 of each other"},
        {{"0, 0.5", square + lens_in_a_corner + "exclude " + wider_beside_the_lens},
         "Degrees at (0.2,0.2)!\nThey lie within 7.2e-06 of each other"},
    };
    for (const auto& [script, reason] : cases) {
        SCOPED_TRACE(reason);
        script_run job{script.text()};
        // A run can stop in two ways. The text of a runtime_error is added to the messages, so
        // that one search below serves for both; a stopcode is dropped, and its reason must
        // already be among them.
        try {
            job.run_until(run_state::analyze);
        } catch (const std::runtime_error& error) {
            job.ui.messages.push_back(error.what());
        } catch (const stopcode&) {
        }
        // The message alone is not enough: the run must also have stopped short of the analyze
        // state.
        EXPECT_NE(job.state(), run_state::analyze);
        EXPECT_THAT(job.ui.messages, Contains(HasSubstr(reason)));
    }
}

}  // namespace
