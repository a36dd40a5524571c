#include "plot/plotdata.h"

#include <algorithm>
#include <numbers>
#include <numeric>
#include <utility>

#include "baselib/runtime/errors.h"
#include "expr/treeedit.h"
#include "plot/mesh_builders.h"
#include "plot/plot_geometry.h"
#include "plot/plotrec.h"
#include "plot/sampler.h"

namespace plot {
namespace {

/// The weight of each node of a cell in the point at which one of them is evaluated.
constexpr double inward_weight = 0.001;

/// Calls `visit(node, cell)` for every node, with the first plot cell that holds it.
template <class Visitor>
void for_each_node(const plotbase& base, Visitor visit) {
    const plotmesh& mesh = *base.pmesh;
    tfvector done(mesh.node_count());
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (mesh.parents[cell] < 1) exec_err("Invalid Plot Cell Map");
        for (const int node : mesh.NODIX.row(cell)) {
            if (!std::exchange(done[node], true)) visit(node, cell);
        }
        tick_at(base, cell);
    }
}

point3 inside_point(const plotmesh& mesh, int node, int cell) {
    point3 sum;
    for (const int other : mesh.NODIX.row(cell)) sum += mesh.plot_points[other];
    return (mesh.plot_points[node] + sum * inward_weight) /
           (1 + inward_weight * mesh.nodes_per_cell);
}

/// The side of a computational cell that lies on the selected surface.
int surface_side(const plotbase& base, int parent) {
    for (int side = 4; side >= 1; --side) {
        if (base.surffaces.contains(base.mesh->BDID(parent, side))) return side;
    }
    exec_err("Bad Evaluation Side");
}

/// Goes to a point of an area plot, where the normal is that of the cut plane or the surface.
void stand_on_area(const plotbase& base, plot_sampler& sampler, int cell, point3 p) {
    const int parent = base.pmesh->parents[cell];
    sampler.move_to(parent, p);
    if (base.cutplane) {
        sampler.at.set_normal(base.cutnormal.normal);
    } else if (base.surface > 0 && base.mesh->dimension == 3) {
        sampler.at.side = surface_side(base, parent);
    }
}

/// Goes to a node of a path. Its values are printed as the values at that point, so it is located to
/// round-off; a path has few nodes.
void stand_on_path(const plotbase& base, plot_sampler& sampler, int node, int cell) {
    const plotmesh& mesh = *base.pmesh;
    sampler.move_exactly_to(mesh.parents[cell], mesh.plot_points[node]);
    const point3 tangent =
        mesh.plot_points[mesh.NODIX(cell, 2)] - mesh.plot_points[mesh.NODIX(cell, 1)];
    sampler.at.set_tangent(tangent);
    if (base.fromto) {
        sampler.at.set_normal(base.plane1.normal);
    } else if (base.boundary != 0) {
        const point2 normal = left_normal(tangent.xy()) * (base.rightnormal ? -1 : 1);
        sampler.at.set_normal_xyz(normal.x, normal.y, 0);
    }
}

}  // namespace

dvector build_contour_data(const plotbase& base, const treevector& formulas, plotrange& range) {
    const plotmesh& mesh = *base.pmesh;
    plot_sampler sampler{*base.problem};
    dvector values(mesh.node_count());
    for_each_node(base, [&](int node, int cell) {
        stand_on_area(base, sampler, cell, inside_point(mesh, node, cell));
        values[node] = sampler.value(formulas);
        range.include(values[node], mesh.POS[node].xy());
    });
    return values;
}

dpointvector build_vector_data(const plotbase& base, const treevector& formulas, plotrange& range) {
    const plotmesh& mesh = *base.pmesh;
    const bool projected = base.cutplane && base.mesh->dimension == 3 &&
                           std::ranges::any_of(formulas, [](const tree_ptr& formula) {
                               return formula && trees::vector_dim(*formula) > 2;
                           });
    plot_sampler sampler{*base.problem};
    dpointvector field(mesh.node_count());
    for_each_node(base, [&](int node, int cell) {
        stand_on_area(base, sampler, cell, mesh.plot_points[node]);
        const point3 value = sampler.vector_value(formulas);
        field[node] = projected ? plotbase3::project(base, value) : value.xy();
        range.include(norm(field[node]), mesh.POS[node].xy());
    });
    return field;
}

dvector2 build_line_data(const plotbase& base, const treevector2& formulas, plotrange& range) {
    plot_sampler sampler{*base.problem};
    dvector2 curves(formulas.size(), dvector(base.pmesh->node_count()));
    for_each_node(base, [&](int node, int cell) {
        stand_on_path(base, sampler, node, cell);
        for (int k = 1; k <= formulas.size(); ++k) {
            curves[k][node] = sampler.value(formulas[k]);
            range.include(curves[k][node]);
        }
    });
    return curves;
}

dvector build_grid_data(plotbase& base, const treevector& formulas, plotrange& range) {
    plotmesh& mesh = *base.pmesh;
    plot_sampler sampler{*base.problem};
    base.meshbox = dbox::empty();
    for_each_node(base, [&](int node, int cell) {
        stand_on_path(base, sampler, node, cell);
        mesh.POS[node].x = sampler.value(formulas);
        base.meshbox.extend(mesh.POS[node].xy());
    });
    range = {.low = 0, .high = 0};
    range.include(0);
    range.include(mesh.node_count());
    dvector numbers(mesh.node_count());
    std::iota(numbers.begin(), numbers.end(), 1);
    return numbers;
}

namespace {

/// In cylindrical coordinates SURF_INTEGRATE and VOL_INTEGRATE take the integral over the figure
/// of revolution, weighting each value by the circumference at the radius of `places[node]`.
double integrate_on_mesh(const plotrec& request, dvector values, const dpoint3vector& places) {
    if (const int axis = radial_axis(*request.run); axis != 0 && request.integrate_volume) {
        for (int node = 1; node <= values.size(); ++node) {
            values[node] *= 2 * std::numbers::pi * places[node][axis];
        }
    }
    return request.base().pmesh->plot_integrate(values);
}

}  // namespace

dvector integrate_1dplot(const plotrec& request, const dvector2& curves) {
    const plotmesh& mesh = *request.base().pmesh;
    dvector integrals;
    for (const dvector& curve : curves) {
        integrals.push(integrate_on_mesh(request, curve, mesh.plot_points));
    }
    return integrals;
}

double integrate_2dplot(const plotrec& request, const dvector& values) {
    return integrate_on_mesh(request, values, request.base().pmesh->POS);
}

}  // namespace plot
