// Points land on surfaces and faces, and mesh items find the edge or face that they share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expr/formularec.h"
#include "expr/treedif.h"
#include "prepared_outline.h"

namespace {

/// A face that is the zero set of an expression.
struct implicit_face {
    // The script exists to get the expression parsed as the definition f; its region and extrusion
    // merely make it complete. The face gets its own copy of the tree, and the gradient is derived
    // from that copy.
    explicit implicit_face(const std::string& function)
        : job{"coordinates cartesian3 variables u definitions f = " + function +
              " equations del2(u) = 0 extrusion z = 0, 1"
              " boundaries region 1 start(0,0) line to (1,0) to (0,1) to close end"} {
        const paramtable& parameters = run.formulas->parameters;
        face.function = trees::copy(parameters[control::find_magic(run, "F")].global_tree);
        face.gradient = treedif::gradient3(treecontext{run}, face.function);
    }
    void push(point3& p) {
        domain::push_to_surface(p, *face.function, *face.gradient, 1,
                                run.evaluator_for(eval_role::assembly));
    }

    // These members initialize in the order of declaration, and each needs the one before: the run
    // comes from the job, the domain takes the run, and the face lies in the domain's list as
    // number 1.
    script_run job;
    pdedat& run = job.run_until(run_state::gridgen);
    domain solid{&run};
    facerec& face = solid.facelist[solid.facelist.new_face(face_kind::surface)];
};

TEST(Projection, ReachesTheFootOfTheNormal) {
    // Each foot can be checked by hand: (3.3,0,4.4) has length 5.5, so scaling by 5/5.5 puts it on
    // the sphere at (3,0,4).
    const struct {
        const char* function;
        point3 from, to;
    } cases[] = {{"z", {1, 2, 0.3}, {1, 2, 0}},
                 {"z - x", {1, 2, 0}, {0.5, 2, 0.5}},
                 {"x^2 + y^2 + z^2 - 25", {3.3, 0, 4.4}, {3, 0, 4}}};
    for (const auto& c : cases) {
        implicit_face surface{c.function};
        // Both ways of projecting start from the same point and must reach the same foot.
        point3 bisected = c.from, iterated = c.from;
        surface.push(bisected);
        surface.solid.push_to_face(1, iterated, 1);
        EXPECT_LT(distance(bisected, c.to), 1e-7) << c.function;
        EXPECT_LT(distance(iterated, c.to), 1e-7) << c.function;
    }
}

TEST(Projection, FindsASurfaceThatTheNormalLineCrossesOnlyOverASliver) {
    // Near its rim the surface is vertical and folds back: beyond x = 1 it climbs again, so the
    // normal line leaves it on the far side over a stretch far shorter than the probe steps.
    for (const point3 from : {point3{0.998, 0, -0.0098}, point3{0.999, 0, -0.02}}) {
        implicit_face surface{"z + sqrt(abs(1 - x^2))"};
        point3 p = from;
        surface.push(p);
        // At the first start the function is about 0.053, well off the surface. Any nearby surface
        // point will do, so the residual and the distance moved are checked, not an exact foot.
        EXPECT_LT(std::abs(p.z + std::sqrt(std::abs(1 - p.x * p.x))), 1e-5);
        EXPECT_LT(distance(p, from), 0.1);
    }
}

TEST(Projection, AMissingSurfaceOrNormalIsAnErrorRatherThanAnEndlessSearch) {
    // The first function is never below 1, so it has no zero; the second takes the root of a
    // negative number for every x, so it has no value to search with.
    for (const char* function : {"z^2 + 1", "z - sqrt(-100 - x^2)"}) {
        point3 p{1, 2, 0.3};
        EXPECT_THROW(implicit_face{function}.push(p), parserror) << function;
    }
}

TEST(Projection, ItemsFindTheEdgeOrFaceTheyShare) {
    using enum item_kind;
    domain solid;
    for (const lvector& on : {lvector{1}, lvector{1, 2}, lvector{2}}) {
        jointrec& corner = solid.jointlist[solid.jointlist.new_joint({})];
        // Joint 2 lies on both edges and both faces, joints 1 and 3 on one of each.
        corner.edges = corner.faces = on;
    }
    solid.edgelist[solid.edgelist.new_edge(1, 2)].faces = {1};
    solid.edgelist[solid.edgelist.new_edge(2, 3)].faces = {2};
    const struct {
        item_kind kind1;
        int index1;
        item_kind kind2;
        int index2, on_edge, on_face;
    } cases[] = {
        {joint, 2, joint, 3, 2, 2}, {joint, 1, joint, 3, 0, 0}, {joint, 2, edge, 2, 2, 2},
        {edge, 1, edge, 1, 1, 1},   {edge, 1, edge, 2, 0, 0},   {face, 2, joint, 2, 0, 2},
        {face, 2, edge, 1, 0, 0},   {face, 1, face, 1, 0, 1},   {interior, 0, joint, 1, 0, 0}};
    // A result of 0 means nothing is shared, as for joints 1 and 3. Face 2 and joint 2 share face
    // 2 but no edge. Swapping the items must not change the answer.
    for (const auto& c : cases) {
        EXPECT_EQ(solid.common_edge(c.kind1, c.index1, c.kind2, c.index2), c.on_edge);
        EXPECT_EQ(solid.common_edge(c.kind2, c.index2, c.kind1, c.index1), c.on_edge);
        EXPECT_EQ(solid.common_face(c.kind1, c.index1, c.kind2, c.index2), c.on_face);
        EXPECT_EQ(solid.common_face(c.kind2, c.index2, c.kind1, c.index1), c.on_face);
    }
}

}  // namespace
