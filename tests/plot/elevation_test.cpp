// Elevations along straight paths and along boundaries.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "plot_run.h"

namespace {

using std::numbers::pi;

// One elevation, the integral expected along its path within `tolerance`, and the number of
// separate stretches the path falls into.
struct path_case {
    const char* plot;
    double integral;
    double tolerance;
    int pieces;
};

// Puts all cases into one script, a plot to a line, and runs it once for each order. The k-th plot
// answers the k-th case, so a case must hold exactly one plot command. `script` takes the plots
// and the order and returns the whole problem.
template <class Script>
void expect_paths(Script script, const std::vector<path_case>& cases) {
    std::string plots;
    for (const path_case& c : cases) plots += c.plot + std::string{"\n"};
    for (const char* order : {"order = 1", "order = 2", "order = 3"}) {
        const plot_run job{script(plots, order)};
        for (int k = 0; const path_case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.plot << ", " << order);
            // k moves on here, before the two checks below use it for the mesh of the same plot.
            EXPECT_NEAR(job.integral(++k), c.integral, c.tolerance);
            EXPECT_EQ(std::ranges::count(job.mesh(k).point_flags, point_flag::last), c.pieces);
            EXPECT_GT(job.mesh(k).node_count(), 40);
        }
    }
}

TEST(Elevation, CoversExactlyThePathWithinThePlate) {
    // The numbers fit u = x + 2y, with k = 1 left of x = 1 and k = 3 right of it. Only the part in
    // the plate counts: from (-1,0.1) to (3,0.1) gives 1 + 3 = 4. Along x = 1, abs(k - 2) is 1
    // from either side. The normal points to the right of the path: grad(u) . (0,-1) = -2 over a
    // length of 2 gives -4.
    expect_paths(plate, {{"elevation(k) from (-1,0.1) to (3,0.1)", 4, 1e-9, 1},
                         {"elevation(k) from (1.7,0.9) to (0.2,0.9)", 2.9, 1e-9, 1},
                         {"elevation(k) from (0,0.5) to (2,0.5)", 3.5, 0.01, 2},
                         {"elevation(u) from (0,0) to (2,0)", 2, 1e-4, 1},
                         {"elevation(u) from (1,0) to (2,1)", 2.5 * std::sqrt(2.0), 1e-4, 1},
                         {"elevation(abs(k - 2)) from (1,0) to (1,1)", 1, 1e-9, 1},
                         {"elevation(k) from (0,0.1) to (2,0.1) on region 2", 3, 1e-9, 1},
                         {"elevation(normal(grad(u))) from (0,0.1) to (2,0.1)", -4, 1e-3, 1}});
}

TEST(Elevation, StartsAndEndsInsideTheMeshOrInAHole) {
    // (0,0) to (2,1) runs through two corners and cuts a chord of 0.2236 off the hole.
    expect_paths(plate, {{"elevation(k) from (0.3,0.1) to (1.5,0.1)", 2.2, 1e-9, 1},
                         {"elevation(k) from (0.5,0.5) to (2,0.5)", 3.25, 1e-9, 1},
                         {"elevation(k) from (3,0.5) to (0.5,0.5)", 3.25, 1e-9, 1},
                         {"elevation(k) from (0,0) to (2,1)", 4.2485, 0.02, 2}});
    expect_paths(house, {{"elevation(k) from (0.5,0.5,0.25) to (0.5,0.5,1)", 1.75, 1e-9, 1},
                         {"elevation(k) from (0,0,0) to (0,0,2)", 2, 1e-9, 1}});
}

/// The part of the segment from a to b where every normal . p <= offset: its range of the
/// parameter, empty when the first exceeds the second.
std::pair<double, double> clip_range(point3 a, point3 b,
                                     const std::vector<std::pair<point3, double>>& halves) {
    double t0 = 0, t1 = 1;
    for (const auto& [normal, offset] : halves) {
        // At parameter t the point lies start + t*slope beyond the plane, so it crosses at t =
        // -start/slope. For the wall x <= 1 and a path from x = -0.5 to 1.5, start = -1.5 and
        // slope = 2 give t = 0.75.
        const double start = dot(normal, a) - offset, slope = dot(normal, b - a);
        if (slope == 0) {
            if (start > 0) return {1, 0};
        } else if (slope < 0) {
            // Going inward, the latest entry over all the planes counts; going outward, below, the
            // earliest exit.
            t0 = std::max(t0, -start / slope);
        } else {
            t1 = std::min(t1, -start / slope);
        }
    }
    return {t0, t1};
}

