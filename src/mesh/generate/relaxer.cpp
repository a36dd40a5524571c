#include "mesh/generate/relaxer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "baselib/runtime/trace.h"
#include "graphics/dialog.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/symmetric3.h"
#include "solve/pdedat.h"

namespace {

/// Sets the steepness of the functional.
constexpr double target_ratio = 4;
constexpr int max_sweeps = 20;
constexpr int max_newton_steps = 50;
/// A node has settled when its step is below this fraction of the spacing.
constexpr double settled_step = 0.001;
/// The shape constant a is found to within this.
constexpr double root_accuracy = 0.001;
/// How many nodes ahead of the one being placed a sweep fetches the places of the neighbours, and
/// of the one whose ring is being read the cell list and the cells.
constexpr int places_ahead = 2, list_ahead = 4, cells_ahead = 2;

using lanes = double __attribute__((vector_size(16)));

}  // namespace

relaxer::relaxer(compmesh& mesh, double ratio) : mesh_{mesh}, seen_by_(mesh.node_count()) {
    // The root of exp(2a)/ratio − 2a·exp(a) + 1.
    for (double step = 1; std::abs(step) > root_accuracy; a_ += step) {
        const double e = std::exp(a_);
        step = (e * e / ratio - 2 * a_ * e + 1) / (2 * e * (1 - a_) - (1 + a_));
    }
    b_ = 0.5 * a_ * std::exp(-a_);
}

void relaxer::relax2(compmesh& mesh, double tolerance) {
    const trace_scope trace{"relaxer::relax2"};
    relaxer{mesh, target_ratio}.sweep_until(tolerance, 0);
}

void relaxer::relax3(compmesh& mesh, double tolerance, int region) {
    const trace_scope trace{"relaxer::relax3"};
    relaxer{mesh, target_ratio}.sweep_until(tolerance, region);
}

void relaxer::relax3(compmesh& mesh, double tolerance, const lvector& nodes) {
    const trace_scope trace{"relaxer::relax3"};
    relaxer{mesh, target_ratio}.sweep_until(tolerance, nodes);
}

void relaxer::sweep_until(double tolerance, int region) {
    lvector nodes;
    for (int n = 1; n <= mesh_.node_count(); ++n)
        if (mesh_.node_active(n) && mesh_.node_interior(n) && !mesh_.nodecells[n].empty() &&
            (region == 0 || mesh_.KINDEX[n] == region))
            nodes.push(n);
    sweep_until(tolerance, nodes);
}

void relaxer::sweep_until(double tolerance, const lvector& nodes) {
    const bool solid = mesh_.dimension != 2;
    if (solid) read_rings(nodes);
    for (int sweep = 1; sweep <= max_sweeps; ++sweep) {
        double movement = 0;
        for (int k = 1; k <= nodes.size(); ++k) {
            const int n = nodes[k];
            // A sweep waits on memory as much as on arithmetic, so the places of the neighbours
            // of the nodes to come are fetched ahead.
            if (solid && k + places_ahead <= nodes.size())
                for (int i = rings_.first_neighbour[k + places_ahead - 1],
                         last = rings_.first_neighbour[k + places_ahead];
                     i < last; ++i)
                    __builtin_prefetch(&mesh_.POS[rings_.neighbours[i]]);
            origin_ = mesh_.POS[n];
            if (solid) {
                meshmin3(n, k - 1);
            } else {
                ++visit_;
                meshmin2(n);
            }
            movement += norm2(mesh_.POS[n] - origin_) / (mesh_.SCALE[n] * mesh_.SCALE[n]);
            // A sweep over a large mesh outlasts a pause the user would notice.
            if (k % dialog::items_between_pumps == 0) let_window_in();
        }
        let_window_in();
        // The root-mean-square move of a node, in spacings, is at most the tolerance.
        if (movement <= tolerance * tolerance * nodes.size()) break;
    }
    mesh_.nodes_moved();
}

