// The refusals of the solid front that keep its cells sound, each on a small front built by hand.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/nodefront3.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"
#include "support/box_surface.h"
#include "support/front_probe.h"
#include "support/front_shells.h"
#include "support/script_run.h"

namespace {

/// The node of a prepared probe at `at`, set to step `step` straight up; 0 where there is no node
/// there, or where it would step another way.
int upward_node(front_probe& probe, point3 at, double step) {
    probe.prepare();
    const int node = probe.node_at(at);
    if (node <= 0 || distance(probe.direction(node), {0, 0, 1}) >= 1e-12) return 0;
    probe.set_step(node, step);
    return node;
}

const char* const box_script = front_fixture::script;
using fixture = front_fixture;

struct hit_case {
    const char* name;
    std::vector<double> heights;  ///< of the facing voids' floors, in steps, in loading order
    double reached;               ///< in steps; 0 when the advance is refused
};

void PrintTo(const hit_case& c, std::ostream* out) { *out << c.name; }

class NearestHit : public testing::TestWithParam<hit_case> {};

TEST_P(NearestHit, StopsShortOfTheNearestFaceAheadWhateverTheirOrder) {
    // A node in the middle of a box's floor steps straight up toward small voids above it.
    const hit_case& c = GetParam();
    fixture f;
    constexpr double step = 0.2, width = 0.04;
    f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
    for (const double h : c.heights)
        f.load(box_surface(f.run, {0.5 - width / 2, 0.5 - width / 3, h * step},
                           {0.5 + width / 2, 0.5 + 2 * width / 3, h * step + width}, 1, width),
               true);
    f.front->bifurcate(false);
    front_probe probe{f.run, *f.front};
    const int node = upward_node(probe, {0.5, 0.5, 0}, step);
    ASSERT_GT(node, 0);
    const int cells_before = f.target.cell_count();
    const int advanced = probe.advance(node);
    EXPECT_EQ(probe.hit_distances().size(), 2 * std::ssize(c.heights));  // two cells a floor
    EXPECT_EQ(advanced, c.reached > 0);
    if (c.reached > 0) {
        EXPECT_NEAR(probe.work().POS[node].z, c.reached * step, 1e-12);
        EXPECT_GT(f.target.cell_count(), cells_before);
    } else {
        EXPECT_EQ(f.target.cell_count(), cells_before);
    }
}

const hit_case hit_cases[] = {
    // Both voids are filed in one cube, where the one loaded first is listed first.
    {"nearer_first", {1.4, 1.9}, 0.7},
    {"nearer_last", {1.9, 1.4}, 0.7},
    {"beyond_two_steps", {2.1}, 1},
    {"within_the_blocking_limit", {0.9, 1.5}, 0},
};
INSTANTIATE_TEST_SUITE_P(Front, NearestHit, testing::ValuesIn(hit_cases),
                         [](const auto& info) { return std::string{info.param.name}; });

TEST(Front, TheSizeAtAPointIsTheLeastConeOfTheBoundingNodesThatItsCubeLists) {
    // A box holding a small, finely meshed void. A cube lists the nodes inside it and those whose
    // cone at its centre is below the largest size; a point takes the least cone of those, also
    // where a node left out would give less, and a point outside the grid takes the nearest cube.
    // Without growth every cone is its node's size, and the field is the smallest size anywhere.
    for (const double growth : {1.0, 0.0}) {
        SCOPED_TRACE(growth);
        ::domain shape;
        shape.basesize = 0.3;
        fixture f{&shape};
        f.run.settings.grow3 = growth;
        f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
        f.load(box_surface(f.run, {0.3, 0.3, 0.3}, {0.4, 0.4, 0.4}, 1, 0.02), true);
        f.front->bifurcate(false);
        front_probe probe{f.run, *f.front};
        probe.prepare();
        const boxarray& grid = probe.border_grid();
        ASSERT_FALSE(grid.empty());
        ASSERT_EQ(probe.largest_size(), 0.3);
        const auto sources = probe.bounding();
        const auto cone = [&](point3 x, const std::pair<point3, double>& node) {
            return distance(x, node.first) * growth + node.second;
        };
        std::mt19937 random{11};
        std::uniform_real_distribution<double> coordinate{-0.2, 1.2};
        int left_out = 0;
        for (int sample = 0; sample < 2000; ++sample) {
            const point3 x{coordinate(random), coordinate(random), coordinate(random)};
            const point3 centre = grid.centre(grid.box_index(x));
            const dbox3 cube = dbox3{centre, centre}.widened(grid.delta() / 2);
            double listed = 0.3, every = 0.3;
            for (const auto& node : sources) {
                every = std::min(every, cone(x, node));
                if (cube.contains(node.first) || cone(centre, node) < 0.3)
                    listed = std::min(listed, cone(x, node));
            }
            EXPECT_DOUBLE_EQ(probe.size_at(x), listed) << x.x << ' ' << x.y << ' ' << x.z;
            if (growth == 0) {
                EXPECT_EQ(probe.size_at(x), 0.02);
            }
            left_out += listed > every;
        }
        // The sample has points where a node left out would lower the size.
        if (growth > 0) {
            EXPECT_GT(left_out, 10);
        }
    }
}

TEST(Front, AStepIsTheMeanOfTheSizesAtItsTwoEnds) {
    // Straight up from the middle of a box's floor the size is that node's cone, s + g t, so the
    // step t = sqrt(s (s + g t)) is s (g + sqrt(g^2 + 4)) / 2; in a uniform field it is s itself.
    for (const double growth : {0.0, 2.0}) {
        SCOPED_TRACE(growth);
        fixture f;
        f.run.settings.grow3 = growth;
        f.load_unit_box(2, 0.1);
        front_probe probe{f.run, *f.front};
        probe.prepare();
        const double step = probe.step_from({0.5, 0.5, 0}, {0, 0, 1}, 0.1);
        const double exact = 0.1 * (growth + std::sqrt(growth * growth + 4)) / 2;
        if (growth == 0)
            EXPECT_EQ(step, 0.1);
        else
            EXPECT_NEAR(step, exact, 0.05 * exact);
    }
}

struct void_case {
    const char* name;
    point3 low, high;  ///< of a void in the unit box
    int divisions;
    double size;
    point3 node;  ///< the node that advances
    double step;
    bool advances;
};

void PrintTo(const void_case& c, std::ostream* out) { *out << c.name; }

class AdvanceBesideAVoid : public testing::TestWithParam<void_case> {};

TEST_P(AdvanceBesideAVoid, IsRefusedWhereItWouldCutIntoTheVoidOrFindTooLittleRoom) {
    // No face of the void is hit by the step, so only the test named by each case can refuse.
    const void_case& c = GetParam();
    fixture f;
    f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
    f.load(box_surface(f.run, c.low, c.high, c.divisions, c.size), true);
    f.front->bifurcate(false);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    ASSERT_EQ(f.run.settings.excluderange, 0.5);
    const int node = probe.node_at(c.node);
    ASSERT_GT(node, 0);
    probe.set_step(node, c.step);
    EXPECT_EQ(probe.advance(node), c.advances ? 1 : 0);
    EXPECT_TRUE(probe.hit_distances().empty());
}

// The floor's middle node steps up by 0.2. A thin void across the box, 0.2 off the step's line,
// passes through the new cells' side faces at the height of 0.05 with its ends outside them, so
// only its edges tell; at 0.3 it lies above them. A thin void whose wall stands parallel to the
// step, 0.06 from its end, is nearer than the exclusion range of half a step; 0.12 is not. On a
// cubic void, seven eighths of the sphere around a corner node are unmeshed, three quarters around
// an edge node, half around a face node: only the last may advance.
const void_case void_cases[] = {
    {"edges_cross_the_new_faces",
     {0.05, 0.69, 0.05},
     {0.95, 0.71, 0.07},
     1,
     0.5,
     {0.5, 0.5, 0},
     0.2,
     false},
    {"above_the_new_cells",
     {0.05, 0.69, 0.3},
     {0.95, 0.71, 0.32},
     1,
     0.5,
     {0.5, 0.5, 0},
     0.2,
     true},
    {"end_too_near_a_wall", {0.56, 0.4, 0.19}, {0.58, 0.6, 0.4}, 1, 0.5, {0.5, 0.5, 0}, 0.2, false},
    {"end_clear_of_a_wall", {0.62, 0.4, 0.19}, {0.64, 0.6, 0.4}, 1, 0.5, {0.5, 0.5, 0}, 0.2, true},
    {"corner_of_a_void", {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, 2, 0.1, {0.4, 0.4, 0.4}, 0.05, false},
    {"edge_of_a_void", {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, 2, 0.1, {0.5, 0.4, 0.4}, 0.05, false},
    {"face_of_a_void", {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, 2, 0.1, {0.5, 0.5, 0.4}, 0.05, true},
};
INSTANTIATE_TEST_SUITE_P(Front, AdvanceBesideAVoid, testing::ValuesIn(void_cases),
                         [](const auto& info) { return std::string{info.param.name}; });

TEST(Front, AnAdvanceLooksForFacesAheadOnlyAsFarAsAHitWouldShortenIt) {
    // A node steps 0.2 straight up from a box's floor toward a small void. A face ahead counts
    // only within two steps; the ray is followed no farther, where along a thin strip it met
    // thousands of small cells that counted for nothing. A void 2.8 steps up is not looked at,
    // and the node takes its whole step; one 1.6 steps up still shortens it to half the way.
    struct far_case {
        double height;  ///< of the void's floor, in steps
        double reached;
        std::size_t hits;
    };
    for (const far_case c : {far_case{2.8, 1, 0}, far_case{1.6, 0.8, 2}}) {
        SCOPED_TRACE(c.height);
        fixture f;
        constexpr double step = 0.2, width = 0.01;
        f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
        f.load(
            box_surface(f.run, {0.5 - width / 2, 0.5 - width / 3, c.height * step},
                        {0.5 + width / 2, 0.5 + 2 * width / 3, c.height * step + width}, 1, width),
            true);
        f.front->bifurcate(false);
        front_probe probe{f.run, *f.front};
        const int node = upward_node(probe, {0.5, 0.5, 0}, step);
        ASSERT_GT(node, 0);
        EXPECT_EQ(probe.advance(node), 1);
        EXPECT_EQ(probe.hit_distances().size(), c.hits);
        EXPECT_NEAR(probe.work().POS[node].z, c.reached * step, 1e-12);
    }
}

TEST(Front, AnAdvanceFromFacesFarNarrowerThanTheStepAsksOnlyAsMuchHeightOfItsCells) {
    // A slab 4e-5 thin inside the box, as the end of a thin strip stands, its top face in needles
    // 0.2 long. From the middle of that face a step of 0.05 straight up makes cells of a hundredth
    // of the least volume the step asks, however high they stand: refused, as the front refused
    // nearly every advance at such ends. Weighed by each face's area against a regular face's on
    // the step, the same step stands high enough and advances.
    for (const bool weighed : {false, true}) {
        SCOPED_TRACE(weighed);
        fixture f;
        f.front->weigh_needles(weighed);
        f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
        f.load(box_surface(f.run, {0.3, 0.5, 0.3}, {0.7, 0.50004, 0.7}, 2, 0.2), true);
        f.front->bifurcate(false);
        front_probe probe{f.run, *f.front};
        const int node = upward_node(probe, {0.5, 0.50002, 0.7}, 0.05);
        ASSERT_GT(node, 0);
        const int cells_before = f.target.cell_count();
        EXPECT_EQ(probe.advance(node), weighed ? 1 : 0);
        EXPECT_TRUE(probe.hit_distances().empty());
        EXPECT_EQ(f.target.cell_count() > cells_before, weighed);
        if (weighed) {
            EXPECT_NEAR(probe.work().POS[node].z, 0.75, 1e-12);
        }
    }
}

TEST(Front, TheLinkCheckSeesEveryFrontNodeInsideAWideCell) {
    // A finely divided box inside one target cell many cubes wide: every front node lies inside
    // it, also those far from its middle, and each is reported once.
    fixture f;
    f.load_unit_box(8, 0.125);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    int live = 0;
    for (int node = 1; node <= probe.work().node_count(); ++node)
        live += probe.work().node_active(node);
    ASSERT_GT(live, 300);
    std::array<int, 4> corners{};
    const std::array<point3, 4> at{point3{-1, -1, -1}, {5, -1, -1}, {-1, 5, -1}, {-1, -1, 5}};
    for (int k = 0; k < 4; ++k) corners[k] = f.target.new_node(at[k]);
    f.target.new_cell({corners[0], corners[1], corners[2], corners[3]}, 1);
    EXPECT_EQ(probe.link_check(1), live);
    EXPECT_EQ(probe.link_check(1), live);
}

/// A flat hexagon round a middle node, in the plane z = `height` of the unit box.
std::unique_ptr<compmesh> hexagon(pdedat& run, double height, double radius, double size) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    const auto add = [&](point3 p) {
        const int node = mesh->new_node(p);
        mesh->set_node_kind(node, node_kind::face, 1);
        mesh->SCALE[node] = size;
        return node;
    };
    const int middle = add({0.5, 0.5, height});
    for (int k = 0; k < 6; ++k)
        add({0.5 + radius * std::cos(k * std::numbers::pi / 3),
             0.5 + radius * std::sin(k * std::numbers::pi / 3), height});
    for (int k = 0; k < 6; ++k) mesh->new_cell({middle, 2 + k, 2 + (k + 1) % 6}, 1);
    return mesh;
}

/// Empty when the target's cells are positive, fill `volume`, and no face is in more than two.
std::string filled_fault(const compmesh& target, double volume) {
    double total = 0;
    std::map<std::array<int, 3>, int> faces;
    for (int cell = 1; cell <= target.cell_count(); ++cell) {
        if (!target.cell_active(cell)) continue;
        const double v = compmesh3::cell_volume(target, cell);
        if (!(v > 0)) return strformat("cell %d has volume %g", cell, v);
        total += v;
        for (int side = 1; side <= 4; ++side) {
            auto nodes = target.face_vertices(cell, side);
            std::ranges::sort(nodes);
            if (++faces[nodes] > 2) return strformat("cell %d shares a face twice", cell);
        }
    }
    if (std::abs(total - volume) > 1e-12) return strformat("volume %.15g", total);
    return "";
}

TEST(Front, ATacoWhoseApexesStandForOneTargetNodeIsNotClosed) {
    // A crack across the box: a hexagon with a triangle on each side. Its middle has a working
    // node on each side, and the two triangles on each rim edge fold onto each other with those
    // as apexes: the cell on them would be flat.
    fixture f;
    f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
    auto crack = hexagon(f.run, 0.5, 0.25, 0.25);
    f.front->activate_face(*crack, 0, 20, false);
    f.front->activate_face(*crack, 0, 20, true);
    f.faces.push_back(std::move(crack));
    f.front->bifurcate(false);
    const pad_line cells{f.run.pad(), "Total Cells ", 0};
    ASSERT_TRUE(f.front->growfront3(1, 1, cells));
    EXPECT_FALSE(f.front->left_open());
    EXPECT_THAT(f.job.ui.messages, testing::IsEmpty());
    EXPECT_EQ(filled_fault(f.target, 1), "");
}

TEST(Front, LinkUpTakesTheOpenTacoOfLeastAngleHoweverTacosClosedOrTurnedBefore) {
    // Link-up takes the open taco of least angle, the first in cell and side order of equal ones.
    // Tacos open, close and turn as closures change the cells beside them; a few distinct angles
    // make ties and tacos reopened at an angle they had before.
    probed_unit_box f;
    front_probe& probe = f.probe;
    const int cells = probe.work().cell_count();
    for (int cell = 1; cell <= cells; ++cell)
        for (int side = 1; side <= 3; ++side) probe.set_taco(cell, side, 0, false);
    std::map<std::pair<int, int>, double> open;
    const auto expected = [&] {
        std::pair<int, int> best{0, 0};
        double least = 1e300;
        for (const auto& [taco, angle] : open)
            if (angle < least) std::tie(least, best) = std::pair{angle, taco};
        return best;
    };
    ASSERT_EQ(probe.smallest_taco(), std::pair(0, 0));
    std::mt19937 engine{11};
    std::uniform_int_distribution<int> any_cell{1, cells}, any_side{1, 3}, any_angle{0, 5};
    std::bernoulli_distribution opens{0.6};
    for (int step = 1; step <= 3000; ++step) {
        const int cell = any_cell(engine), side = any_side(engine);
        const double angle = 0.25 * any_angle(engine);
        const bool opened = opens(engine);
        probe.set_taco(cell, side, angle, opened);
        if (opened)
            open[{cell, side}] = angle;
        else
            open.erase({cell, side});
        const std::pair<int, int> next = expected();
        ASSERT_EQ(probe.smallest_taco(), next) << "step " << step;
        // Now and then the taco taken is refused, as link-up refuses one.
        if (step % 5 == 0 && next.first != 0) {
            probe.set_taco(next.first, next.second, open[next], false);
            open.erase(next);
            ASSERT_EQ(probe.smallest_taco(), expected()) << "step " << step;
        }
    }
}

TEST(Front, LinkUpAdvancesThePendingNodeOfLeastSizeTimesSolidAngleHoweverNodesWereSetBefore) {
    // Of the pending nodes, link-up advances the one of least size × solid angle, the lowest
    // numbered of equal ones. Nodes are pended again at their old key or a new one, and cleared,
    // as advances around them do; a few distinct angles make ties.
    probed_unit_box f;
    front_probe& probe = f.probe;
    const int nodes = probe.work().node_count();
    for (int node = 1; node <= nodes; ++node) probe.set_pending(node, 0, false);
    std::map<int, double> pending;
    const auto expected = [&] {
        std::pair<double, int> best{1e300, 0};
        for (const auto& [node, angle] : pending)
            best = std::min(best, {probe.size_of(node) * angle, node});
        return best.second;
    };
    ASSERT_EQ(probe.next_advance(), 0);
    std::mt19937 engine{13};
    std::uniform_int_distribution<int> any_node{1, nodes}, any_angle{0, 4};
    std::bernoulli_distribution pends{0.6};
    for (int step = 1; step <= 3000; ++step) {
        const int node = any_node(engine);
        const double angle = 0.125 * any_angle(engine);
        const bool pended = pends(engine);
        probe.set_pending(node, angle, pended);
        if (pended)
            pending[node] = angle;
        else
            pending.erase(node);
        ASSERT_EQ(probe.next_advance(), expected()) << "step " << step;
        // Now and then the node taken is advanced or refused, and goes off the list.
        if (const int next = expected(); step % 4 == 0 && next != 0) {
            probe.set_pending(next, pending[next], false);
            pending.erase(next);
            ASSERT_EQ(probe.next_advance(), expected()) << "step " << step;
        }
    }
}

/// Two pyramids on the square of corners (±0.5, 0) and (0, ±0.5) in the plane z = 0, with apexes
/// (0, 0, ±1), turned inwards.
std::unique_ptr<compmesh> double_pyramid(pdedat& run, double size) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    for (const point3 p :
         {point3{0, 0, 1}, {0, 0, -1}, {0.5, 0, 0}, {0, 0.5, 0}, {-0.5, 0, 0}, {0, -0.5, 0}}) {
        const int node = mesh->new_node(p);
        mesh->set_node_kind(node, node_kind::face, 1);
        mesh->SCALE[node] = size;
    }
    for (int k = 0; k < 4; ++k) {
        const int e = 3 + k, next = 3 + (k + 1) % 4;
        mesh->new_cell({1, next, e}, 1);
        mesh->new_cell({2, e, next}, 1);
    }
    return mesh;
}

TEST(Front, ALongClosingEdgeThatAnotherSheetHoldsIsNotSplit) {
    // A double pyramid with its apexes on two faces, and inside it a thin void whose edge runs
    // from apex to apex; the void's sheet has a node of its own at each apex. Closing the taco
    // on one equator edge makes the axis an edge, long for the sizes. Halving it would split the
    // cell on it and leave the void's triangles on the axis with a node in their side.
    fixture f;
    constexpr double size = 0.3;
    f.load(double_pyramid(f.run, size), false);
    const compmesh& loaded = *f.faces.back();
    const int top = loaded.solid_nodes[1], bottom = loaded.solid_nodes[2];
    f.target.set_node_kind(bottom, node_kind::face, 20);
    const auto slant = [](double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        return point3{0.2 * std::cos(t), 0.2 * std::sin(t), 0};
    };
    auto blade = tetrahedron(f.run, {point3{0, 0, 1}, {0, 0, -1}, slant(215), slant(235)}, size);
    blade->solid_nodes.grow_to(4);
    blade->solid_nodes[1] = top;
    blade->solid_nodes[2] = bottom;
    f.load(std::move(blade), true);

    front_probe probe{f.run, *f.front};
    probe.link_apart();
    probe.prepare();
    const int a = probe.node_at({0, 0, 1}), b = probe.node_at({0, 0, -1});
    const int e1 = probe.node_at({0, 0.5, 0}), e2 = probe.node_at({0.5, 0, 0});
    ASSERT_EQ(probe.target_of(a), top);
    ASSERT_EQ(probe.target_of(b), bottom);
    const int nodes_before = f.target.node_count();
    EXPECT_EQ(probe.link_taco(a, e1, e2, b), 1);
    EXPECT_EQ(f.target.node_count(), nodes_before);
    ASSERT_EQ(f.target.cell_count(), 1);
    const std::array made{f.target.NODIX(1, 1), f.target.NODIX(1, 2), f.target.NODIX(1, 3),
                          f.target.NODIX(1, 4)};
    EXPECT_THAT(
        made, testing::UnorderedElementsAre(top, bottom, probe.target_of(e1), probe.target_of(e2)));
}

bool shows(const displaypad& pad, const std::string& label) {
    for (int line = 1; line <= pad.lines_used(); ++line)
        if (pad.label(line) == label) return true;
    return false;
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// A closed shell over the triangle of corners (1, 0, 0) and (−0.5, ±√3/2, 0): a pyramid of
/// height `rise` on top, whose three faces take id 2, and one of depth 1 below, id 1; turned
/// inwards.
std::unique_ptr<compmesh> capped_pyramid(pdedat& run, double rise, double size) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    const double half = std::sqrt(3.0) / 2;
    for (const point3 p :
         {point3{0, 0, rise}, {0, 0, -1}, {1, 0, 0}, {-0.5, half, 0}, {-0.5, -half, 0}}) {
        const int node = mesh->new_node(p);
        mesh->set_node_kind(node, node_kind::face, 1);
        mesh->SCALE[node] = size;
    }
    for (int k = 0; k < 3; ++k) {
        const int e = 3 + k, next = 3 + (k + 1) % 3;
        mesh->new_cell({1, next, e}, 2);
        mesh->new_cell({2, e, next}, 1);
    }
    return mesh;
}

/// The top pyramid of `capped_pyramid` with its apex `rise` high, as the only face of a front, a
/// probe prepared on it, and the nodes of the taco at a side of it, from the apex to a corner of
/// the triangle: that corner, the apex, the next corner and the last.
struct probed_pyramid : front_fixture {
    front_probe probe{run, *front};
    std::array<int, 4> taco{};
    explicit probed_pyramid(double rise) {
        load(capped_pyramid(run, rise, 0.5), false);
        probe.prepare();
        const double half = std::sqrt(3.0) / 2;
        taco = {probe.node_at({1, 0, 0}), probe.node_at({0, 0, rise}),
                probe.node_at({-0.5, half, 0}), probe.node_at({-0.5, -half, 0})};
    }
};

TEST(Front, ATacoIsNotClosedWhereItsCellWouldLieFlatOnOneSurface) {
    // The taco at a side of the top pyramid, closed, takes the cell under all three of its faces.
    // Where they are nearly flat, they are one smooth surface, and a cell with faces on it would
    // cut under it; a pointed top is three walls that share an id, and the cell is its corner.
    struct {
        double rise;
        bool closed;
    } const cases[] = {{0.05, false}, {0.1, false}, {1.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rise);
        probed_pyramid f{c.rise};
        front_probe& probe = f.probe;
        const auto [a, e1, e2, b] = f.taco;
        ASSERT_EQ(probe.link_taco(a, e1, e2, b), c.closed ? 1 : 0);
        EXPECT_EQ(f.target.cell_count(), c.closed ? 1 : 0);
    }
}

TEST(Front, ATacoFoldedOutwardIsNotClosedWhateverAngleItWasGiven) {
    // The same taco, at a side of the top pyramid, from the apex to a corner of the triangle.
    // Pointed up, the two faces fold inward and their cell is positive. Dented in below the
    // triangle, they fold outward, and their cell would be inverted. A taco's angle is measured
    // when its faces change; a closure beside it could link it to another face without measuring
    // it again, so the angle it was taken at could be that of a fold long gone: two FEATURE lines
    // a hair apart were so left with one inverted cell among cells that closed the front.
    // Whatever its angle says, the cell must be positive.
    struct {
        double rise;
        bool closed;
    } const cases[] = {{1.0, true}, {-0.5, false}, {-0.05, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rise);
        probed_pyramid f{c.rise};
        front_probe& probe = f.probe;
        const auto [a, e1, e2, b] = f.taco;
        ASSERT_GT(a * e1 * e2 * b, 0);
        // The fold taken for a regular one, as a stale angle would have it.
        const int cell = probe.work().common_cell3(a, e1, e2);
        ASSERT_GT(cell, 0);
        probe.set_taco(cell, probe.work().find_node(cell, a), std::numbers::pi / 2, true);
        EXPECT_EQ(probe.link_taco(a, e1, e2, b), c.closed ? 1 : 0);
        ASSERT_EQ(f.target.cell_count(), c.closed ? 1 : 0);
        if (c.closed) {
            const auto corner = [&](int k) { return f.target.NODIX(1, k); };
            EXPECT_GT(
                coremesh3::tet4_vol_nodes(f.target, corner(1), corner(2), corner(3), corner(4)), 0);
        }
    }
}

TEST(Front, ATacoWhoseFoldHasChangedSinceItWasMeasuredIsMeasuredAgainBeforeItCloses) {
    // The taco at a side of the top pyramid, its cell positive at every rise, given a fold of 1
    // degree, as a stale angle would have it: where more than two front cells meet at an edge, a
    // closure beside them can link a cell to another neighbour than the one its angle was
    // measured against. Two FEATURE lines a hair apart so had tacos taken at 90 degrees whose
    // faces then folded at 228 to 299. Taken at the stored angle, a low pyramid's wide fold closed
    // into a cell as flat as its faces, and a steep one's closed out of its turn. Now the taco is
    // measured again and left to its turn, at the angle its faces fold at.
    for (const double rise : {0.3, 0.5, 1.0}) {
        SCOPED_TRACE(rise);
        const auto linked = [](probed_pyramid& f) {
            // Linked, the faces have their tacos.
            f.probe.link_apart();
            f.probe.prepare();
            const auto [a, e1, e2, b] = f.taco;
            const int cell = f.probe.work().common_cell3(a, e1, e2);
            return std::pair{cell, f.probe.work().find_node(cell, a)};
        };
        probed_pyramid as_loaded{rise};
        const auto [cell, side] = linked(as_loaded);
        ASSERT_GT(cell * side, 0);
        const double fold = as_loaded.probe.taco_angle(cell, side);
        EXPECT_EQ(fold > 100 * std::numbers::pi / 180, rise < 1);

        probed_pyramid f{rise};
        ASSERT_EQ(linked(f), std::pair(cell, side));
        f.probe.set_taco(cell, side, std::numbers::pi / 180, true);
        EXPECT_FALSE(f.probe.take_smallest_taco());
        EXPECT_EQ(f.target.cell_count(), 0);
        EXPECT_EQ(f.probe.taco_angle(cell, side), fold);
    }
}

TEST(Front, CleaningEndsAtAStopOrARunErrorAndTakesItsLineAway) {
    // The box's cells take repairs in every pass of the cleaning. A stop, or a run error, while
    // the pad shows the cleaning ends it within the pass, and meshing goes on: the end of a whole
    // cleaning is never reported.
    enum class event { none, stop, error };
    int full_passes = 0;
    for (const event happens : {event::none, event::stop, event::error}) {
        SCOPED_TRACE(static_cast<int>(happens));
        std::string script = box_script;
        script.replace(script.find("order=1"), 7, "order=1 debug(grid) debug(grid3)");
        script_run job{script};
        job.ui.reply = answer::yes;  // past the mesh views of the debug switches
        bool told = false;
        job.ui.on_pump = [&] {
            if (!shows(job.ui.pad, "Cleaning Mesh") || std::exchange(told, true)) return;
            if (happens == event::stop) job.root().stop_level = stop_request::finish_grid;
            if (happens == event::error) throw rt_exception{"Out of Memory"};
        };
        job.run_until(run_state::analyze);
        EXPECT_TRUE(told);
        EXPECT_FALSE(shows(job.ui.pad, "Cleaning Mesh"));
        const std::string log = job.debug_output();
        const int passes = count_of(log, "SCAN_LEGS3 TIME");
        if (happens == event::none) {
            full_passes = passes;
            EXPECT_GT(passes, 1);
            EXPECT_EQ(count_of(log, "RELAX_HOOKS3 TIME"), 1);
        } else {
            EXPECT_LT(passes, full_passes);
            EXPECT_EQ(count_of(log, "RELAX_HOOKS3 TIME"), 0);
        }
    }
}

TEST(Front, APrismWhoseWallHasANodeBetweenItsLidsIsReportedAndLeftToTheFront) {
    // A sheet 0.05 thick between a triangle below, (1, 2, 3), and one above, (4, 5, 6). The
    // vertical edge of corner 2 or 3 has a node at mid-height, so that corner is not joined to
    // its partner above; the wall on side (2, 3) joins the other corner to its partner, which
    // makes the prism one to link. Cells on the corners alone would span the split edge, and the
    // wall's triangles on it would be closed by flat cells. Seen from the lid above, the corner
    // without its link is the prism's apex, which need not have one; that link fails in part.
    constexpr double thickness = 0.05;
    for (const int corner : {2, 3}) {
        SCOPED_TRACE(corner);
        fixture f;
        f.job.ui.reply = answer::yes;
        compmesh prism{&f.run, basis_id::tri3, true, false};
        prism.coord_dimension = 3;
        for (const point3 p : {point3{0, 0, 0}, {1, 0, 0}, {0.2, 0.9, 0}})
            prism.SCALE[prism.new_node(p)] = 1;
        for (const point3 p : {point3{0, 0, 0}, {1, 0, 0}, {0.2, 0.9, 0}})
            prism.SCALE[prism.new_node(p + point3{0, 0, thickness})] = 1;
        const int middle = prism.new_node(midpoint(prism.POS[corner], prism.POS[corner + 3]));
        prism.SCALE[middle] = 1;
        prism.new_cell({1, 2, 3}, 1);
        prism.new_cell({4, 5, 6}, 2);  // turned outwards, and loaded reversed
        for (int k = 0; k < 3; ++k) {
            // Round the wall from corner p up, across and down at corner q, fanned from a top
            // node on an edge without the middle node.
            const int p = k + 1, q = (k + 1) % 3 + 1;
            lvector wall{p};
            if (p == corner) wall.push(middle);
            wall.push(p + 3);
            wall.push(q + 3);
            if (q == corner) wall.push(middle);
            wall.push(q);
            const int hub = wall.find(q == corner ? p + 3 : q + 3);
            const int n = wall.size();
            for (int j = 1; j < n - 1; ++j)
                prism.new_cell({wall[hub], wall[(hub + j - 1) % n + 1], wall[(hub + j) % n + 1]},
                               3);
        }
        f.front->activate_face(prism, 1, 1, false);
        f.front->activate_face(prism, 2, 2, true);
        f.front->activate_face(prism, 3, 3, false);
        f.front->bifurcate(false);
        const pad_line cells{f.run.pad(), "Total Cells ", 0};
        ASSERT_TRUE(f.front->growfront3(1, 1, cells));
        EXPECT_THAT(f.job.ui.messages,
                    testing::Contains(corner == 2 ? "MISSING 2-2 LINK" : "MISSING 3-3 LINK"));
        EXPECT_FALSE(f.front->left_open());
        EXPECT_EQ(filled_fault(f.target, 0.45 * thickness), "");
    }
}

/// The surface of the prism from z = 0 to 1 over a polygon, counterclockwise, whose lids are cut
/// into the given triangles of its corners (numbered from 0), turned inwards.
std::unique_ptr<compmesh> prism_surface(pdedat& run, const std::vector<point2>& outline,
                                        const std::vector<std::array<int, 3>>& lid) {
    auto mesh = std::make_unique<compmesh>(&run, basis_id::tri3, true, false);
    mesh->coord_dimension = 3;
    const int n = static_cast<int>(outline.size());
    for (const double z : {0.0, 1.0})
        for (const point2 p : outline) {
            const int node = mesh->new_node({p.x, p.y, z});
            mesh->set_node_kind(node, node_kind::face, 1);
            mesh->SCALE[node] = 1;
        }
    const auto bottom = [](int k) { return k + 1; };
    const auto top = [n](int k) { return n + k + 1; };
    for (const auto& [p, q, r] : lid) {
        mesh->new_cell({bottom(p), bottom(q), bottom(r)}, 1);
        mesh->new_cell({top(p), top(r), top(q)}, 1);
    }
    for (int k = 0; k < n; ++k) {
        const int next = (k + 1) % n;
        mesh->new_cell({bottom(k), top(k), top(next)}, 1);
        mesh->new_cell({bottom(k), top(next), bottom(next)}, 1);
    }
    return mesh;
}

/// A U of width 3 and height 2 whose arms are 1 wide, and the triangles of its lids.
const std::vector<point2> u_outline{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 2},
                                    {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
const std::vector<std::array<int, 3>> u_lid{{0, 1, 7}, {0, 7, 9}, {9, 7, 8}, {1, 2, 6},
                                            {1, 6, 7}, {2, 3, 4}, {2, 4, 6}, {6, 4, 5}};

/// A 3 × 2 rectangle and the triangles of its lids.
const std::vector<point2> box_outline{{0, 0}, {3, 0}, {3, 2}, {0, 2}};
const std::vector<std::array<int, 3>> box_lid{{0, 1, 2}, {0, 2, 3}};

/// Loads the prism over the outline into the fixture's front, past NODELIMIT: its passes make
/// nothing, and what the front leaves goes to the rescue. A message is answered yes.
void load_past_nodelimit(fixture& f, const std::vector<point2>& outline,
                         const std::vector<std::array<int, 3>>& lid) {
    f.job.ui.reply = answer::yes;
    f.run.settings.nodelimit = 1;
    f.load(prism_surface(f.run, outline, lid), false);
    f.front->bifurcate(false);
}

TEST(Front, ARescueGoesNoFurtherThanItsSearchesMayCost) {
    // Past the node limit the passes make nothing, and the rescue fills the prism from a point
    // that sees it all, which its searches check. Allowed no searches, it stops before that and
    // leaves the front open with the place told, as a rescue whose searches grow dear stops
    // however many steps it has left.
    for (const double share : {6.0, 0.0}) {
        SCOPED_TRACE(share);
        fixture f;
        load_past_nodelimit(f, box_outline, box_lid);
        front_probe{f.run, *f.front}.limit_rescue_searches(share);
        const pad_line cells{f.run.pad(), "Total Cells ", 0};
        ASSERT_TRUE(f.front->growfront3(1, 1, cells));
        EXPECT_EQ(f.front->left_open(), share == 0);
        if (share == 0) {
            EXPECT_EQ(f.target.cell_count(), 0);
            EXPECT_THAT(f.job.ui.messages,
                        testing::ElementsAre(testing::HasSubstr("The front is still open near (")));
        } else {
            EXPECT_EQ(filled_fault(f.target, 6), "");
        }
    }
}

TEST(Front, AGrowthStopsAtItsSearchLimitAndTellsOfThePlaceItWasGiven) {
    // As above, the rescue fills the prism, its searches counted. Allowed none, the growth stops
    // with the front open, told of at the place given, where an earlier mesh's front stayed open,
    // not where this one stopped.
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited);
        fixture f;
        load_past_nodelimit(f, box_outline, box_lid);
        if (limited)
            f.front->limit_searches(0, nodefront3::open_front{2, 5, {2.5, 0.25, 0.75}});
        const pad_line cells{f.run.pad(), "Total Cells ", 0};
        ASSERT_TRUE(f.front->growfront3(1, 1, cells));
        EXPECT_EQ(f.front->left_open(), limited);
        EXPECT_EQ(f.front->stopped_at_search_limit(), limited);
        if (limited) {
            EXPECT_THAT(f.job.ui.messages,
                        testing::ElementsAre(testing::AllOf(
                            testing::StartsWith("Mesh Construction Has Failed\nin Layer 2 Region "
                                                "5!\n"),
                            testing::HasSubstr("The front is still open near (2.5, 0.25, 0.75)"))));
        } else {
            EXPECT_EQ(filled_fault(f.target, 6), "");
            EXPECT_THAT(f.job.ui.messages, testing::IsEmpty());
            EXPECT_GT(f.front->searched(), 0);
        }
    }
}

TEST(Front, PassesStopWhereTheGrowthsSearchesAreSpent) {
    // A box of 8 x 8 squares a side, whose front closes in its first link-up, looking at some
    // 89,000 front nodes. Bounded at a share of that, link-up stops at the bound; the repairs of
    // the passes after it searched the front on, pass after pass, to more than three times the
    // bound, with no link-up left to close a face. The growth now stops within one search of the
    // whole front (386 nodes) past its bound.
    long long whole = 0;
    for (const double share : {0.0, 0.02, 0.1, 0.3, 0.6, 0.9}) {
        SCOPED_TRACE(share);
        fixture f;
        f.job.ui.reply = answer::yes;
        f.load_unit_box(8, 0.125);
        const auto limit = static_cast<long long>(share * static_cast<double>(whole));
        if (share > 0) f.front->limit_searches(limit, std::nullopt);
        const pad_line cells{f.run.pad(), "Total Cells ", 0};
        ASSERT_TRUE(f.front->growfront3(1, 1, cells));
        if (share == 0) {
            ASSERT_FALSE(f.front->left_open());
            whole = f.front->searched();
            ASSERT_GT(whole, 50000);
            continue;
        }
        EXPECT_TRUE(f.front->stopped_at_search_limit());
        EXPECT_LE(f.front->searched(), limit + 6 * 8 * 8 + 2);
    }
}

TEST(Front, ACavityThatNoPointSeesIsLeftOpenWithAMessage) {
    // Past the node limit the front makes nothing, and what it leaves goes to the rescue, which
    // fills a cavity of more than eight triangles from a point that sees them all. The inner
    // walls of a U's arms face away from each other, so no point sees the whole U.
    for (const bool bent : {false, true}) {
        SCOPED_TRACE(bent);
        fixture f;
        if (bent)
            load_past_nodelimit(f, u_outline, u_lid);
        else
            load_past_nodelimit(f, box_outline, box_lid);
        const pad_line cells{f.run.pad(), "Total Cells ", 0};
        ASSERT_TRUE(f.front->growfront3(1, 1, cells));
        EXPECT_EQ(f.front->left_open(), bent);
        if (bent) {
            // The message says where the front is left open, and what held it.
            EXPECT_THAT(f.job.ui.messages,
                        testing::ElementsAre(testing::AllOf(
                            testing::StartsWith("Mesh Construction Has Failed\nin Layer 1 Region "
                                                "1!\n(this will leave holes in the mesh)\n"
                                                "The front is still open near ("),
                            testing::EndsWith("the mesh has reached NODELIMIT, which a larger "
                                              "one lifts."))));
        } else {
            EXPECT_THAT(f.job.ui.messages, testing::IsEmpty());
            EXPECT_EQ(filled_fault(f.target, 6), "");
            EXPECT_EQ(f.target.cell_count(), 12);
        }
    }
}

}  // namespace

