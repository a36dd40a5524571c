// Placing the quadrature points of a cell and of its sides, and their weights.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"
#include "expr/cell_quadrature.h"
#include "expr/cellint.h"
#include "expr/treeval.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

void require(const quadrature& rule) {
    if (rule.count < 1) fatal_err("Quadrature has not been initialized!");
}

void place(locator& at, elements& cell, const local_coords& local) {
    at.init(cell);
    at.localize_ac(local);
    at.local_basis();
    at.neighbour = nullptr;
}

/// A point of a side, in the coordinates of the cell: that of the opposite vertex is 0.
local_coords on_side(const quadrature::point& point, int side) {
    local_coords local;
    for (int k = 1; k <= 4; ++k) local[k] = k < side ? point[k - 1] : k == side ? 0 : point[k - 2];
    return local;
}

void place_side(evaluator& ev, locvector& points, int side) {
    elements& cell = *ev.cell;
    points.resize(cell.dimension > 1 ? ev.surface_rule.count : 0);
    for (int p = 1; p <= points.size(); ++p) {
        locator& at = points[p];
        place(at, cell, on_side(ev.surface_rule.points[p], side));
        at.side = side;
        // A simplex's measure is its side's times its height over it, 1 / |G|, by the dimension.
        at.weighted_normal =
            at.G[side] * (-ev.surface_rule.weights[p] * cell.dimension * at.measure_factor);
        at.surface_weight = std::copysign(norm(at.weighted_normal), ev.surface_rule.weights[p]);
    }
}

point3 centre(const locvector& points) {
    point3 sum;
    for (int p = 1; p <= points.size(); ++p) sum += points[p].point;
    return sum / points.size();
}

/// The optimal share of upwinding, coth(P) - 1 / P at the cell Peclet number P = h |v| / 2k.
double upwind_share(double diffusivity, double speed, double h) {
    constexpr double convective_above = 10, series_below = 0.1;
    const double k = std::abs(diffusivity);
    if (h * speed > convective_above * k) return 1 - 2 * k / (h * speed);
    const double peclet = 0.5 * speed * h / k;
    if (peclet < series_below) return (1 - peclet * peclet / 15) * peclet / 3;
    return 1 / std::tanh(peclet) - 1 / peclet;
}

/// The multiple of v . grad(basis) that is added to the weight functions at a point.
double upweight(const evaluator& ev, double diffusivity, point3 velocity) {
    constexpr double standstill = 1e-37;
    const int dimension = ev.cell->dimension;
    const double measure = std::abs(ev.point->measure_factor);
    const double speed = norm(velocity);
    if (speed <= standstill || measure == 0) return 0;
    const double h = dimension == 1   ? measure
                     : dimension == 2 ? std::sqrt(measure)
                                      : mathfn::cube_root(measure);
    return ev.run->settings.upfactor * 0.5 * h * upwind_share(diffusivity, speed, h) / speed /
           dimension;
}

// Reusing the points of straight cells.

/// The vertices and bases of a cell, hashed (FNV-1a).
std::uint64_t fingerprint(const elements& cell) {
    std::uint64_t hash = 14695981039346656037ULL;
    const auto mix = [&hash](const void* start, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(start);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    };
    mix(&cell.positions[1], cell.xnode_count * sizeof(point3));
    mix(&cell.basis, sizeof cell.basis);
    return hash;
}

/// The record that may hold the cell's points; none for a curved cell or another rule.
point_cache::cell_record* cached_record(point_cache& cache, const elements& cell,
                                        const quadrature& rule) {
    if (cell.curved || cell.cell < 1 || cell.dimension < 1) return nullptr;
    if (!cache.serves(rule.dimension, rule.count)) return nullptr;
    return &cache.record(cell.cell);
}

std::size_t vertex_numbers(const elements& cell) { return 3 * std::size_t(cell.xnode_count); }

/// Whether the record was made from this very cell.
bool holds(const point_cache::cell_record& record, const elements& cell) {
    return record.basis == cell.basis && !record.numbers.empty() &&
           std::memcmp(record.numbers.data(), &cell.positions[1],
                       vertex_numbers(cell) * sizeof(double)) == 0;
}

/// The basis derivatives of a point by axis, as far as the cell has axes.
std::array<dvector*, 3> slopes_of(locator& at) { return {&at.dx, &at.dy, &at.dz}; }