void relaxer::read_rings(const lvector& nodes) {
    std::size_t walls = 0, most_walls = 0, most_neighbours = 0;
    for (const int node : nodes) walls += mesh_.nodecells[node].size();
    rings_.faces.reserve(walls);
    rings_.scales.reserve(walls);
    // A node has about two neighbours for every three walls.
    rings_.neighbours.reserve(walls);
    rings_.first_face.reserve(nodes.size() + 1);
    rings_.mean_scales.reserve(nodes.size());
    rings_.first_neighbour.reserve(nodes.size() + 1);
    for (int k = 1; k <= nodes.size(); ++k) {
        const int node = nodes[k];
        // The lists wait on memory: the cell lists and then the cells of the nodes to come are
        // fetched ahead.
        if (k + list_ahead <= nodes.size())
            __builtin_prefetch(mesh_.nodecells[nodes[k + list_ahead]].begin());
        if (k + cells_ahead <= nodes.size())
            for (const int cell : mesh_.nodecells[nodes[k + cells_ahead]])
                __builtin_prefetch(&mesh_.NODIX(cell, 1));
        ++visit_;
        for (const int cell : mesh_.nodecells[node]) {
            const std::array<int, 3> face = opposite_face(cell, node);
            for (const int corner : face)
                if (std::exchange(seen_by_[corner], visit_) != visit_)
                    rings_.neighbours.push_back(corner);
            rings_.faces.push_back(face);
            rings_.scales.push_back((mesh_.SCALE[node] + mesh_.SCALE[face[0]] +
                                     mesh_.SCALE[face[1]] + mesh_.SCALE[face[2]]) /
                                    4);
        }
        const std::size_t first = rings_.first_face.back(), walls = rings_.faces.size() - first;
        double mean = 0;
        for (std::size_t i = first; i < rings_.faces.size(); ++i)
            mean += rings_.scales[i] / static_cast<double>(walls);
        rings_.mean_scales.push_back(mean);
        most_walls = std::max(most_walls, walls);
        most_neighbours =
            std::max(most_neighbours, rings_.neighbours.size() - rings_.first_neighbour.back());
        rings_.first_face.push_back(static_cast<int>(rings_.faces.size()));
        rings_.first_neighbour.push_back(static_cast<int>(rings_.neighbours.size()));
    }
    make_room(most_walls, most_neighbours);
}

void relaxer::make_room(std::size_t walls, std::size_t neighbours) {
    if (walls_.size() < walls) {
        walls_.resize(walls);
        corners_.resize(walls);
        heights_.resize(walls);
        powers_.resize(walls);
    }
    if (neighbours_.size() < neighbours) neighbours_.resize(neighbours);
}

void relaxer::let_window_in() {
    if (mesh_.dimension == 2)
        dialog::pump_events();
    else if (mesh_.problem)
        mesh_.problem->cpu_tick();
}

void relaxer::add_neighbour(int node) {
    if (std::exchange(seen_by_[node], visit_) != visit_)
        neighbours_[neighbours_used_++] = mesh_.POS[node] - origin_;
}

std::array<int, 3> relaxer::opposite_face(int cell, int node) const {
    // What `find_node` and `face_vertices` give, read here from the cell's row: a sweep asks this
    // for every cell of every node.
    const std::span<const int> vertices = mesh_.NODIX.row(cell);
    int at = 0;
    while (at < 4 && vertices[at] != node) ++at;
    if (at == 4) return mesh_.face_vertices(cell, mesh_.find_node(cell, node));
    const position_list& face = numbering::tet_face(at + 1);
    return {vertices[face[1] - 1], vertices[face[2] - 1], vertices[face[3] - 1]};
}

void relaxer::meshmin2(int node) {
    const std::size_t cells = mesh_.nodecells[node].size();
    make_room(cells, 2 * cells);
    walls_used_ = neighbours_used_ = 0;
    for (const int cell : mesh_.nodecells[node]) {
        const rotation_row& row = numbering::triangle_rotation(mesh_.find_node(cell, node));
        const int a = mesh_.NODIX(cell, row[2]), b = mesh_.NODIX(cell, row[3]);
        add_neighbour(a);
        add_neighbour(b);
        const point3 normal = lift(unit(left_normal((mesh_.POS[b] - mesh_.POS[a]).xy())));
        walls_[walls_used_++] = {normal, dot(normal, mesh_.POS[a] - origin_),
                                 (mesh_.SCALE[node] + mesh_.SCALE[a] + mesh_.SCALE[b]) / 3};
    }
    double mean_scale = 0;
    for (std::size_t i = 0; i < walls_used_; ++i)
        mean_scale += walls_[i].scale / static_cast<double>(walls_used_);
    minimise(node, 0.5, mean_scale);
}

void relaxer::meshmin3(int node, std::size_t k) {
    const int* const neighbours = rings_.neighbours.data() + rings_.first_neighbour[k];
    neighbours_used_ = rings_.first_neighbour[k + 1] - rings_.first_neighbour[k];
    for (std::size_t i = 0; i < neighbours_used_; ++i) {
        const point3& q = mesh_.POS[neighbours[i]];
        neighbours_[i] = {q.x - origin_.x, q.y - origin_.y, q.z - origin_.z};
    }
    // The corners first, the normals after: the square roots and divisions of the walls then
    // overlap instead of waiting on each other's loads.
    const int first = rings_.first_face[k];
    walls_used_ = rings_.first_face[k + 1] - first;
    // The places are read a coordinate at a time: copied whole, a place went through the stack
    // in pieces that the next load could not take at once.
    for (std::size_t i = 0; i < walls_used_; ++i) {
        const auto [a, b, c] = rings_.faces[first + i];
        const point3 &pa = mesh_.POS[a], &pb = mesh_.POS[b], &pc = mesh_.POS[c];
        const double ux = pb.x - pa.x, uy = pb.y - pa.y, uz = pb.z - pa.z;
        const double vx = pc.x - pa.x, vy = pc.y - pa.y, vz = pc.z - pa.z;
        wall& w = walls_[i];
        w.normal = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
        w.offset = 0;
        w.scale = rings_.scales[first + i];
        corners_[i] = {pa.x - origin_.x, pa.y - origin_.y, pa.z - origin_.z};
    }
    for (std::size_t i = 0; i < walls_used_; ++i) {
        wall& w = walls_[i];
        w.normal = unit(w.normal);
        w.offset = dot(w.normal, corners_[i]);
    }
    minimise(node, 1, rings_.mean_scales[k]);
}

