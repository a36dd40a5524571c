// The global operators with one value: integrals, extrema, point values and boundary positions.
#include <cmath>
#include <optional>

#include "baselib/runtime/trace.h"
#include "expr/cellint.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/numbering.h"
#include "solve/boundary.h"
#include "solve/fit_values.h"
#include "solve/mesh_cursor.h"

namespace {

/// How far outside a cell, in local coordinates, VAL's point may lie.
constexpr double point_tolerance = 0.01;
/// The same for the line through a boundary face.
constexpr double face_tolerance = 0.001;
// Starting value of the search: if no node's value beats it, fit.value stays at -1e300 for a
// maximum and 1e300 for a minimum.
constexpr double no_extremum = 1e300;

/// The (cell, side) pairs that the masks select, in that order.
const llvector& selected_sides(fitrec& fit) {
    // The list is built once and kept in the fit, so the masks must be filled before the first
    // call; a later change to them has no effect while the list holds anything.
    if (!fit.selected_sides.empty()) return fit.selected_sides;
    const compmesh& mesh = *fit.run->mesh;
    const bitvector& boundaries = mesh.dimension == 3 ? fit.face_mask : fit.edge_mask;
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (!mesh.cell_active(c) || !fit.region_mask.test(mesh.CELLREG[c])) continue;
        for (int side = 1; side <= mesh.sides(); ++side)
            if (boundaries.test(mesh.BDID(c, side))) fit.selected_sides.push({c, side});
    }
    return fit.selected_sides;
}

/// Whether the cell across a selected side visits it too. A periodic partner's side lies elsewhere.
bool seen_from_both_sides(const fitrec& fit, const compmesh& mesh, int cell, int side) {
    const int link = mesh.NABOR(cell, side);
    // Link 0 has no cell across. A negative link names a paired cell rather than an adjacent one,
    // and it counts here only on a contact boundary.
    if (link == 0 || (link < 0 && !is_contact_boundary(mesh, mesh.BDID(cell, side)))) return false;
    const int across = std::abs(link);
    return mesh.cell_active(across) && fit.region_mask.test(mesh.CELLREG[across]);
}

// Needs a cursor already placed in its cell, because the region selects the derivative trees. A
// global variable gets a single value, while eval_ba fills the entry of a nodal field.
void differentiate_at_point(fitrec& fit, mesh_cursor& cursor) {
    const pdedat& run = *fit.run;
    fit.derivatives.resize(run.variable_count);
    for (int k = 1; k <= run.variable_count; ++k) {
        const tree* derivative = trees::entry(fit.layer_trees, cursor.region(), k);
        if (k > run.field_count)
            fit.derivatives[k].assign(1, cursor.eval(derivative));
        else
            treeval::eval_ba(cursor.ev, fit.derivatives[k], derivative);
    }
}

/// Coordinate `axis` of a triangle's side where its other coordinate is that of `p`.
std::optional<double> meet_edge(const compmesh& mesh, int cell, int side, int axis, point3 p) {
    const rotation_row& row = numbering::triangle_rotation(side);
    const point3 from = mesh.cell_point(cell, row[2]), to = mesh.cell_point(cell, row[3]);
    const int other = 3 - axis;
    if (p[other] < std::min(from[other], to[other]) || p[other] > std::max(from[other], to[other]))
        return std::nullopt;
    // A side parallel to `axis` has no single crossing and would divide 0 by 0 below, so its first
    // end stands for it.
    if (from[other] == to[other]) return from[axis];
    // From (0,0) to (4,2) with axis 1 and p.y = 0.5, the fraction is 0.25 and the result is x = 1.
    return lerp(from, to, (p[other] - from[other]) / (to[other] - from[other]))[axis];
}

// Projects the face and the point along `axis` onto the plane of the other two coordinates, then
// interpolates the corners' `axis` coordinate there. The point's own value on `axis` has no
// influence.
std::optional<double> meet_face(const compmesh& mesh, int cell, int face, int axis, point3 p) {
    const auto flat = [axis](point3 q) { return point3{axis == 1 ? q.y : q.x, axis == 3 ? q.y : q.z, 0}; };
    const position_list& corners = numbering::tet_face(face);
    const point3 a = mesh.cell_point(cell, corners[1]), b = mesh.cell_point(cell, corners[2]),
                 c = mesh.cell_point(cell, corners[3]);
    if (coremesh2::intri3(flat(a), flat(b), flat(c), flat(p)) >= face_tolerance) return std::nullopt;
    return coremesh2::interp_tri3(flat(a), a[axis], flat(b), b[axis], flat(c), c[axis], flat(p));
}

}  // namespace

