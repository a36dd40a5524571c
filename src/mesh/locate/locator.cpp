// Placing a locator, and the geometry at its point.
#include "mesh/locate/locator.h"

#include <array>
#include <cmath>
#include <limits>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "expr/quadrature.h"
#include "mesh/core/basisfun.h"

namespace {

constexpr int max_newton_steps = 30;
constexpr double newton_tolerance = 1e-6;  ///< on the step in local coordinates
constexpr double far_outside = 100;        ///< squared local coordinates at which Newton gives up
/// Newton converges quadratically: from a step of 1e-6 two more reach round-off.
constexpr int max_polish_steps = 4;

/// The two local coordinates whose gradients differ by the tangent of each tetrahedron edge.
constexpr int tangent_pairs[6][2] = {{1, 2}, {3, 2}, {1, 3}, {1, 4}, {4, 2}, {3, 4}};

/// The rules that integrate a cell's measure, by geometric basis; only curved cells use them.
/// The Jacobian of a cubic triangle is of the fourth degree and that of a cubic tetrahedron of the
/// sixth, which the seven- and twenty-four-point rules integrate exactly: with fewer points the
/// measure would change as the inner nodes move.
const quadrature& measure_rule(basis_id basis) {
    static const std::array<quadrature, static_cast<int>(basis_id::tet20) + 1> rules{
        quadrature{},     quadrature{1, 2}, quadrature{1, 3}, quadrature{1, 5},
        quadrature{2, 3}, quadrature{2, 4}, quadrature{2, 7}, quadrature{2, 7},
        quadrature{3, 5}, quadrature{3, 5}, quadrature{3, 24}};
    return rules[static_cast<int>(basis)];
}

void close_sum(local_coords& local, int dimension) {
    double last = 1;
    for (int j = 1; j <= dimension; ++j) last -= local[j];
    local[dimension + 1] = last;
}

}  // namespace

void locator::localize_ac(const local_coords& at) {
    local = at;
    if (element->curved) {
        curved_jacobian(&point);
    } else {
        point = element->interp(local);
        jacobian();
    }
    clear_valid_flags();
}

void locator::localize_ag(const local_coords& at, point3 p) {
    local = at;
    point = p;
    jacobian();
    clear_valid_flags();
}

void locator::localize_gc(point3 p) {
    point = p;
    if (element->dimension >= 1) {
        local = element->centroid;
        if (element->curved && element->dimension > 1)
            solve_curved();
        else
            solve_straight();
    }
    clear_valid_flags();
}

void locator::jacobian() {
    if (element->curved)
        curved_jacobian(nullptr);
    else
        static_cast<cell_map&>(*this) = element->straight_map();
}

/// Also gives the global point of `local`, when asked.
void locator::curved_jacobian(point3* image) {
    const elements& cell = *element;
    const bool isoparametric = cell.xbasis == cell.basis;
    if (isoparametric) {
        local_basis();
    } else {
        basisfun::basis(local, shape_values_, cell.xbasis);
        basisfun::basis_p(local, shape_derivs_, cell.xbasis);
    }
    const auto combine = [&cell](const double* weights) {
        point3 sum;
        for (int k = 0; k < cell.xnode_count; ++k) sum += weights[k] * cell.positions[k + 1];
        return sum;
    };
    const dmatrix& derivs = isoparametric ? local_derivs : shape_derivs_;
    for (int j = 1; j <= cell.dimension; ++j) J[j] = combine(derivs.row(j).data());
    if (image) *image = combine((isoparametric ? values : shape_values_).data());
    invert_cell_map(*this, cell.dimension);
}

void locator::solve_straight() {
    const int dimension = element->dimension;
    jacobian();
    const point3 offset = point - element->positions[dimension + 1];
    for (int j = 1; j <= dimension; ++j) {
        local[j] = dot(offset, G[j]);
        if (dimension == 2) local[j] = limitsp(local[j]);
    }
    close_sum(local, dimension);
}

