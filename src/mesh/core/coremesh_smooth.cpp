// Smoothers: each pass finds a target for every Interior node and moves it half-way there.
#include <cmath>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"

namespace {

constexpr int max_triangle_passes = 40;
constexpr int max_tetrahedron_passes = 101;
constexpr int max_apex_trials = 100;

// The apex of a side b–c is first tried this far from the side's middle: a fraction of the
// spacing h, or, without a spacing, the height of the equilateral triangle on a unit side.
constexpr double first_apex_height = 0.55;
constexpr double equilateral_height = 0.866025;
/// Each trial mixes in a random share, within these limits, of the side's length.
constexpr double least_damping = 0.4;
constexpr double damping_range = 0.2;
/// The iteration stops when the height changes by less than this fraction.
constexpr double apex_tolerance = 0.01;

/// The weighted mean of the places that a node's cells want it at.
struct target {
    point3 sum;
    double weight = 0;

    void add(point3 place, double w) {
        sum += w * place;
        weight += w;
    }
    point3 offset_from(point3 p) const { return sum / weight - p; }
};

/// Each vertex is drawn to the cell's centre, the more the farther away it is.
void pull_to_centre(const coremesh& mesh, int cell, double size2, vector1<target>& targets) {
    const point3 centre = mesh.vertex_mean(cell);
    for (int k = 1; k <= mesh.sides(); ++k)
        targets[mesh.NODIX(cell, k)].add(centre, norm2(mesh.cell_point(cell, k) - centre) / size2);
}

double mean_spacing(const coremesh& mesh, int cell, const dvector& spacing) {
    double sum = 0;
    for (int k = 1; k <= mesh.sides(); ++k) sum += spacing[mesh.NODIX(cell, k)];
    return sum / mesh.sides();
}

bool is_free(const coremesh& mesh, int node) {
    return mesh.node_active(node) && mesh.node_interior(node);
}

/// Moves the node half-way to its target and back onto its surface; false when it stays put. The
/// surface passes through the node, within |P' − P| of the point P' half-way there; a projection
/// that carries P' farther than that, and farther than a cell, has gone across a crest or a trough
/// to another part of a steep surface. Along such a surface's all but level normal, nodes went
/// several cells away, some out of the domain, pass after pass. (Below a cell the projection's
/// own tolerance may exceed a node's last small moves.)
bool move_half_way(coremesh& mesh, int node, point3 offset, double size,
                   const region_surfaces& surfaces) {
    const int region = mesh.CELLREG[mesh.nodecells[node].get(1)];
    const point3 half_way = mesh.POS[node] + 0.5 * offset;
    const point3 on_surface = surfaces.project(half_way, region, size);
    if (const double landing = distance(on_surface, half_way);
        landing > size && landing > distance(half_way, mesh.POS[node]))
        return false;
    mesh.POS[node] = on_surface;
    return true;
}

/// Adds the apex of a well-shaped triangle of size h on the side b–c to a target. The height is
/// found by damped iteration, since projection onto the surface changes it.
void ortho2(target& apex, point3 b, point3 c, double h, int region,
            const region_surfaces& surfaces) {
    double length = distance(b, c);
    if (length == 0) return;
    const point3 middle = surfaces.project(midpoint(b, c), region, h);
    const point3 inward = cross(surfaces.gradient(middle, region), c - b);
    double scale = (h > 0 ? first_apex_height * h : equilateral_height) / length;
    point3 place;
    for (int trial = 0; trial < max_apex_trials; ++trial) {
        place = surfaces.project(middle + scale * inward, region, h);
        const double damping = least_damping + damping_range * mathfn::ranf();
        const double next = (1 - damping) * distance(place, middle) + damping * length;
        if (!(std::abs(length - next) >= apex_tolerance * next)) break;
        scale *= length / next;
        length = next;
    }
    if (is_finite(place)) apex.add(place, h > 0 ? 1 / h : 1);
}

}  // namespace