double fitting::do_volint(fitrec& fit, const dvector2& solution, double time) {
    const trace_scope trace{"fitting::do_volint"};
    mesh_cursor cursor{*fit.run, eval_role::fitting, solution, time};
    double sum = 0;
    for_active_cells(*fit.run, [&](int c) {
        if (!fit.region_mask.test(cursor.mesh.CELLREG[c])) return;
        cursor.integrate_over(c);
        sum += treeval::vol_integrate(cursor.ev, region_tree(fit, cursor.region()));
    });
    return sum;
}

double fitting::do_surfint(fitrec& fit, const dvector2& solution, double time) {
    const trace_scope trace{"fitting::do_surfint"};
    pdedat& run = *fit.run;
    mesh_cursor cursor{run, eval_role::fitting, solution, time};
    std::optional<mesh_cursor> partner;  // made for the first contact side, where JUMP has a value
    double sum = 0;
    int visited = 0;
    for (const auto [cell, side] : selected_sides(fit)) {
        cursor.integrate_sides_of(cell);
        if (cursor.mesh.NABOR(cell, side) < 0) {
            if (!partner) partner.emplace(run, eval_role::fitting, solution, time);
            face_partner(cursor, side, *partner);
        }
        // A side between two selected cells is listed twice, once from each cell, so each visit
        // counts half: integrals of 3 and 5 add 4, the mean of the two sides.
        const double share = seen_from_both_sides(fit, cursor.mesh, cell, side) ? 0.5 : 1;
        sum += share * treeval::surf_integrate(cursor.ev, region_tree(fit, cursor.region()), side);
        if (++visited % tick_interval == 0) run.cpu_tick();
    }
    return sum;
}

void fitting::find_minmax(fitrec& fit, const dvector2& solution, double time) {
    mesh_cursor cursor{*fit.run, eval_role::fitting, solution, time};
    const double sign = fit.kind == fit_kind::globalmax ? 1 : -1;
    fit.value = -sign * no_extremum;
    fit.point = {};
    for_each_node(*fit.run, cursor, [&](int) {
        const double value = cursor.eval(region_tree(fit, cursor.region()));
        // With sign -1 a value of 2 beats 5, because -2 > -5. Equal values keep the node found
        // first, and the negated test also passes over a NaN.
        if (!(sign * value > sign * fit.value)) return;
        fit.value = value;
        fit.point = cursor.at.point;
    });
}

double fitting::evalat(fitrec& fit, const dvector2& solution, double time) {
    if (!fit.second || !fit.second->is(opcode::pointval))
        parse_error_at(fit.second, "Coordinate Point Expected");
    mesh_cursor cursor{*fit.run, eval_role::fitting, solution, time};
    // The point's coordinates are expressions to be evaluated before its cell is known, so the
    // cursor takes an arbitrary position first.
    cursor.stand_anywhere();
    cursor.at.point = treeval::eval_pointval(cursor.ev, fit.second, fit.run->dimension);
    cursor.mesh.finder.build_finder();
    const int found = cursor.mesh.finder.find_holding_cell(cursor.at, point_tolerance);
    // A found_cell of 0 tells a point that no cell holds from a value that is really 0. Only a
    // positive result is localized exactly below; a negative one keeps the position that the
    // search left.
    fit.found_cell = std::abs(found);
    if (fit.found_cell == 0) return 0;
    if (found > 0) cursor.at.localize_exact(cursor.at.point);
    if (fit.has_derivatives) differentiate_at_point(fit, cursor);
    return cursor.eval(region_tree(fit, cursor.region()));
}

double fitrec::find_bpos(point3 p) {
    const compmesh& mesh = *run->mesh;
    // Relies on fit_kind listing the position kinds in axis order from bxposop, which gives axis
    // 1.
    const int axis = 1 + static_cast<int>(kind) - static_cast<int>(fit_kind::bxposop);
    if (mesh.dimension < 2 || axis > mesh.dimension) return 0;
    const auto meet = mesh.dimension == 2 ? meet_edge : meet_face;
    // The sides come by cell and then by side, so where the line meets the boundary several times
    // the first one listed wins, not the one nearest to p. No crossing gives 0, the same as a
    // crossing at 0.
    for (const auto [cell, side] : ::selected_sides(*this))
        if (const auto coordinate = meet(mesh, cell, side, axis, p)) return *coordinate;
    return 0;
}
