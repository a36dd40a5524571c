// The cell sizes along the boundary obey the selectors, the geometry and the periodic maps.
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "prepared_outline.h"

namespace {

// Checks cell sizes along a prepared outline in two ways. The first test asks for the size at one
// boundary point and compares it with a value worked out by hand from the selectors, spacing and
// geometry. The second walks the size samples on one side of a periodic pair, maps each across and
// compares it with the size interpolated on the partner edge. Both build a prepared_outline from
// boundary text and never solve anything.
TEST(CellSizes, ObeyTheSelectorsAndTheGeometry) {
    const std::string box = " start(0,0) line to (10,0) to (10,10) to (0,10) to close\n";
    const std::string hole = "region 1" + box + "start(6,5) arc(center=5,5) angle=360";
    const std::string fine_base =
        "region 1" + box + "feature start(0,0) mesh_spacing=0.1 line to (10,0)";
    // A slot that stops 0.05 short of the bottom, and leaves a gap as narrow outside the domain.
    const std::string neck =
        "region 1 start(0,0) line to (10,0) to (10,10) to (5.05,10) to (5.05,0.05)"
        " to (5,0.05) to (5,10) to (0,10) to close";
    // With ngrid=10 the 10-wide box gives size 1, unless something finer rules. 10 degrees on the
    // unit circle is pi/18; 0.2+0.01*5 is 0.25; growth of 0.1 over 4 units from spacing 0.1 gives
    // 0.5. The slot's gap at (5,8) lies outside the domain, so the size there stays 1.
    const struct {
        std::string selectors, boundaries;
        point2 at;
        double size;
    } cases[] = {
        {"", "region 1" + box, {5, 0}, 1},
        {"gridarc=10", hole, {5.6, 5.8}, std::numbers::pi / 18},
        {"", "region 1 mesh_spacing=0.2+0.01*x" + box, {5, 0}, 0.25},
        {"grofac=0.1", fine_base, {0, 4}, 0.5},
        {"min_feature=0.4", fine_base, {5, 0}, 0.4},
        {"aspect=3", neck, {5.025, 0}, 3 * 0.05},
        {"", neck, {5, 8}, 1},
        {"", "region 1" + box + "fixed point(5,0.25)", {5, 0}, 0.25},
        {"", "region 1" + box + "fixed point(5,0)", {5, 0}, 1},
    };
    for (const auto& c : cases) {
        const prepared_outline prepared{c.boundaries, "select ngrid=10 " + c.selectors};
        // The tolerance is relative, 3% of the expected size, because these sizes span 0.15 to 1.
        EXPECT_NEAR(prepared.size_at(c.at), c.size, 0.03 * c.size) << c.selectors << c.boundaries;
    }
}

TEST(CellSizes, PeriodicEdgesArePairedPieceByPieceWithEqualSizes) {
    const struct {
        std::string boundaries;
        // In the first case the feature at y=0.5 meets both periodic sides and splits each, hence
        // two pairs.
        int pairs;
    } cases[] = {
        {"region 1 start(0,0) line to (2,0) periodic(x-2*s,y) line to (2,2) nobc(u) line to (0,2) "
         "to close\n"
         "feature start(0,0.5) line to (2,0.5) start(0.1,1.5) mesh_spacing=0.01 line to (0.3,1.5)",
         2},
        {"region 1 start(1,0) periodic(-y,x) line to (3,0) nobc(u) arc(center=0,0) angle=90 line "
         "to (0,1)"
         " arc(center=0,0) to close\nfeature start(2,0.1) mesh_spacing=0.01 line to (2,0.3)",
         1},
        {"region 1 start(0,0) line to (2,0) periodic(x-2,y) arc(radius=3) to (2,2) nobc(u) line to "
         "(0,2)"
         " arc(radius=-3) to close\nfeature start(0.3,1) mesh_spacing=0.01 line to (0.5,1)",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundaries);
        const prepared_outline prepared{c.boundaries};
        const domain& shape = prepared.shape;
        const periodicrec& map = shape.maplist[1];
        ASSERT_EQ(map.fromedge.size(), c.pairs);
        // The two sides are sampled at different places, up to `minspace` apart.
        const double slack = prepared.run.settings.grow2 * shape.minspace / 2;
        for (const int e : map.toedge) {
            const edgerec& edge = shape.edgelist[e];
            const edgerec& image = shape.edgelist[edge.pimage];
            // Either end will do, so the paired edge may run the opposite way.
            EXPECT_TRUE(image.ends_at(shape.jointlist[edge.from].pimage));
            for (const edge_sample& sample : edge.samples) {
                const point3 there = map.warpto.rotate(sample.point);
                // The mapped point must lie on the partner edge before a size interpolated there
                // means anything.
                ASSERT_LT(image.edge_distance(shape.jointlist, there, 0), 1e-9);
                ASSERT_NEAR(image.interp_feature(shape.jointlist, there), sample.size, slack);
            }
        }
    }
}

}  // namespace
