// The surface between the meshed and the unmeshed part of a brick.
#pragma once

#include <array>
#include <vector>

#include "domain/kits/boxarray.h"
#include "domain/kits/planed.h"
#include "mesh/core/compmesh.h"

/// A closed set of triangles on the nodes of the target mesh, each with its normal pointing into
/// the unmeshed space. Adding a tetrahedron takes away the triangles that it covers and adds its
/// other faces, so the shell stays closed whatever is added or removed. The rescue of a front
/// that cannot close keeps it here while it takes cells back, since a cell's faces are found by
/// their target nodes.
///
/// The shell may touch itself at nodes and along edges. No node is ever duplicated for that: the
/// neighbour across an edge is the next triangle met in turning through the unmeshed space, and a
/// node has one fan of triangles for each piece of unmeshed space that it touches.
class front_shell {
public:
    using triangle = std::array<int, 3>;
    using tetrahedron = std::array<int, 4>;

    struct face {
        triangle nodes{};
        int id = 0;  ///< the domain face that it lies on; 0 inside the brick
        bool live = true;
        planed plane;
        dbox3 box;

        /// Corner k, counted from 0 and cyclically. Side k lies opposite corner k.
        int node(int k) const { return nodes[k % 3]; }
        bool holds(int n) const { return nodes[0] == n || nodes[1] == n || nodes[2] == n; }
        int corner_of(int n) const { return nodes[0] == n ? 0 : nodes[1] == n ? 1 : 2; }
        /// The corner that is neither `a` nor `b`.
        int third(int a, int b) const { return nodes[0] + nodes[1] + nodes[2] - a - b; }
    };

    explicit front_shell(compmesh& target) : target_{target} {}

    /// Faces are numbered from 1 and keep their numbers, dead or alive, until `refresh`.
    int size() const { return faces_.size(); }
    int live_count() const { return live_count_; }
    const face& operator[](int f) const { return faces_[f]; }
    const std::vector<int>& faces_at(int node) const;
    point3 at(int node) const { return target_.POS[node]; }
    patchd patch(const face& f) const {
        return {f.plane, at(f.nodes[0]), at(f.nodes[1]), at(f.nodes[2])};
    }
    double volume(const tetrahedron& t) const;

    void add_face(triangle nodes, int id);
    void remove_face(int f);
    /// The face with these nodes in this cyclic order; 0 when there is none.
    int find_face(triangle nodes) const;
    bool has_edge(int a, int b) const;
    /// The face across side k; 0 only while the shell is open there.
    int nabor(int f, int k) const;
    /// The faces around `node` that hang together with `f`, counter-clockwise.
    void fan(int f, int node, std::vector<int>& faces) const;
    /// The shell's connected pieces, as lists of faces.
    std::vector<std::vector<int>> build_chains() const;

    /// Adds a positive tetrahedron to the target mesh, without neighbour links.
    void add_cell(const tetrahedron& nodes, int region);
    /// Returns a cell to the unmeshed space; an inner node that nothing uses any more goes too.
    void remove_cell(int cell);
    /// Cuts the edge a–b, which lies inside the brick, at `middle`, in the shell and in the cells.
    void split_leg(int a, int b, int middle);

    void clear();
    /// Drops the dead faces and files the others anew; needed after nodes have moved.
    void refresh();
    /// The live faces whose boxes meet `box`.
    void near_faces(const dbox3& box, std::vector<int>& found);

private:
    void shape(face& f) const;
    template <class Visit>
    void for_cubes(const dbox3& box, Visit visit);

    compmesh& target_;
    vector1<face> faces_;
    std::vector<std::vector<int>> faces_at_;
    int live_count_ = 0;
    boxarray cubes_;                  ///< a face is filed in every cube that its box meets
    std::vector<unsigned> found_in_;  ///< per face, the last search that met it
    unsigned search_ = 0;
};