TEST(Front, AShellViewShowsItsMarkedNodeAfterTheNodeHasLeftTheFront) {
    // A corner tetrahedron closes in one cell, which takes every corner off the front; a report
    // about one of them must still frame it, with its number and its lines.
    fixture f;
    f.job.ui.reply = answer::yes;
    auto shell = std::make_unique<compmesh>(&f.run, basis_id::tri3, true, false);
    shell->coord_dimension = 3;
    for (const point3 p : {point3{0, 0, 0}, point3{1, 0, 0}, point3{0, 1, 0}, point3{0, 0, 1}}) {
        const int node = shell->new_node(p);
        shell->set_node_kind(node, node_kind::face, 1);
        shell->SCALE[node] = 1;
    }
    for (const auto& [a, b, c] : {std::array{2, 4, 3}, {3, 4, 1}, {4, 2, 1}, {1, 2, 3}})
        shell->new_cell({a, b, c}, 1);
    f.load(std::move(shell), false);
    f.front->bifurcate(false);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    const int top = probe.node_at({0, 0, 1}), origin = probe.node_at({0, 0, 0});
    const int right = probe.node_at({1, 0, 0}), back = probe.node_at({0, 1, 0});
    ASSERT_GT(top * origin * right * back, 0);
    // The taco on the floor's edge from (1,0,0) to (0,1,0), between the floor and the slope.
    const bool closed = probe.link_taco(origin, right, back, top) > 0 ||
                        probe.link_taco(top, right, back, origin) > 0 ||
                        probe.link_taco(origin, back, right, top) > 0 ||
                        probe.link_taco(top, back, right, origin) > 0;
    ASSERT_TRUE(closed);
    ASSERT_EQ(f.target.cell_count(), 1);

    int lines = 0;
    std::vector<std::string> texts;
    f.job.ui.on_ask = [&](const std::string&) {
        texts = f.job.ui.panel.texts(mesh_pane);
        for (const drawcmd command : f.job.ui.panel.window(mesh_pane).lists[plot_layer])
            lines += command.op == draw_op::line;
    };
    probe.show_pause(top, "A CORNER OFF THE FRONT");
    EXPECT_GT(lines, 0);
    EXPECT_THAT(texts, testing::Contains(std::to_string(top)));
}

