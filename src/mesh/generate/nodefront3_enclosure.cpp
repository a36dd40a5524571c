// Whether a new cell would take in another part of the front, whether a brick's cells fill its
// shell, and whether the shell cuts through itself.
//
// A cell whose corners are on the front encloses the space between them. If a piece of the front
// lies wholly in that space, as a small void can, no edge of it crosses the cell's new faces, and
// the crossing tests pass; but its nodes then lie inside the cell. So every closure, advance and
// cavity star looks for front nodes in the cells it would make, and the smoothing between passes
// for front nodes in the cells it moves.
//
// For a new cell, only nodes on the brick's boundary count, which nothing can move out of a cell
// again. A front node inside the brick that a new cell takes in is a corner of the cell behind
// each of its front faces, so the new cell overlaps those at once; but that overlap cannot outlast
// the front. Each new cell's faces take the places of the front faces it closes, so the cells,
// counted with their signs, cover each point between the shell and the front exactly once. While
// the node stays inside, the cells under its faces and the new one cover the same space, so only
// an inverted cell could close the front; as closures, advances and stars make positive cells,
// the front stays open until the smoothing carries the node out, or a rescue takes back the new
// cell or those under the node's faces. A front that stays open ends with the failure message, and
// one that vanishes over inverted cells fails the test of the volumes at the end. Refusing these
// cells too changes the course of the rescue, which then left a steep lid open that it now fills.
// The smoothing itself takes in no front node at all: a node it carries across a thin gap leaves
// the front outside its own cells, and the advances from there run out of the brick.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "mesh/core/coremesh3.h"
#include "mesh/generate/nodefront3.h"

namespace {

/// Of the cell's longest edge: a node this near a corner stands at the corner, on another sheet.
constexpr double corner_share = 1e-9;
/// Of a brick's volume, what its cells may miss or cover twice and still be taken to fill it: far
/// above the rounding in the sums over many cells, and below the volume of all but slivers.
constexpr double fill_share = 1e-9;

/// Whether `x` lies in the positive cell on the corners or on its boundary, without standing at a
/// corner. A cell without volume encloses nothing.
bool encloses(const std::array<point3, 4>& p, point3 x) {
    if (!(coremesh3::tet4_vol(p[0], p[1], p[2], p[3]) > 0)) return false;
    // The cell with x in place of a corner has that corner's barycentric share of its volume.
    if (coremesh3::tet4_vol(x, p[1], p[2], p[3]) < 0 ||
        coremesh3::tet4_vol(p[0], x, p[2], p[3]) < 0 ||
        coremesh3::tet4_vol(p[0], p[1], x, p[3]) < 0 ||
        coremesh3::tet4_vol(p[0], p[1], p[2], x) < 0)
        return false;
    double longest2 = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) longest2 = std::max(longest2, norm2(p[i] - p[j]));
    const double near2 = corner_share * corner_share * longest2;
    return std::ranges::none_of(p, [&](point3 corner) { return norm2(x - corner) <= near2; });
}

dbox3 box_of(const std::array<point3, 4>& p) {
    dbox3 box = dbox3::empty();
    for (const point3 x : p) box.extend(x);
    return box;
}

}  // namespace

void nodefront3::collect_within(const dbox3& box) {
    near_nodes_.clear();
    near_measured_ = false;
    if (front_boxes_.empty()) return;
    // A search goes `search_layers` cubes each way from the cube of its point: one at the centre
    // covers a box less than three cubes across, and points at most four cubes apart any other.
    const double cube = front_boxes_.delta();
    const dbox3 within = widened_for(box, stale_reach_);
    const auto gaps = [&](double extent) {
        return extent < (search_layers + 1) * cube
                   ? 0
                   : static_cast<int>(std::ceil(extent / (2 * search_layers * cube)));
    };
    const point3 extent = within.max - within.min;
    const int nx = gaps(extent.x), ny = gaps(extent.y), nz = gaps(extent.z);
    // The k-th of n + 1 places from low to high; the middle when n is 0.
    const auto place = [](double low, double high, int k, int n) {
        return n == 0 ? (low + high) / 2 : k == n ? high : low + (high - low) * k / n;
    };
    bool fresh = true;
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= ny; ++j)
            for (int k = 0; k <= nz; ++k) {
                const point3 p{place(within.min.x, within.max.x, i, nx),
                               place(within.min.y, within.max.y, j, ny),
                               place(within.min.z, within.max.z, k, nz)};
                collect_near(p, fresh, &within);
                fresh = false;
            }
}