TEST(Elevation, MeasuresEveryPathThroughTheLayersOfASolid) {
    // The house: 0 <= x, y <= 1, 0 <= z <= 1 + 3x/4, with k = 3 above z = 1/2.
    using halves = std::vector<std::pair<point3, double>>;
    const halves walls{{{-1, 0, 0}, 0}, {{1, 0, 0}, 1},  {{0, -1, 0}, 0},
                       {{0, 1, 0}, 1},  {{0, 0, -1}, 0}, {{-0.75, 0, 1}, 1}};
    const auto length = [&](point3 a, point3 b, halves parts) {
        parts.insert(parts.end(), walls.begin(), walls.end());
        const auto [t0, t1] = clip_range(a, b, parts);
        return t1 > t0 ? (t1 - t0) * distance(a, b) : 0;
    };
    // A fixed seed gives the same paths on every run. The unsigned arithmetic wraps by rule, and
    // the shift drops the low bits, which repeat soonest in such a generator.
    std::uint32_t seed = 2024;
    const auto quarters = [&](int count) {  // -0.5 plus 0 to `count` quarters
        seed = seed * 1664525 + 1013904223;
        return -0.5 + 0.25 * static_cast<int>((seed >> 8) % (count + 1));
    };
    std::vector<std::pair<point3, point3>> paths;
    while (paths.size() < 12) {
        // Braces fix the order of the calls from left to right; the sequence of paths depends on
        // it.
        const point3 a{quarters(8), quarters(8), quarters(10)};
        const point3 b{quarters(8), quarters(8), quarters(10)};
        // A path in the plane z = 1/2 could take k from either layer.
        if (length(a, b, {}) < 0.05 || (a.z == 0.5 && b.z == 0.5)) continue;
        paths.push_back({a, b});
    }
    std::string plots;
    const auto point = [](point3 p) {
        return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) +
               ")";
    };
    for (const auto& [a, b] : paths)
        plots += "elevation(1, k) from " + point(a) + " to " + point(b) + "\n";
    for (const char* order : {"order = 1", "order = 2"}) {
        const plot_run job{house(plots, order)};
        for (int k = 1; const auto& [a, b] : paths) {
            SCOPED_TRACE(testing::Message() << order << " path " << k);
            // Straight up from (0.5,0.5,0) to (0.5,0.5,2) the roof is at 1.375, so 0.5 below and
            // 0.875 above the interface would give 0.5 + 3*0.875 = 3.125. The minus signs on the
            // next line turn z >= 0.5 into the form normal . p <= offset.
            const double below = length(a, b, {{{0, 0, 1}, 0.5}});
            const double above = length(a, b, {{{0, 0, -1}, -0.5}});
            EXPECT_NEAR(job.integral(k, 1), length(a, b, {}), 1e-6);
            EXPECT_NEAR(job.integral(k, 2), below + 3 * above, 1e-6);
            ++k;
        }
    }
}

TEST(Elevation, KeepsToOneSideOfAnInterfaceThatItFollows) {
    for (const char* order : {"order = 1", "order = 2", "order = 3"}) {
        const plot_run job{house("elevation(k) from (1,0.5,0.5) to (0,0.5,0.5)", order)};
        // The path has length 1, so its integral is the k of one layer. A value between 1 and 3
        // would mean that the path changed sides on the way.
        const double k = job.integral(1);
        EXPECT_TRUE(std::abs(k - 1) < 1e-9 || std::abs(k - 3) < 1e-9) << order << ": " << k;
    }
}