/// Places the points as `place` would, with the numbers that it gave before.
void place_from(const point_cache::cell_record& record, locvector& points, elements& cell,
                const quadrature& rule) {
    const int n = cell.node_count;
    const cell_map& map = cell.straight_map();
    const double* next = record.numbers.data() + vertex_numbers(cell);
    for (int q = 1; q <= rule.count; ++q) {
        locator& at = points[q];
        const auto [a, b, c, d] = rule.points[q];
        at.init(cell);
        at.local = {a, b, c, d};
        at.point = {next[0], next[1], next[2]};
        next += 3;
        static_cast<cell_map&>(at) = map;
        at.local_basis();
        const auto slopes = slopes_of(at);
        for (int axis = 0; axis < cell.dimension; ++axis, next += n) {
            slopes[axis]->resize(n);
            std::copy_n(next, n, slopes[axis]->data());
        }
        at.gradient_valid = true;
        at.neighbour = nullptr;
    }
}

/// Counts the sighting of a cell placed afresh, and stores its points once it is seen often.
void remember(point_cache& cache, point_cache::cell_record& record, locvector& points,
              const elements& cell) {
    if (!point_cache::seen_often(record, [&cell] { return fingerprint(cell); })) return;
    const int n = cell.node_count;
    const std::size_t count =
        vertex_numbers(cell) + std::size_t(points.size()) * (3 + std::size_t(cell.dimension) * n);
    if (record.numbers.size() != count && !cache.has_room(count)) return;
    if (record.numbers.size() != count) cache.count_stored(count);
    record.numbers.resize(count);
    record.basis = cell.basis;
    double* next = record.numbers.data();
    std::memcpy(next, &cell.positions[1], vertex_numbers(cell) * sizeof(double));
    next += vertex_numbers(cell);
    for (int q = 1; q <= points.size(); ++q) {
        locator& at = points[q];
        if (!at.gradient_valid) at.local_basisx();
        *next++ = at.point.x;
        *next++ = at.point.y;
        *next++ = at.point.z;
        const auto slopes = slopes_of(at);
        for (int axis = 0; axis < cell.dimension; ++axis, next += n)
            std::memcpy(next, slopes[axis]->data(), n * sizeof(double));
    }
}

/// Places the volume points of the cell with their weights, from the cache where it holds them,
/// and sums the weights into the cell's measure.
void place_volume(evaluator& ev, elements& cell) {
    const quadrature& rule = ev.volume_rule;
    cell_quadrature& points = *ev.cell_points;
    points.volume_pending = false;
    points.unplaced = nullptr;
    point_cache::cell_record* record = cached_record(points.placed, cell, rule);
    if (record && holds(*record, cell)) {
        place_from(*record, points.volume, cell, rule);
    } else {
        for (int q = 1; q <= rule.count; ++q) {
            const auto [a, b, c, d] = rule.points[q];
            place(points.volume[q], cell, {a, b, c, d});
        }
        if (record) remember(points.placed, *record, points.volume, cell);
    }
    cell.measure = 0;
    for (int q = 1; q <= rule.count; ++q) {
        locator& at = points.volume[q];
        at.volume_weight = rule.weights[q] * at.measure_factor;
        cell.measure += at.volume_weight;
    }
}

/// Gives the placed points the weight functions of another basis.
void weigh_by(cell_quadrature& points, basis_id weight_basis) {
    for (int q = 1; q <= points.volume.size(); ++q) points.volume[q].local_weight(weight_basis);
}

/// The weight functions of the current cell, before its points are placed.
void set_weight_functions(cell_quadrature& points, const elements& cell, basis_id weight_basis) {
    const bool own = weight_basis == cell.basis;
    points.weight_count = own ? cell.node_count : basis_of(weight_basis).nodes;
    points.own_weights = own;
    points.weight_basis = weight_basis;
    points.side_placed = {};
}

/// Makes the cell current for its volume points, with the weight functions given.
void take_cell(evaluator& ev, elements& cell, basis_id weight_basis) {
    require(ev.volume_rule);
    cell_quadrature& points = *ev.cell_points;
    points.volume.resize(ev.volume_rule.count);
    set_weight_functions(points, cell, weight_basis);
    points.volume_pending = false;
    points.unplaced = nullptr;
}

/// The measure of a straight cell whose points wait: each point would have the measure factor of
/// the cell's map, so it is the sum that the points would give.
void measure_unplaced(const quadrature& rule, elements& cell) {
    const double factor = cell.straight_map().measure_factor;
    cell.measure = 0;
    for (int q = 1; q <= rule.count; ++q) cell.measure += rule.weights[q] * factor;
}

}  // namespace

