/*
 * Keeps the oriented triangles that bound the space still to be filled with tetrahedra, in step
 * with the cells of the target mesh. Adding or removing a cell, or splitting a leg, changes mesh
 * and shell together. Each live face is listed under its three nodes, for the searches by
 * topology, and, once `refresh` has built the grid, under the cubes its box touches, for the
 * search by place. Removed faces keep their slots until `refresh` packs the list, so face numbers
 * hold only until then.
 */
#include "mesh/generate/front_shell.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "mesh/core/coremesh3.h"

namespace {

constexpr int most_cubes_per_axis = 96;

front_shell::triangle reversed(front_shell::triangle t) { return {t[0], t[2], t[1]}; }

}  // namespace

const std::vector<int>& front_shell::faces_at(int node) const {
    static const std::vector<int> none;
    // A node made since the last face was added may lie past the end of the table; it has no faces
    // yet.
    return node < std::ssize(faces_at_) ? faces_at_[node] : none;
}

double front_shell::volume(const tetrahedron& t) const {
    return coremesh3::tet4_vol_nodes(target_, t[0], t[1], t[2], t[3]);
}

void front_shell::shape(face& f) const {
    f.plane = planed::params(at(f.nodes[0]), at(f.nodes[1]), at(f.nodes[2]));
    f.box = dbox3::empty();
    for (const int node : f.nodes) f.box.extend(at(node));
}

template <class Visit>
void front_shell::for_cubes(const dbox3& box, Visit visit) {
    // Before `refresh` has built a grid, faces are filed by node alone and `near_faces` finds
    // nothing.
    if (cubes_.empty()) return;
    const cube_index low = cubes_.box_index(box.min), high = cubes_.box_index(box.max);
    for (int i = low.i; i <= high.i; ++i)
        for (int j = low.j; j <= high.j; ++j)
            for (int k = low.k; k <= high.k; ++k) visit(cube_index{i, j, k});
}

void front_shell::add_face(triangle nodes, int id) {
    const int f = faces_.push({nodes, id, true, {}, {}});
    shape(faces_[f]);
    faces_at_.resize(std::max<std::size_t>(faces_at_.size(), target_.node_count() + 1));
    for (const int node : nodes) faces_at_[node].push_back(f);
    for_cubes(faces_[f].box, [&, f](cube_index cube) { cubes_.file_in(cube, f); });
    ++live_count_;
}

// The slot stays, marked dead, so its nodes can still be read, as `split_leg` does. The cubes are
// picked by the stored box, so the face is found where it was filed even if its nodes have moved
// since.
void front_shell::remove_face(int f) {
    faces_[f].live = false;
    for (const int node : faces_[f].nodes) std::erase(faces_at_[node], f);
    for_cubes(faces_[f].box, [&, f](cube_index cube) { cubes_.take_from(cube, f); });
    --live_count_;
}

// Orientation counts: (2, 3, 1) finds the face (1, 2, 3), but (1, 3, 2) is its back and does not.
int front_shell::find_face(triangle nodes) const {
    for (const int f : faces_at(nodes[0]))
        if (numbering::same_cycle(faces_[f].nodes, nodes)) return f;
    return 0;
}

bool front_shell::has_edge(int a, int b) const {
    return std::ranges::any_of(faces_at(a), [&](int f) { return faces_[f].holds(b); });
}

int front_shell::nabor(int f, int k) const {
    const face& own = faces_[f];
    const int apex = own.node(k), a = own.node(k + 1), b = own.node(k + 2);
    // The true dihedral angle through the unmeshed space; a face's own back is a full turn away.
    const auto turn_to = [&](int other) {
        const int far = faces_[other].third(a, b);
        if (far == apex) return 2 * std::numbers::pi;
        const point3 inward = cross(own.plane.N, unit(at(b) - at(a))), leg = at(far) - at(a);
        // Both products drop the part of `leg` along the edge. A leg straight along the normal
        // gives 90 degrees, a flat continuation 180, and one straight against the normal -90,
        // which becomes 270.
        const double angle = std::atan2(dot(leg, own.plane.N), dot(leg, inward));
        return angle < 0 ? angle + 2 * std::numbers::pi : angle;
    };
    int found = 0;
    // A neighbour runs the shared edge from b to a, against this face's a to b. Where several do,
    // the smallest turn picks the one across the same wedge of space.
    for (const int other : faces_at(b))
        if (faces_[other].node(faces_[other].corner_of(b) + 1) == a &&
            (!found || turn_to(other) < turn_to(found)))
            found = other;
    return found;
}

void front_shell::fan(int f, int node, std::vector<int>& faces) const {
    faces.clear();
    while (f && std::ranges::find(faces, f) == faces.end()) {
        faces.push_back(f);
        // The corner after `node` faces the edge that ends at `node`, so each step turns about it
        // in the same sense.
        f = nabor(f, faces_[f].corner_of(node) + 1);
    }
}