TEST(Front, AShellViewWaitsOnlyWhenForcedOrHaltedAndRotationDrawsItOnlyWhileItWaits) {
    // Without a pause the view is only drawn; while a pause is open a rotation of the pane draws
    // the shell again, and once it has closed the pane's own plot.
    struct pause_case {
        bool force, halt;
        int asked;
    };
    for (const pause_case c : {pause_case{false, false, 0}, {false, true, 1}, {true, false, 1}}) {
        SCOPED_TRACE(testing::Message() << "force " << c.force << " halt " << c.halt);
        fixture f;
        f.job.ui.reply = answer::yes;
        f.load_unit_box(2, 0.5);
        front_probe probe{f.run, *f.front};
        probe.prepare();
        const scoped_value halt{process_debug.linkhalt, c.halt};
        int asked = 0;
        bool redrawn_meanwhile = false;
        f.job.ui.on_ask = [&](const std::string& text) {
            ++asked;
            EXPECT_THAT(text, testing::HasSubstr("A NODE TO LOOK AT"));
            redrawn_meanwhile = nodefront3::redraw_shell();
        };
        probe.show_view(probe.node_at({0.5, 0.5, 0}), "A NODE TO LOOK AT", c.force);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(redrawn_meanwhile, c.asked > 0);
        EXPECT_FALSE(nodefront3::redraw_shell());
        int lines = 0;
        for (const drawcmd command : f.job.ui.panel.window(mesh_pane).lists[plot_layer])
            lines += command.op == draw_op::line;
        EXPECT_GT(lines, 0);
    }
}