void volume_weights(evaluator& ev, elements& cell) {
    take_cell(ev, cell, cell.basis);
    place_volume(ev, cell);
    ev.upwinding = false;
    ev.move_to(ev.cell_points->volume[1], cell);
}

void volume_weights_when_asked(evaluator& ev, elements& cell) {
    if (cell.curved || cell.dimension < 1) return volume_weights(ev, cell);
    take_cell(ev, cell, cell.basis);
    measure_unplaced(ev.volume_rule, cell);
    ev.cell_points->volume_pending = true;
    ev.upwinding = false;
    ev.move_to(ev.cell_points->volume[1], cell);
}

void reuse_volume_weights(evaluator& ev, elements& cell) {
    cell_quadrature& points = *ev.cell_points;
    if (ev.cell != &cell || points.unplaced || !points.own_weights ||
        points.weight_count != cell.node_count || points.volume.size() != ev.volume_rule.count ||
        ev.volume_rule.count < 1 || points.volume[1].element != &cell)
        return volume_weights(ev, cell);
    points.side_placed = {};
    ev.upwinding = false;
    ev.move_to(points.volume[1], cell);
}

void volume_weights(evaluator& ev, elements& cell, basis_id weight_basis) {
    volume_weights(ev, cell);
    if (weight_basis == cell.basis) return;
    cell_quadrature& points = *ev.cell_points;
    weigh_by(points, weight_basis);
    set_weight_functions(points, cell, weight_basis);
}

void deferred_volume_weights(evaluator& ev, elements& cell, basis_id weight_basis) {
    if (cell.curved || cell.dimension < 1) return volume_weights(ev, cell, weight_basis);
    take_cell(ev, cell, weight_basis);
    cell_quadrature& points = *ev.cell_points;
    points.unplaced = &cell;
    measure_unplaced(ev.volume_rule, cell);
    ev.upwinding = false;
    points.volume[1].init(cell);  // so that the current point lies in the cell
    ev.move_to(points.volume[1], cell);
}

void surface_weights(evaluator& ev, elements& cell) {
    require(ev.surface_rule);
    ev.cell = &cell;
    ev.cell_points->side_placed = {};
}

locvector& volume_points(evaluator& ev) {
    cell_quadrature& points = *ev.cell_points;
    if (elements* cell = points.unplaced) {
        place_volume(ev, *cell);
        if (!points.own_weights) weigh_by(points, points.weight_basis);
    } else if (points.volume_pending) {
        place_volume(ev, *ev.cell);
    }
    return points.volume;
}

locvector& side_points(evaluator& ev, int side) {
    locvector& points = ev.cell_points->sides[side];
    if (!std::exchange(ev.cell_points->side_placed[side], true)) place_side(ev, points, side);
    return points;
}

void link_sides(evaluator& ev, int side, evaluator& partner, int partner_side) {
    locvector& own = side_points(ev, side);
    locvector& facing = side_points(partner, partner_side);
    if (own.size() == 0) return;
    // The sides coincide, or across a periodic boundary lie a shift apart.
    const point3 shift = centre(facing) - centre(own);
    for (int p = 1; p <= own.size(); ++p) {
        const auto gap = [&](int q) { return norm2(facing[q].point - own[p].point - shift); };
        int nearest = 1;
        for (int q = 2; q <= facing.size(); ++q)
            if (gap(q) < gap(nearest)) nearest = q;
        own[p].neighbour = &facing[nearest];
        facing[nearest].neighbour = &own[p];
    }
}

void upwind_weights(evaluator& ev, tree_ref diffusivity, tree_ref velocity, double factor) {
    ev.upwinding = static_cast<bool>(velocity);
    if (!velocity) return;
    locvector& points = volume_points(ev);
    for (int q = 1; q <= points.size(); ++q) {
        locator& at = *(ev.point = &points[q]);
        const double k = eval(ev, diffusivity);
        point3 v;
        eval_vec(ev, v, velocity);
        v *= upweight(ev, k, v) * factor;

        if (!at.gradient_valid) at.local_basisx();
        at.upwind_shift.assign(at.values.size(), 0);
        const std::array<dvector*, 3> slopes = slopes_of(at);
        for (int axis = 1; axis <= ev.cell->dimension; ++axis)
            for (int i = 1; i <= at.values.size(); ++i)
                at.upwind_shift[i] += v[axis] * (*slopes[axis - 1])[i];
        at.upwind_values = at.values;
        for (int i = 1; i <= at.values.size(); ++i) at.upwind_values[i] += at.upwind_shift[i];
    }
}

}  // namespace treeval