std::vector<std::vector<int>> front_shell::build_chains() const {
    std::vector<std::vector<int>> chains;
    tfvector chained(size());
    for (int first = 1; first <= size(); ++first) {
        if (!faces_[first].live || std::exchange(chained[first], true)) continue;
        std::vector<int>& chain = chains.emplace_back(1, first);
        // The chain grows while it is read, hence the index instead of iterators.
        for (std::size_t i = 0; i < chain.size(); ++i)
            for (int k = 0; k < 3; ++k)
                if (const int next = nabor(chain[i], k);
                    next && !std::exchange(chained[next], true))
                    chain.push_back(next);
    }
    return chains;
}

// A cell set on a single shell face takes that face away and adds its other three sides, turned to
// face the space left.
void front_shell::add_cell(const tetrahedron& nodes, int region) {
    const int cell = target_.new_cell3(nodes[0], nodes[1], nodes[2], nodes[3], region);
    for (int side = 1; side <= 4; ++side) {
        const triangle inward = target_.face_vertices(cell, side);
        if (const int covered = find_face(inward)) {
            target_.BDID(cell, side) = faces_[covered].id;
            remove_face(covered);
        } else {
            add_face(reversed(inward), 0);
        }
    }
}

void front_shell::remove_cell(int cell) {
    tetrahedron nodes;
    std::ranges::copy(target_.NODIX.row(cell).first(4), nodes.begin());
    for (int side = 1; side <= 4; ++side) {
        const triangle inward = target_.face_vertices(cell, side);
        const int id = target_.BDID(cell, side);
        // A side with an id had covered a shell face, which returns with that id. Without one, the
        // side is either exposed, and its face goes, or was covered, and opens again.
        if (const int exposed = id ? 0 : find_face(reversed(inward)))
            remove_face(exposed);
        else
            add_face(inward, id);
    }
    for (const int node : nodes) target_.delete_nodecell(node, cell);
    target_.delete_cell(cell);
    // Only now are both lists up to date, so a node still held by another cell or face stays.
    for (const int node : nodes)
        if (target_.nodecells[node].empty() && faces_at(node).empty()) target_.delete_node(node);
}

void front_shell::split_leg(int a, int b, int middle) {
    const auto with = [middle](auto nodes, int replaced) {
        std::ranges::replace(nodes, replaced, middle);
        return nodes;
    };
    // Works on a copy, because removing and adding faces edits the list of `a`.
    for (const int f : std::vector{faces_at(a)}) {
        if (!faces_[f].holds(b)) continue;
        remove_face(f);
        for (const int end : {a, b}) add_face(with(faces_[f].nodes, end), 0);
    }
    lvector cells;
    target_.common_cells(cells, a, b);
    for (const int cell : cells) {
        tetrahedron nodes;
        std::ranges::copy(target_.NODIX.row(cell).first(4), nodes.begin());
        const tetrahedron half = with(nodes, a);
        const int other =
            target_.new_cell3(half[0], half[1], half[2], half[3], target_.CELLREG[cell]);
        const int opposite_a = target_.find_node(cell, a);
        // The old cell keeps the half at `a`, so its side opposite `a` becomes the inner cut,
        // without an id; the outer side and its id pass to the half at `b`.
        target_.BDID(other, opposite_a) = std::exchange(target_.BDID(cell, opposite_a), 0);
        target_.find_renode(cell, b, middle);
        target_.delete_nodecell(b, cell);
        target_.new_nodecell(middle, cell);
    }
}

void front_shell::clear() {
    faces_.clear();
    faces_at_.clear();
    live_count_ = 0;
    cubes_.release();
    found_in_.clear();
}

void front_shell::refresh() {
    // Dead faces are still in the list here, so this must come before packing renumbers them.
    for (const face& f : faces_)
        for (const int node : f.nodes) faces_at_[node].clear();
    faces_.remove_if([](const face& f) { return !f.live; });
    cubes_.release();
    if (faces_.empty()) return;

    dbox3 whole = dbox3::empty();
    double log_size = 0;
    for (face& f : faces_) {
        shape(f);
        whole.merge(f.box);
        log_size += std::log(norm(f.box.size())) / faces_.size();
    }
    // A few scattered faces do not deserve a fine grid.
    const int limit = std::min(2 * static_cast<int>(std::cbrt(faces_.size())), most_cubes_per_axis);
    // The cube size is the geometric mean of the box diagonals. With 30 faces the limit is 2 * 3 =
    // 6 cubes per axis.
    cubes_.create(whole, std::exp(log_size), 0, limit);
    for (int f = 1; f <= size(); ++f) {
        for (const int node : faces_[f].nodes) faces_at_[node].push_back(f);
        for_cubes(faces_[f].box, [&, f](cube_index cube) { cubes_.file_in(cube, f); });
    }
}

void front_shell::near_faces(const dbox3& box, std::vector<int>& found) {
    found.clear();
    found_in_.resize(size() + 1);
    ++search_;
    for_cubes(box, [&](cube_index cube) {
        // A face lies in every cube its box touches; the stamp of this search lets it through
        // once, without clearing the table between searches.
        for (const int f : cubes_.items(cube))
            if (std::exchange(found_in_[f], search_) != search_ && faces_[f].box.overlaps(box))
                found.push_back(f);
    });
}