bool nodefront3::swallows_front(std::span<const enclosed_cell> cells, bool any_node) {
    if (cells.empty()) return false;
    dbox3 box = dbox3::empty();
    for (const enclosed_cell& cell : cells) box.merge(box_of(cell.corners));
    // A front node that stands for a node of the brick's boundary can never leave the cell.
    const auto held = [&](int target, point3 x) {
        if (!any_node && target_.node_interior(target)) return false;
        for (const enclosed_cell& cell : cells)
            if (!std::ranges::count(cell.targets, target) && encloses(cell.corners, x)) return true;
        return false;
    };
    if (loaded_) {
        shell_.near_faces(widened_for(box, 0), near_);
        for (const int f : near_)
            if (shell_[f].live)
                for (const int node : shell_[f].nodes)
                    if (held(node, shell_.at(node))) return true;
        return false;
    }
    // While the target is smoothed, a front node follows its target only afterwards.
    collect_within(box);
    for (const int node : near_nodes_)
        if (held(parent_[node], target_.POS[parent_[node]])) return true;
    return false;
}

bool nodefront3::swallows_front(std::array<int, 4> corners) {
    enclosed_cell cell;
    for (int k = 0; k < 4; ++k) {
        cell.corners[k] = at(corners[k]);
        cell.targets[k] = parent_[corners[k]];
    }
    return swallows_front(std::span{&cell, 1});
}

nodefront3::enclosed_cell nodefront3::cell_over(int cell, point3 apex) const {
    enclosed_cell made;
    for (int k = 0; k < 3; ++k) {
        made.corners[k] = work_->cell_point(cell, k + 1);
        made.targets[k] = parent_[work_->NODIX(cell, k + 1)];
    }
    made.corners[3] = apex;
    return made;
}

nodefront3::enclosed_cell nodefront3::target_cell(int cell) const {
    enclosed_cell made;
    for (int k = 0; k < 4; ++k) {
        made.targets[k] = target_.NODIX(cell, k + 1);
        made.corners[k] = target_.POS[made.targets[k]];
    }
    return made;
}

bool nodefront3::swallows_front_at(int node) {
    enclosed_.clear();
    for (const int cell : target_.nodecells[node])
        if (target_.cell_active(cell)) enclosed_.push_back(target_cell(cell));
    return swallows_front(enclosed_, true);
}

nodefront3::enclosed_volume nodefront3::volume_inside(const compmesh& front) {
    dbox3 bounds = dbox3::empty();
    for (int cell = 1; cell <= front.cell_count(); ++cell)
        if (front.cell_active(cell))
            for (int k = 1; k <= 3; ++k) bounds.extend(front.cell_point(cell, k));
    enclosed_volume inside;
    if (!(bounds.min.x <= bounds.max.x)) return inside;
    // Each triangle with a point in the middle of the shell makes a cell, positive where the
    // triangle faces the point; their sum is the volume the triangles bound.
    const point3 middle = bounds.centre();
    double magnitude = 0;
    for (int cell = 1; cell <= front.cell_count(); ++cell) {
        if (!front.cell_active(cell)) continue;
        const point3 a = front.cell_point(cell, 1), b = front.cell_point(cell, 2),
                     c = front.cell_point(cell, 3);
        inside.volume += coremesh3::tet4_vol(a, b, c, middle);
        magnitude += norm(b - a) * norm(c - a) * norm(middle - a) / 6;
    }
    inside.rounding = 16 * std::numeric_limits<double>::epsilon() * magnitude;
    return inside;
}

/// Each new cell's faces take the places of the front faces it closes, so the cells, counted with
/// their signs, always bound the shell, and their signed volumes sum to the shell's whatever they
/// overlap. Where positive cells overlap, or reach out of the brick, other cells must be inverted
/// to keep that sum; so the cells fill the shell once over exactly when the sum of their unsigned
/// volumes is the shell's as well. The signed sum differs only if a cell's faces were lost from
/// the front.
bool nodefront3::fills(const compmesh& cells, int first_cell, const enclosed_volume& shell) {
    double signed_sum = 0, unsigned_sum = 0;
    for (int cell = first_cell; cell <= cells.cell_count(); ++cell) {
        if (!cells.cell_active(cell)) continue;
        const double v = coremesh3::tet4_vol(cells.cell_point(cell, 1), cells.cell_point(cell, 2),
                                             cells.cell_point(cell, 3), cells.cell_point(cell, 4));
        signed_sum += v;
        unsigned_sum += std::abs(v);
    }
    const double room = fill_share * std::abs(shell.volume) + shell.rounding;
    return std::abs(signed_sum - shell.volume) <= room && unsigned_sum - shell.volume <= room;
}

std::optional<point3> nodefront3::unfilled_place(const compmesh& cells, int first_cell) {
    // Cells that overlap leave, to keep the signed sum, cells that are not positive: the first of
    // those is the place, as mostly it is.
    for (int cell = first_cell; cell <= cells.cell_count(); ++cell)
        if (cells.cell_active(cell) &&
            !(coremesh3::tet4_vol(cells.cell_point(cell, 1), cells.cell_point(cell, 2),
                                  cells.cell_point(cell, 3), cells.cell_point(cell, 4)) > 0))
            return cells.vertex_mean(cell);
    // Else a face that two cells hold alike, or one inside the brick that a cell holds alone.
    const auto key = [](std::array<int, 3> face) {
        std::ranges::rotate(face, std::ranges::min_element(face));
        return face;
    };
    std::map<std::array<int, 3>, int> held;
    for (int cell = first_cell; cell <= cells.cell_count(); ++cell)
        if (cells.cell_active(cell))
            for (int side = 1; side <= 4; ++side) ++held[key(cells.face_vertices(cell, side))];
    for (int cell = first_cell; cell <= cells.cell_count(); ++cell) {
        if (!cells.cell_active(cell)) continue;
        for (int side = 1; side <= 4; ++side) {
            const std::array<int, 3> face = cells.face_vertices(cell, side);
            const auto behind = held.find(key({face[0], face[2], face[1]}));
            const bool alone = behind == held.end() || behind->second == 0;
            if (held[key(face)] > 1 || (alone && cells.BDID(cell, side) == 0))
                return (cells.POS[face[0]] + cells.POS[face[1]] + cells.POS[face[2]]) / 3;
        }
    }
    return std::nullopt;
}