/// The length of the part of the segment from a to b that lies in the box, and that part's ends.
double clip_length(point2 a, point2 b, const dbox& box, point2* ends = nullptr) {
    double t0 = 0, t1 = 1;
    const point2 d = b - a;
    // Each pair (p, q) stands for the condition p*t <= q at one side of the box. From (-0.5,0) to
    // (2.5,0) in the plate, p = -3, q = -0.5 gives t0 = 1/6, and p = 3, q = 2.5 gives t1 = 5/6:
    // two thirds of 3 is 2.
    const std::pair<double, double> limits[] = {{-d.x, a.x - box.min.x},
                                                {d.x, box.max.x - a.x},
                                                {-d.y, a.y - box.min.y},
                                                {d.y, box.max.y - a.y}};
    for (const auto& [p, q] : limits) {
        if (p == 0) {
            if (q < 0) return 0;
        } else if (p < 0) {
            t0 = std::max(t0, q / p);
        } else {
            t1 = std::min(t1, q / p);
        }
    }
    // A path that only touches the box has no length, and `ends` is left unset; read it only after
    // a positive result.
    if (t1 <= t0) return 0;
    if (ends) ends[0] = a + d * t0, ends[1] = a + d * t1;
    return (t1 - t0) * norm(d);
}

TEST(Elevation, MeasuresEveryPathThroughAPlateWithASquareHole) {
    // The hole straddles the interface at x = 1, where k steps from 1 to 3. Four paths run along
    // the sides, and one passes a node so closely that the walk leaves slivers there; the ends of
    // the others lie on a grid of quarters, so that many paths run through corners or start in
    // the hole.
    const dbox plate_box{{0, 0}, {2, 1}}, hole{{0.8, 0.3}, {1.2, 0.7}};
    const dbox left{{0, 0}, {1, 1}}, right{{1, 0}, {2, 1}};
    const auto inside = [&](point2 a, point2 b, const dbox& part) {
        point2 ends[2];
        const double whole = clip_length(a, b, part, ends);
        // The hole is measured on the part's own stretch, so only the piece of hole within that
        // part is taken off. From (0,0.5) to (2,0.5) the left square gives 1 - 0.2 = 0.8.
        return whole > 0 ? whole - clip_length(ends[0], ends[1], hole) : 0;
    };
    std::uint32_t seed = 12345;
    const auto quarters = [&](int count) {  // -0.5 plus 0 to `count` quarters
        seed = seed * 1664525 + 1013904223;
        return -0.5 + 0.25 * static_cast<int>((seed >> 8) % (count + 1));
    };
    std::vector<std::pair<point2, point2>> paths{{{-0.5, 0}, {2.5, 0}},
                                                 {{0, 1}, {2, 1}},
                                                 {{2, -0.5}, {2, 1.5}},
                                                 {{0, 1.5}, {0, -0.5}},
                                                 {{1.5, 0.375}, {2.5, 1.25}}};
    while (paths.size() < 29) {
        const point2 a{quarters(12), quarters(8)}, b{quarters(12), quarters(8)};
        // A path along x = 1 could take k from either side.
        if (inside(a, b, plate_box) < 0.05 || (a.x == 1 && b.x == 1)) continue;
        paths.push_back({a, b});
    }
    std::string plots;
    for (const auto& [a, b] : paths) {
        plots += "elevation(1, k) from (" + std::to_string(a.x) + "," + std::to_string(a.y) +
                 ") to (" + std::to_string(b.x) + "," + std::to_string(b.y) + ")\n";
    }
    for (const char* order : {"order = 1", "order = 3"}) {
        // Region 2's outline goes round the right half of the hole instead of straight along x =
        // 1, so that it doesn't cover the hole again.
        const plot_run job{"select regrid = off ngrid = 8 " + std::string{order} + R"(
            definitions k = 1
            boundaries region 1 start(0,0) line to (2,0) to (2,1) to (0,1) to close
                start(0.8,0.3) line to (0.8,0.7) to (1.2,0.7) to (1.2,0.3) to close
              region 2 k = 3 start(1,0) line to (2,0) to (2,1) to (1,1) to (1,0.7) to (1.2,0.7)
                to (1.2,0.3) to (1,0.3) to close
            plots )" + plots +
                           " end"};
        for (int k = 1; const auto& [a, b] : paths) {
            SCOPED_TRACE(testing::Message()
                         << order << " from " << a.x << "," << a.y << " to " << b.x << "," << b.y);
            const double l = inside(a, b, left), r = inside(a, b, right);
            EXPECT_NEAR(job.integral(k, 1), inside(a, b, plate_box), 1e-9);
            EXPECT_NEAR(job.integral(k, 2), l + 3 * r, 1e-9);
            ++k;
        }
    }
}