namespace {

/// Loads a coarse unit box round a little box of side 0.01 at `low`, meshed `divisions` to a side,
/// whose nodes crowd one cube of the grid that the coarse size lays.
void load_crowded_cube(fixture& f, const point3& low, int divisions) {
    constexpr double width = 0.01;
    f.load(box_surface(f.run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
    f.load(box_surface(f.run, low, low + point3{width, width, width}, divisions, width / divisions),
           true);
    f.front->bifurcate(false);
}

/// How many of the probe's active nodes `pick` takes.
template <class Pick>
int active_nodes(front_probe& probe, Pick pick) {
    int count = 0;
    for (int node = 1; node <= probe.work().node_count(); ++node)
        count += probe.work().node_active(node) && pick(node);
    return count;
}

}  // namespace

TEST(FrontSearch, ACrowdedCubeIsSearchedOnlyNearTheBoxAndListsWhatAWalkOfItLists) {
    // The little box's nodes crowd one cube of the coarse grid, beside a node of the coarse box.
    // A search that goes through that cube from afar must look at few of them, and every search,
    // fresh or going on from the one before, after nodes have moved (some into other cubes) and
    // their edges grown, must list the same nodes in the same order as one that walks each
    // cube's whole list, and as one that judges the nodes of every cube, or of none, one by one
    // by their own bounds.
    fixture f;
    constexpr double width = 0.01;
    const point3 low{0.93, 0.45, 0.45};
    load_crowded_cube(f, low, 8);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    const int small_nodes = active_nodes(probe, [&](int node) {
        return probe.work().POS[node].x > 0.9 && probe.work().POS[node].x < 0.95;
    });
    ASSERT_GT(small_nodes, 300);

    using reach = front_probe::search_reach;
    const point3 corner{0.97, 0.05, 0.95};
    const dbox3 at_corner{corner, corner};
    const auto graded = probe.search(corner, true, &at_corner, reach{0.01, 1.1}, true);
    const auto walked = probe.search(corner, true, &at_corner, reach{0.01, 1.1}, false);
    EXPECT_EQ(graded.listed, walked.listed);
    EXPECT_GE(walked.looked_at, small_nodes);
    EXPECT_LT(graded.looked_at, small_nodes / 10);

    std::mt19937 random{2029};
    std::uniform_real_distribution<double> unit{0, 1};
    const auto near_little_box = [&] {
        return low + point3{unit(random), unit(random), unit(random)} * (3 * width) -
               point3{width, width, width};
    };
    const auto compare_searches = [&] {
        for (int trial = 0; trial < 200; ++trial) {
            const point3 p = trial % 4 == 0 ? point3{unit(random), unit(random), unit(random)}
                                            : near_little_box();
            const point3 q = trial % 3 == 0 ? p : near_little_box();
            dbox3 within{p, p};
            within.extend(q);
            const double scale = std::pow(10.0, -1 - 3 * unit(random));
            std::optional<reach> bounds;
            if (trial % 5 != 0) bounds = reach{scale, 1 + unit(random), trial % 2 == 0 ? 1.0 : 2.0};
            const dbox3 other = within.widened(scale);
            SCOPED_TRACE(testing::Message() << "trial " << trial);
            // A search alone, one going on from it with the same bounds around another point,
            // and one going on from that with other bounds.
            const auto run = [&](bool graded, std::optional<std::size_t> by_node = {}) {
                std::vector<std::vector<int>> lists;
                lists.push_back(probe.search(p, true, &within, bounds, graded, by_node).listed);
                lists.push_back(probe.search(q, false, &within, bounds, graded, by_node).listed);
                lists.push_back(probe.search(p, false, &other, bounds, graded, by_node).listed);
                return lists;
            };
            const auto usual = run(true);
            EXPECT_EQ(usual, run(false));
            EXPECT_EQ(usual, run(true, 0));
            EXPECT_EQ(usual, run(false, 1 << 20));
        }
    };
    compare_searches();
    int moved = 0;
    for (int node = 1; node <= probe.work().node_count(); ++node) {
        const point3 x = probe.work().POS[node];
        if (!probe.work().node_active(node) || x.x < 0.9 || x.x > 0.95 || node % 7 != 0) continue;
        const point3 shift =
            (point3{unit(random), unit(random), unit(random)} - point3{0.5, 0.5, 0.5}) *
            (width / 4);
        // Every fifth goes to another cube, and every other of those comes back to the end of
        // its old cube's list.
        if (++moved % 5 == 0) probe.move_node(node, x + point3{-0.3, 0.2, 0.1});
        if (moved % 5 != 0 || moved % 10 == 0) probe.move_node(node, x + shift);
        if (moved % 3 == 0) probe.raise_reach(node, width * unit(random));
    }
    ASSERT_GT(moved, 20);
    compare_searches();
}

TEST(FrontSearch, TakesTheReachOfANodeFromItsRingAsItStandsAfterMovesAndClosures) {
    // A ring measured before one of its nodes moved, or before a closure rebuilt it, no longer
    // bounds the edges that the crossing tests follow from the node.
    fixture f;
    f.load_unit_box(4, 0.25);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    compmesh& work = probe.work();
    int checked = 0;
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const point3 p : {point3{0.5, 0.5, 0}, point3{1, 0.25, 0.5}, point3{0, 1, 1}}) {
            const dbox3 around = dbox3{p, p}.widened(0.3);
            for (const auto& [node, reach] : probe.listed_reaches(p, around, 0.3)) {
                double longest = 0;
                for (const int other : probe.ring(node))
                    longest = std::max(longest, distance(work.POS[node], work.POS[other]));
                EXPECT_EQ(reach, longest) << "node " << node;
                ++checked;
            }
        }
    };
    check("as prepared");
    // Nodes pulled into the box stretch the edges of their neighbours' rings, which are not
    // rebuilt.
    std::mt19937 random{2031};
    std::uniform_real_distribution<double> shift{0.02, 0.12};
    for (int node = 1; node <= work.node_count(); node += 3) {
        const point3 x = work.POS[node];
        probe.move_node(node, x + (point3{0.5, 0.5, 0.5} - x) * shift(random));
    }
    check("after moves");
    // The taco at the first side of the first cell, closed: four rings change.
    const int c = 1, nb = work.NABOR(c, 1);
    const int a = work.NODIX(c, 1), e1 = work.NODIX(c, 2), e2 = work.NODIX(c, 3);
    const int b = work.NODIX(nb, work.find_side(nb, c));
    probe.close_taco(a, e1, e2, b);
    EXPECT_TRUE(std::ranges::find(probe.ring(a), b) != probe.ring(a).end());
    check("after a closure");
    EXPECT_GT(checked, 100);
}