void coremesh2::stretch_mesh(coremesh& mesh, double tolerance, const dvector& spacing,
                             const region_surfaces& surfaces, const nvector& held_out,
                             bool until_settled) {
    const trace_scope trace{"coremesh2::stretch_mesh"};
    mesh.nodes_moved();
    vector1<target> targets;
    double last_rms = 0;
    for (int pass = 0; pass < max_triangle_passes; ++pass) {
        targets.assign(mesh.node_count(), {});
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            if (mesh.cell_active(cell) && !held_out.contains(mesh.CELLREG[cell]))
                pull_to_centre(mesh, cell, 1, targets);
        double squares = 0;
        int moved = 0;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            if (!is_free(mesh, node) || !(targets[node].weight > 0)) continue;
            const point3 offset = targets[node].offset_from(mesh.POS[node]);
            ++moved;
            // A node kept off another part of its surface moves no nearer its target by waiting.
            if (move_half_way(mesh, node, offset, spacing[node], surfaces))
                squares += norm2(offset) / (spacing[node] * spacing[node]);
        }
        if (moved == 0) return;
        const double rms = std::sqrt(squares / moved);
        if (rms <= tolerance || (until_settled && pass > 0 && !(rms < last_rms))) return;
        last_rms = rms;
    }
}

void coremesh2::relax_mesh(coremesh& mesh, double tolerance, const dvector& spacing,
                           const region_surfaces& surfaces) {
    const trace_scope trace{"coremesh2::relax_mesh"};
    mesh.nodes_moved();
    vector1<target> targets;
    dbox3 extent = dbox3::empty();
    for (int pass = 0; pass < max_triangle_passes; ++pass) {
        targets.assign(mesh.node_count(), {});
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            if (!mesh.cell_active(cell)) continue;
            const double h = spacing.empty() ? 1 : mean_spacing(mesh, cell, spacing);
            for (const rotation_row& row : numbering::triangle_rotations)
                if (const int node = mesh.NODIX(cell, row[1]); mesh.node_interior(node))
                    ortho2(targets[node], mesh.cell_point(cell, row[2]),
                           mesh.cell_point(cell, row[3]), h, mesh.CELLREG[cell], surfaces);
        }
        double squares = 0;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            if (!is_free(mesh, node) || !(targets[node].weight > 0)) continue;
            extent.extend(mesh.POS[node]);
            const point3 offset = targets[node].offset_from(mesh.POS[node]);
            if (move_half_way(mesh, node, offset, spacing.empty() ? 1 : spacing[node], surfaces))
                squares += norm2(offset);
        }
        if (std::sqrt(squares) <= tolerance * norm(extent.size())) return;
    }
}

void coremesh3::stretch_mesh3(coremesh& mesh, double tolerance, int region,
                              const dvector& spacing) {
    const trace_scope trace{"coremesh3::stretch_mesh3"};
    const auto start = timeutil::cpu_msec();
    mesh.nodes_moved();
    lvector cells, nodes;
    dvector sizes;  // the spacing of each listed cell, which no pass changes
    for (int cell = 1; cell <= mesh.cell_count(); ++cell)
        if (mesh.cell_active(cell) && (region <= 0 || mesh.CELLREG[cell] == region)) {
            cells.push(cell);
            sizes.push(mean_spacing(mesh, cell, spacing));
        }
    for (int node = 1; node <= mesh.node_count(); ++node)
        if (is_free(mesh, node) && (region <= 0 || mesh.KINDEX[node] == region)) nodes.push(node);

    vector1<target> targets(mesh.node_count());
    for (int pass = 0; pass < max_tetrahedron_passes; ++pass) {
        for (const int node : nodes) targets[node] = {};
        for (int i = 1; i <= cells.size(); ++i)
            if (const double h = sizes[i]; h != 0) pull_to_centre(mesh, cells[i], h * h, targets);
        double squares = 0;
        for (const int node : nodes) {
            if (targets[node].weight == 0) continue;
            const point3 offset = targets[node].offset_from(mesh.POS[node]);
            squares += norm2(offset);
            mesh.POS[node] += 0.5 * offset;
        }
        if (std::sqrt(squares) < tolerance) break;
    }
    debug_print("STRETCH_MESH3 TIME = %d MS\n", static_cast<int>(timeutil::cpu_msec(start)));
}
