/*
 * Builds the wall function of each edge in one outline and evaluates it, with its gradient, three
 * tenths of the way along. The function must vanish there and its gradient must point to the right
 * of travel.
 */
#include <gtest/gtest.h>

#include "expr/treecontext.h"
#include "expr/treeval.h"
#include "prepared_outline.h"

namespace {

TEST(WallFunctions, VanishOnTheirEdgeAndRiseToItsRight) {
    // A line, a counter-clockwise elliptic arc, a clockwise circular arc and a spline.
    const prepared_outline outline{
        "region 1 start(0,0) line to (6,1) arc(center=4,1) to (4,4) arc(radius=-2) to (2,4) "
        "spline to (0,3) to (-1,1) to close"};
    treecontext context{outline.run};
    evaluator& ev = outline.run.evaluator_for(eval_role::constant);
    constexpr double step = 1e-5;
    for (const edgerec& edge : outline.shape.edgelist) {
        SCOPED_TRACE(edge.number);
        facerec wall;
        wall.face_function(edge, context);
        const point3 p = edge.move_dist(outline.shape.jointlist, 0.3 * edge.length);
        const point3 ahead = edge.move_dist(outline.shape.jointlist, 0.3 * edge.length + step);
        const point3 right = lift(-left_normal(unit(ahead - p).xy()));
        point3 gradient;
        treeval::eval_vec(ev, gradient, wall.gradient, p);
        EXPECT_NEAR(treeval::eval_at_xyz(ev, wall.function, p), 0, 1e-9);
        EXPECT_NEAR(dot(unit(gradient), right), 1, 1e-6);
        // The function is about zero at p, so its value one step to the right, divided by the
        // step, is the slope and must match the gradient's length.
        EXPECT_NEAR(treeval::eval_at_xyz(ev, wall.function, p + step * right) / step,
                    norm(gradient), 0.1 * norm(gradient));
    }
}

}  // namespace