TEST(Elevation, BreaksAtAJumpWithinOneMaterial) {
    // u rises with slope 1/3 and jumps by 1/3 at x = 1.
    const auto contact = [](const std::string& plots, const std::string& order) {
        return "select regrid = off ngrid = 6 " + order + R"( variables u equations del2(u) = 0
            boundaries region 1 start(0,0) line to (2,0) value(u) = 1 line to (2,1)
                natural(u) = 0 line to (0,1) value(u) = 0 line to close
              region 2 start(1,0) line to (2,0) to (2,1) to (1,1) contact(u) = jump(u) line to close
            plots )" +
               plots + " end";
    };
    // u is x/3 up to the contact and (x + 1)/3 beyond it: areas 1/6 + 5/6 = 1, in two stretches
    // though the material is one. Beside x = 1, u is 1/3 or 2/3, so abs(u - 0.5) is 1/6 from
    // either side.
    expect_paths(contact, {{"elevation(u) from (0,0.43) to (2,0.43)", 1, 1e-5, 2},
                           {"elevation(u) from (2,0) to (0,0)", 1, 1e-5, 2},
                           {"elevation(abs(u - 0.5)) from (1,0) to (1,1)", 1.0 / 6, 1e-5, 1}});
}

TEST(Elevation, StaysOnASlantedSideWhoseEndsWereRounded) {
    const auto triangle = [](const std::string& plots, const std::string& order) {
        return "select ngrid = 6 " + order +
               " boundaries region 1 start(0,0) line to (1,0) to (0.5,sqrt(3)/2) to close plots " +
               plots + " end";
    };
    // The apex is at sqrt(3)/2 = 0.8660254, so both paths leave the side by about 1e-7. They must
    // still run its whole length of 1 in one stretch.
    expect_paths(triangle, {{"elevation(1) from (0,0) to (0.5,0.8660255)", 1, 1e-5, 1},
                            {"elevation(1) from (0,0.0000001) to (0.5,0.8660253)", 1, 1e-5, 1}});
}

TEST(Elevation, FollowsABoundaryWithItsNormalOutOfTheRegion) {
    // The rim has a length of 3 at k = 1 and 3 at k = 3: 12. The normal part of (x, 0) integrates
    // to the area inside: 2 on the rim, and -pi/16 on the hole, where the outward normal points
    // into the hole of radius 1/4. On region 1, 'half' keeps only the interface, with k = 1, and
    // 'rim' loses the stretch along region 2, which leaves two.
    expect_paths(plate, {{"elevation(k) on 'rim'", 12, 1e-9, 1},
                         {"elevation(1) on 'hole'", pi / 2, 0.02, 1},
                         {"elevation(normal(vector(x, 0))) on 'rim'", 2, 1e-9, 1},
                         {"elevation(normal(vector(x, 0))) on 'hole'", -pi / 16, 0.01, 1},
                         {"elevation(k) on 'half'", 12, 1e-9, 1},
                         {"elevation(k*normal(vector(x, 0))) on 'half' on region 1", 1, 1e-9, 1},
                         {"elevation(k) on 'rim' on region 1", 3, 1e-9, 2}});
}

TEST(Elevation, RunsThroughAndAroundASolid) {
    // At x = 0.4 the roof is at 1.3, so 0.5 lies below the interface and 0.8 above. On surface 3
    // two sides of the wall slope, each sqrt(1 + 0.75^2) = 1.25 long: 2*1.25 + 2 = 4.5. On surface
    // 2 the perimeter is 4, and 6 = 4 * 3 * 0.5 shows that the upper layer's k is taken.
    expect_paths(house, {{"elevation(k) from (0.4,0.3,-1) to (0.4,0.3,3)", 0.5 + 3 * 0.8, 1e-6, 1},
                         {"elevation(u) from (0,0,0) to (1,1,1)", 3 * std::sqrt(3.0), 1e-3, 1},
                         {"elevation(u) from (0,0,0) to (1,0,0)", 0.5, 1e-4, 1},
                         {"elevation(1) on 'wall' on surface 3", 4.5, 1e-6, 1},
                         {"elevation(k*z) on 'wall' on surface 2", 6, 1e-6, 1}});
}