TEST(FrontSearch, LeavesOutSmallCellsThatCannotReachAndKeepsThoseThatCan) {
    // A coarse box around a finely meshed little one: the little box's nodes crowd one cube of
    // the grid laid by the coarse size. A search at the far corner must not list them; one beside
    // the little box must list every node near enough to carry an edge into its faces.
    fixture f;
    const point3 low{0.6, 0.6, 0.6};
    load_crowded_cube(f, low, 6);
    front_probe probe{f.run, *f.front};
    probe.prepare();
    const auto small = [&](int node) {
        const point3 x = probe.work().POS[node];
        return x.x > 0.5 && x.x < 0.7 && x.y > 0.5 && x.y < 0.7 && x.z > 0.5 && x.z < 0.7;
    };
    const int small_nodes = active_nodes(probe, small);
    ASSERT_GT(small_nodes, 100);

    const point3 corner{0.05, 0.05, 0.05};
    const std::vector<int> far = probe.listed_near(corner, dbox3{corner, corner}, 0.01);
    EXPECT_EQ(std::ranges::count_if(far, small), 0);

    const point3 beside = low - point3{0.002, 0, 0};
    const std::vector<int> near = probe.listed_near(beside, dbox3{beside, beside}, 0.005);
    int within_reach = 0;
    for (int node = 1; node <= probe.work().node_count(); ++node) {
        if (!probe.work().node_active(node) || !small(node)) continue;
        const point3 d = probe.work().POS[node] - beside;
        if (std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)}) < 0.005) {
            ++within_reach;
            EXPECT_EQ(std::ranges::count(near, node), 1) << node;
        }
    }
    EXPECT_GT(within_reach, 0);
}