double locator::newton_step() {
    const int dimension = element->dimension;
    point3 image;
    curved_jacobian(&image);
    if (det == 0) return 0;
    // G of a tetrahedron has the wrong sign where the map is inverted.
    const point3 residual = dimension == 3 && det < 0 ? image - point : point - image;
    double step2 = 0;
    for (int j = 1; j <= dimension; ++j) {
        const double step = dot(G[j], residual);
        local[j] += step;
        step2 += step * step;
    }
    close_sum(local, dimension);
    return std::sqrt(step2);
}

void locator::solve_curved() {
    for (int steps = 0; steps < max_newton_steps; ++steps) {
        const double step = newton_step();
        if (det == 0) return;
        double size2 = 0;
        for (const double l : local.value) size2 += l * l;
        if (!(step > newton_tolerance && size2 < far_outside)) break;
    }
    jacobian();
}

void locator::localize_exact(point3 p) {
    localize_gc(p);
    const int dimension = element->dimension;
    if (dimension < 2) return;
    if (element->curved) {
        const local_coords converged = local;
        double last = std::numeric_limits<double>::infinity();
        for (int steps = 0; steps < max_polish_steps; ++steps) {
            const local_coords before = local;
            const double step = newton_step();
            if (det == 0 || !(step < last)) {
                // Round-off, or a point so far outside that Newton does not settle.
                local = det == 0 || !(last < newton_tolerance) ? converged : before;
                break;
            }
            last = step;
        }
        jacobian();
    } else if (dimension == 2) {
        const point3 offset = point - element->positions[dimension + 1];
        for (int j = 1; j <= dimension; ++j) local[j] = dot(offset, G[j]);
        close_sum(local, dimension);
    }
    clear_valid_flags();
}

double locator::limitsp(double x) { return static_cast<double>(static_cast<float>(x + 1)) - 1; }

bool locator::unit_normal() {
    normal_valid = side >= 1 && side <= 4;
    normal = normal_valid ? unit(-G[side]) : point3{};
    return normal_valid;
}

bool locator::unit_tangent() {
    tangent = {};
    if (element->dimension < 3) {
        tangent_valid = side >= 1 && side <= 3;
        if (tangent_valid) tangent = unit(point3{G[side].y, -G[side].x, 0});
    } else {
        tangent_valid = edge >= 1 && edge <= 6;
        if (tangent_valid)
            tangent = unit(G[tangent_pairs[edge - 1][0]] - G[tangent_pairs[edge - 1][1]]);
    }
    return tangent_valid;
}

void locator::set_normal(point3 v) {
    if (norm2(v) != 0) normal = unit(v);
    normal_valid = true;
}

void locator::set_normal_xyz(double x, double y, double z) {
    normal = unit(point3{x, y, z});
    normal_valid = true;
}

void locator::set_tangent(point3 v) {
    if (norm2(v) != 0) tangent = unit(v);
    tangent_valid = true;
}

double locator::cell_area(int space_dimension) {
    const auto& p = element->positions;
    using enum basis_id;
    switch (element->xbasis) {
    case lin2:
    case lin3:
    case lin4: return distance(p[1], p[2]);
    case tri3: {
        const point3 twice_area = cross(p[2] - p[1], p[3] - p[1]);
        return (space_dimension == 2 ? twice_area.z : norm(twice_area)) / 2;
    }
    case tet4: return dot(cross(p[2] - p[1], p[3] - p[1]), p[4] - p[1]) / 6;
    case tri6:
    case tri9:
    case tet10:
    case tet20: {
        const quadrature& rule = measure_rule(element->xbasis);
        double sum = 0;
        for (int q = 1; q <= rule.count; ++q) {
            const auto& [l1, l2, l3, l4] = rule.points[q];
            localize_ac({l1, l2, l3, l4});
            sum += rule.weights[q] * measure_factor;
        }
        return sum;
    }
    default: exec_err(strformat("CELL_AREA BAD xbasis=%d", static_cast<int>(element->xbasis)));
    }
}

void locator::init_quadratures() { measure_rule(basis_id::lin2); }