void relaxer::minimise(int node, double spread_weight, double mean_scale) {
    // A wall's scale is at most the root-mean-square height of the other neighbours above it,
    // which keeps the functional meaningful in a flattened patch. Its own corners add nothing to
    // the sum of squares Σ (n·q − d)² = nᵀ(Σ q·qᵀ)n − 2d·n·Σ q + count·d².
    symmetric3 moments;
    point3 sum;
    for (const point3 q : std::span{neighbours_}.first(neighbours_used_)) {
        moments.add(1, q);
        sum += q;
    }
    const std::span<wall> walls{walls_.data(), walls_used_};
    const int count = static_cast<int>(neighbours_used_), others = count - mesh_.dimension;
    const double listed = count;
    // Where the node starts, p = 0, each height is −offset (to the sign of a zero, which
    // neither a comparison nor a sum below tells apart).
    double lowest_before = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < walls.size(); ++i) {
        wall& w = walls[i];
        const point3 n = w.normal;
        const double squares = n.x * dot(moments.row1, n) + n.y * dot(moments.row2, n) +
                               n.z * dot(moments.row3, n) +
                               w.offset * (listed * w.offset - 2 * dot(n, sum));
        if (others > 0 && spread_weight * squares < others * w.scale * w.scale)
            w.scale = std::sqrt(spread_weight * squares / others);
        w.inverse = 1 / w.scale;
        heights_[i] = -w.offset * w.inverse;
        lowest_before = std::min(lowest_before, -w.offset);
    }

    point3 p;
    const double a2 = a_ * a_, b2 = 2 * b_;
    for (int step = 1; step <= max_newton_steps; ++step) {
        // The exponentials before the sums, so that the calls do not break up the sums.
        for (std::size_t i = 0; i < walls.size(); ++i) powers_[i] = std::exp(-a_ * heights_[i]);
        // The sums of hessian.add(f, n) and descent −= g·n, two at a time in the lanes of a vector,
        // each lane the very sums of the scalar form: the rows' x and y, the rows' z in pairs, and
        // the descent's z as a sum of −g·n.z beside the third row's.
        lanes row1{0, 0}, row2{0, 0}, row3{0, 0}, z12{0, 0}, z3_descent{0, 0}, descent_xy{0, 0};
        if (mesh_.dimension == 2) z3_descent[0] = 1;
        for (std::size_t i = 0; i < walls.size(); ++i) {
            const wall& w = walls[i];
            const double s = heights_[i], e = powers_[i];
            const double f = (a2 * e + b2) * w.inverse * w.inverse;
            const double g = (b2 * s - a_ * e) * w.inverse;
            const lanes n{w.normal.x, w.normal.y};
            const lanes t12 = f * n;
            const double t3 = f * w.normal.z;
            row1 += t12[0] * n;
            row2 += t12[1] * n;
            row3 += t3 * n;
            z12 += t12 * w.normal.z;
            z3_descent += lanes{t3, -g} * w.normal.z;
            descent_xy -= g * n;
        }
        symmetric3 hessian;
        hessian.row1 = {row1[0], row1[1], z12[0]};
        hessian.row2 = {row2[0], row2[1], z12[1]};
        hessian.row3 = {row3[0], row3[1], z3_descent[0]};
        const point3 descent{descent_xy[0], descent_xy[1], z3_descent[1]};
        const point3 change = hessian.solve(descent);
        if (!is_finite(change)) return;
        p += change;
        if (norm(change) <= settled_step * mean_scale) break;
        for (std::size_t i = 0; i < walls.size(); ++i)
            heights_[i] = walls[i].height(p) * walls[i].inverse;
    }

    double lowest_after = std::numeric_limits<double>::infinity();
    for (const wall& w : walls) lowest_after = std::min(lowest_after, w.height(p));
    if (lowest_after > 0 || lowest_after > lowest_before) mesh_.POS[node] = origin_ + p;
}

void undo_inversions(compmesh& mesh, const dpoint3vector& before,
                     const std::function<bool(int cell)>& inverted) {
    lvector suspects;
    for (int c = 1; c <= mesh.cell_count(); ++c)
        if (mesh.cell_active(c)) suspects.push(c);
    while (!suspects.empty()) {
        const int cell = suspects.pop();
        if (!inverted(cell)) continue;
        for (int k = 1; k <= mesh.sides(); ++k) {
            const int node = mesh.NODIX(cell, k);
            if (mesh.POS[node] == before[node]) continue;
            mesh.POS[node] = before[node];
            for (const int around : mesh.nodecells[node]) suspects.push(around);
        }
    }
    mesh.nodes_moved();
}
