/*
 * Gives a face the expression trees of the wall over an edge, and lists and numbers faces. The
 * type of the edge selects the formula; function and gradient are built as a pair and then both
 * classified and simplified before the face takes them over. Faces are numbered by their place in
 * the list, counted from 1.
 */
#include "domain/plane/faces.h"

#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "domain/plane/edges.h"
#include "domain/plane/item_listing.h"
#include "expr/treebuild.h"
#include "expr/treeclas.h"
#include "expr/treesimp.h"
#include "mesh/core/compmesh.h"

namespace {

using namespace treebuild;

struct wall_trees {
    tree_ptr function, gradient;
};

wall_trees line_wall(const line2& line) {
    const point3 normal{line.a, line.b, 0};
    return {plus(plus(times(line.a, trees::coord_node(1)), times(line.b, trees::coord_node(2))),
                 trees::constant(line.c)),
            vector_of(3, {}, [&](int axis) { return trees::constant(normal[axis]); })};
}

wall_trees arc_wall(const arc_spec& arc) {
    const double sense = arc.sweep < 0 ? -1 : 1;
    const point2 weight = sense * point2{arc.r2 / arc.r1, arc.r1 / arc.r2};
    const auto spoke = [&](int axis) {
        return minus(trees::coord_node(axis), trees::constant(arc.center[axis]));
    };
    const auto term = [&](int axis) {
        return times(weight[axis] / 2, trees::insert(spoke(axis), opcode::square));
    };
    return {minus(plus(term(1), term(2)), trees::constant(sense * arc.r1 * arc.r2 / 2)),
            vector_of(3, {}, [&](int axis) {
                // The halves in the function cancel on differentiation. The wall is upright, so
                // the third component is left null, and `weight` has no third entry to read.
                return axis < 3 ? times(weight[axis], spoke(axis)) : nullptr;
            })};
}

wall_trees spline_wall(const cubic_spec& cubic) {
    wall_trees wall{trees::new_node(opcode::cubicf), trees::new_node(opcode::cubicg)};
    // Both nodes keep the address of the edge's own cubic, so it must be passed by reference all
    // the way from the edge.
    wall.function->spline = wall.gradient->spline = &cubic;
    return wall;
}

wall_trees wall_over(const edgerec& edge) {
    if (edge.type == curve_type::line) return line_wall(edge.line);
    if (edge.is_arc()) return arc_wall(edge.arc);
    if (edge.type == curve_type::cubic) return spline_wall(edge.cubic);
    exec_err("Illegal Boundary Shape");
}

tree_ptr ready_to_evaluate(const treecontext& context, tree_ptr root) {
    treeclas::classify_value(context, root.get());
    // Simplifying takes the tree and may return another root, so the classes are worked out again
    // on the result.
    root = treesimp::simplify(context, std::move(root));
    treeclas::classify_rhs(context, root.get());
    treeclas::classify_value(context, root.get());
    return root;
}

}  // namespace

// Defined here because the owning pointers need the complete types that the header only declares.
facerec::facerec() = default;
facerec::~facerec() = default;

void facerec::face_function(const edgerec& edge, treecontext& context) {
    const trace_scope trace{"mesher3::face_function"};
    wall_trees wall = wall_over(edge);
    function = ready_to_evaluate(context, std::move(wall.function));
    gradient = ready_to_evaluate(context, std::move(wall.gradient));
}

void facerec::print(std::FILE* out) const {
    std::fprintf(out, "Face %5d  ", number);
    if (!live) {
        if (merge > 0)
            std::fprintf(out, "MERGE %d\n", merge);
        else
            std::fputs("DEAD\n", out);
        return;
    }
    std::fprintf(out, "BCTAG=%d ", bctag);
    if (kind == face_kind::surface)
        std::fprintf(out, "(Bface %2d) (surface %2d)", base, level);
    else
        std::fprintf(out, "(Bedge %2d) (layer %4d)", base, level);
    std::fprintf(out, " (regions=%d,%d) ", regions[0], regions[1]);
    item_listing::enclosed(out, " (loops=", loops, ") ");
    item_listing::enclosed(out, " (bloops=", bloops, ") ");
    item_listing::enclosed(out, " (spaces=", spaces, ") ");
    if (!name.empty()) std::fprintf(out, " (name=%s)", name.c_str());
    item_listing::periodic_link(out, periodic, pimage);
    std::fputs(jump ? " jump\n" : "\n", out);
}

int facevec::new_face(face_kind kind) {
    facerec& face = append();
    face.kind = kind;
    return face.number = size();
}