namespace {

/// Six times the signed volume of the cell (a, b, c, d).
double orientation(point3 a, point3 b, point3 c, point3 d) {
    return dot(cross(b - a, c - a), d - a);
}

/// Whether the segment from `p` to `q` passes through the inside of the triangle (a, b, c): its
/// ends lie strictly on either side of the triangle's plane, and the triangle's three sides turn
/// the same way about it.
bool pierces(point3 p, point3 q, point3 a, point3 b, point3 c) {
    if (!(orientation(a, b, c, p) * orientation(a, b, c, q) < 0)) return false;
    const double ab = orientation(p, q, a, b), bc = orientation(p, q, b, c),
                 ca = orientation(p, q, c, a);
    return (ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0);
}

}  // namespace

std::optional<point3> nodefront3::crossing_of(const compmesh& shell) {
    const compmesh* const meshes[] = {&shell};
    return crossing_of(meshes);
}

std::optional<point3> nodefront3::crossing_of(std::span<const compmesh* const> meshes) {
    struct face {
        std::array<point3, 3> corners;
        dbox3 box;
    };
    std::vector<face> faces;
    double extent = 0;
    for (const compmesh* shell : meshes)
        for (int cell = 1; cell <= shell->cell_count(); ++cell) {
            if (!shell->cell_active(cell)) continue;
            face f{{shell->cell_point(cell, 1), shell->cell_point(cell, 2),
                    shell->cell_point(cell, 3)},
                   dbox3::empty()};
            for (const point3& p : f.corners) f.box.extend(p);
            const point3 size = f.box.size();
            extent += std::max({size.x, size.y, size.z});
            faces.push_back(f);
        }
    if (faces.empty() || !(extent > 0)) return std::nullopt;
    // Faces are filed in cubes as wide as they are on average, under every cube their boxes
    // reach; two faces are compared in the first cube both reach, once.
    const double side = extent / static_cast<double>(faces.size());
    const point3 origin = faces.front().box.min;
    using cube = std::array<long long, 3>;
    const auto cube_of = [&](point3 p) {
        return cube{static_cast<long long>(std::floor((p.x - origin.x) / side)),
                    static_cast<long long>(std::floor((p.y - origin.y) / side)),
                    static_cast<long long>(std::floor((p.z - origin.z) / side))};
    };
    std::map<cube, std::vector<std::size_t>> filed;
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const cube lo = cube_of(faces[k].box.min), hi = cube_of(faces[k].box.max);
        for (long long x = lo[0]; x <= hi[0]; ++x)
            for (long long y = lo[1]; y <= hi[1]; ++y)
                for (long long z = lo[2]; z <= hi[2]; ++z) filed[{x, y, z}].push_back(k);
    }
    for (const auto& [at, listed] : filed)
        for (std::size_t a = 0; a < listed.size(); ++a)
            for (std::size_t b = a + 1; b < listed.size(); ++b) {
                const face &f = faces[listed[a]], &g = faces[listed[b]];
                if (g.box.min.x > f.box.max.x || f.box.min.x > g.box.max.x ||
                    g.box.min.y > f.box.max.y || f.box.min.y > g.box.max.y ||
                    g.box.min.z > f.box.max.z || f.box.min.z > g.box.max.z)
                    continue;
                const cube first = cube_of({std::max(f.box.min.x, g.box.min.x),
                                            std::max(f.box.min.y, g.box.min.y),
                                            std::max(f.box.min.z, g.box.min.z)});
                if (first != at) continue;
                // Faces that share a corner meet there, and the copies of a node that the
                // front parts stand at one place.
                bool touching = false;
                for (const point3& p : f.corners)
                    for (const point3& q : g.corners) touching = touching || p == q;
                if (touching) continue;
                for (int k = 0; k < 3; ++k) {
                    const point3 &p = f.corners[k], &q = f.corners[(k + 1) % 3];
                    if (pierces(p, q, g.corners[0], g.corners[1], g.corners[2]))
                        return midpoint(p, q);
                    const point3 &r = g.corners[k], &t = g.corners[(k + 1) % 3];
                    if (pierces(r, t, f.corners[0], f.corners[1], f.corners[2]))
                        return midpoint(r, t);
                }
            }
    return std::nullopt;
}