TEST(Elevation, FindsABoundaryOnEverySurfaceThatMeetsThere) {
    // The two surfaces meet at the rim, where h = 0, so one circle lies on both.
    const plot_run job{R"(coordinates cartesian3 select ngrid = 6 regrid = off
        definitions h = sqrt(max(1 - x^2 - y^2, 0))  extrusion z = -h, h
        boundaries region 1 start 'equator' (1,0) arc(center = 0,0) angle = 360
        plots elevation(1) on 'equator' on surface 1  elevation(1) on 'equator' on surface 2 end)"};
    EXPECT_NEAR(job.integral(1), 2 * pi, 0.01);
    EXPECT_NEAR(job.integral(2), 2 * pi, 0.01);
}

TEST(Elevation, NamesTheCornersOfAClosedPathAndItsAbscissa) {
    const plot_run job{plate("elevation(u) on 'half'  elevation(u, k) from (1.5,0) to (1.5,1)")};
    EXPECT_THAT(job.texts(1), testing::IsSupersetOf({"Distance", "a: u"}));
    EXPECT_TRUE(job.request(1).base().closedpath);
    EXPECT_EQ(job.request(1).base().labelnodes.size(), 5);
    EXPECT_THAT(job.texts(2), testing::IsSupersetOf({"Y", "b: k"}));
    EXPECT_THAT(job.texts(2), testing::Contains(testing::HasSubstr("Integral(b)=  3.0000000")));
}

TEST(Elevation, OfALineProblemSpansItsDomainOrThePathGiven) {
    const plot_run job{R"(coordinates cartesian1 definitions k = 1
        boundaries region 1 start(1) line to (2)  region 2 k = 3 start(2) line to (4)
        plots elevation(k)  elevation(k) from (2.5) to (1.25)  grid(x)  grid(10*x) end)"};
    EXPECT_NEAR(job.integral(1), 7, 1e-9);
    EXPECT_NEAR(job.integral(2), 2.25, 1e-9);
    EXPECT_EQ(job.mesh(3).node_count(), job.root().mesh->node_count());
    EXPECT_NEAR(job.request(3).plot_box.max.x, 4, 1e-9);
    EXPECT_NEAR(job.request(4).plot_box.max.x, 40, 1e-9);
}

TEST(Elevation, FollowsAPathThatMovesOverAFixedMesh) {
    const plot_run job{
        plate("elevation(y) from (1,stage/4) to (2,stage/4) integrate", "stages = 3")};
    // The mesh stays while the path rises with the stage; y = 3/4 over a length of 1 belongs to
    // the last stage, and a path kept from an earlier one would give 0.25 or 0.5.
    EXPECT_NEAR(job.integral(1), 0.75, 1e-9);
}

TEST(Elevation, FollowsABoundaryThatTheMeshHasCarriedAway) {
    // The unit square ends as the rectangle from x = 3 to x = 5.
    const plot_run job{R"(select ngrid = 3 regrid = off variables xm = move(x)
        equations div(grad(xm)) = 0
        boundaries region 1 start 'rim' (0,0) line to (1,0) velocity(xm) = 4 line to (1,1)
          nobc(xm) line to (0,1) velocity(xm) = 3 line to close
        time 0 to 1 plots for t = 1 elevation(1, normal(vector(x, 0))) on 'rim' end)"};
    // The left and right sides move by 3 and 4 in unit time, so the rectangle is 2 by 1, with
    // perimeter 6. The flux of (x, 0) out of it equals its area, 2.
    EXPECT_NEAR(job.integral(1, 1), 6, 1e-3);
    EXPECT_NEAR(job.integral(1, 2), 2, 1e-3);
    EXPECT_EQ(job.request(1).base().labelnodes.size(), 5);
}

TEST(Elevation, PrintsTrueValuesUnderALogarithmicPicture) {
    const plot_run job{
        plate("elevation(x - 1) from (0,0) to (2,0) log print(3) file = 'line.txt'")};
    // x - 1 is -1 at the first sample, which a logarithmic axis can't show; the printed file must
    // hold it all the same.
    EXPECT_THAT(read_file("line.txt"), testing::HasSubstr("-1.0000000"));
}

}  // namespace
