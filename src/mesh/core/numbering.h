// Local numbering of the nodes of a cell: sides, edges, faces and rotations.
//
//   lin3   3 between the vertices            lin4   3 near vertex 1, 4 near vertex 2
//   tri6   3+k on side k                     tri9   3+k near the start of side k, 6+k near its end
//   tet10  4+k on edge k                     tet20  4+k and 10+k on edge k, 16+k on face k
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "mesh/core/basis.h"

/// A short list of positions in a cell's node list, indexed from 1.
class position_list {
public:
    constexpr position_list() = default;
    constexpr position_list(std::initializer_list<int> positions) {
        for (const int position : positions) push(position);
    }

    constexpr void push(int position) { positions_[size_++] = static_cast<std::uint8_t>(position); }
    constexpr int size() const { return size_; }
    constexpr int operator[](int k) const { return positions_[k - 1]; }
    constexpr const std::uint8_t* begin() const { return positions_.data(); }
    constexpr const std::uint8_t* end() const { return positions_.data() + size_; }

private:
    std::array<std::uint8_t, max_cell_nodes> positions_{};
    std::uint8_t size_ = 0;
};

/// Renumbers a cell without turning it over: entry k is the position of the node that plays the
/// role of node k.
using rotation_row = position_list;

namespace numbering {

inline constexpr std::array<rotation_row, 3> triangle_rotations{
    {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 3, 1, 5, 6, 4, 8, 9, 7}, {3, 1, 2, 6, 4, 5, 9, 7, 8}}};
inline constexpr std::array<position_list, 4> tet_faces{
    {{2, 4, 3}, {3, 4, 1}, {4, 2, 1}, {1, 2, 3}}};
inline constexpr std::array<position_list, 6> tet_edges{
    {{2, 3}, {3, 1}, {1, 2}, {4, 1}, {4, 2}, {4, 3}}};
inline constexpr std::array<position_list, 6> tet_coded_edges{
    {{2, 3}, {3, 1}, {1, 2}, {1, 4}, {2, 4}, {3, 4}}};

/// The row that starts at vertex `side`: that side runs from entry 2 to entry 3 and holds the side
/// nodes at entries 4 and 7.
constexpr const rotation_row& triangle_rotation(int side) { return triangle_rotations[side - 1]; }

/// The vertices of face 1 to 4, counter-clockwise seen from inside.
constexpr const position_list& tet_face(int face) { return tet_faces[face - 1]; }

/// The vertices of edge 1 to 6; the lower of its two tet20 nodes is nearer the first.
constexpr const position_list& tet_edge(int edge) { return tet_edges[edge - 1]; }

/// An edge code is the position (5 to 10) of the edge's tet10 node.
constexpr int first_edge_code = 5;
constexpr int last_edge_code = 10;

/// The vertices of the edge with the given code.
constexpr const position_list& edge_code_ends(int code) {
    return tet_coded_edges[code - first_edge_code];
}

/// Whether two triples are the same face with the same orientation.
constexpr bool same_cycle(const std::array<int, 3>& p, const std::array<int, 3>& q) {
    const auto turned = [&](int i, int j, int k) {
        return p[0] == q[i] && p[1] == q[j] && p[2] == q[k];
    };
    return turned(0, 1, 2) || turned(1, 2, 0) || turned(2, 0, 1);
}

/// The barycentric coordinates of a node of an element basis, times the order of the basis.
const std::array<int, 4>& lattice_point(basis_id basis, int node);

/// The row of a tetrahedron basis that puts vertex `p` first and vertex `q` second. Entry 7 of the
/// tet10 row is the code of their edge.
const rotation_row& tet_rotation(basis_id basis, int p, int q);

/// The nodes of one edge in order from end to end: sides 1 to 3 of a triangle, edges 1 to 6 of a
/// tetrahedron, edge 1 of a line.
const position_list& edge_chain(basis_id basis, int edge);

/// The nodes of a tetrahedron's face, numbered like a tri3, tri6 or tri10 cell.
const position_list& face_nodes(basis_id basis, int face);

/// Every node on one side of a cell of any dimension. For a line this is vertex `side`, as in the
/// mesh's neighbour table.
const position_list& side_nodes(basis_id basis, int side);

/// The nodes around a triangle of order 1 to 3, starting at vertex 1.
const position_list& triangle_outline(int order);

}  // namespace numbering
