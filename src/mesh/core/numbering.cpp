/*
 * Works out at compile time which nodes of a cell lie on its edges and sides, and how a
 * tetrahedron's nodes are renumbered when it is turned. `embed` does the central step: it carries
 * the lattice points of a smaller or turned element into the cell and looks up their positions
 * there. `chain` uses it for edges, `derive` gathers the results for one basis, and `all_tables`
 * holds them by basis id. The public functions only index these constants, so the references they
 * return stay valid throughout the program. The triangle outlines are written out by hand and must
 * be kept in step with the lattice tables.
 */
#include "mesh/core/numbering.h"

#include <algorithm>
#include <cassert>
#include <span>

// Every node sits on the lattice of barycentric coordinates that are multiples of 1/order. The
// tables below place the nodes on it; all other numberings are derived from them.
namespace {

using lattice = std::array<int, 4>;

// The entries of a lattice point add up to the order. A point of a line or triangle leaves its
// last entries zero, so points of all dimensions compare alike.
constexpr lattice linear_nodes[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
constexpr lattice lin3_nodes[] = {{2, 0}, {0, 2}, {1, 1}};
constexpr lattice lin4_nodes[] = {{3, 0}, {0, 3}, {2, 1}, {1, 2}};
constexpr lattice tri6_nodes[] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
// Position 4, {0, 2, 1}, lies a third of the way from vertex 2 to vertex 3, and position 7, {0, 1,
// 2}, two thirds.
constexpr lattice tri10_nodes[] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {0, 2, 1}, {1, 0, 2},
                                   {2, 1, 0}, {0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1}};
constexpr lattice tet10_nodes[] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2},
                                   {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 1},
                                   {0, 1, 0, 1}, {0, 0, 1, 1}};
constexpr lattice tet20_nodes[] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 3},
                                   {0, 2, 1, 0}, {1, 0, 2, 0}, {2, 1, 0, 0}, {1, 0, 0, 2},
                                   {0, 1, 0, 2}, {0, 0, 1, 2}, {0, 1, 2, 0}, {2, 0, 1, 0},
                                   {1, 2, 0, 0}, {2, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 2, 1},
                                   {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}};

// Counts the ids from 0 up to `tet20`, which must therefore stay the last element basis.
constexpr int element_basis_count = static_cast<int>(basis_id::tet20) + 1;

constexpr std::span<const lattice> nodes_of(basis_id basis) {
    // The order follows the values of `basis_id`. Bases can share a table because the span ends at
    // the basis's own node count: nine nodes of `tri10_nodes` stop short of the centre {1, 1, 1}.
    constexpr const lattice* tables[element_basis_count] = {
        linear_nodes, linear_nodes, lin3_nodes,   lin4_nodes,  linear_nodes, tri6_nodes,
        tri10_nodes,  tri10_nodes,  linear_nodes, tet10_nodes, tet20_nodes};
    return {tables[static_cast<int>(basis)], static_cast<std::size_t>(basis_of(basis).nodes)};
}

/// The positions that the nodes of a `part` take in a cell, given those of its vertices.
constexpr position_list embed(basis_id part, basis_id cell, const position_list& vertices) {
    // Both bases must have the same order, since lattice points are matched as whole numbers. For
    // the line of order 2 on vertices {2, 3} of a tet10, the middle node {1, 1} becomes {0, 1, 1,
    // 0}, which is position 5.
    const auto cell_nodes = nodes_of(cell);
    position_list positions;
    for (const lattice& node : nodes_of(part)) {
        lattice in_cell{};
        for (int k = 1; k <= vertices.size(); ++k) in_cell[vertices[k] - 1] = node[k - 1];
        positions.push(
            static_cast<int>(std::ranges::find(cell_nodes, in_cell) - cell_nodes.begin()) + 1);
    }
    return positions;
}

constexpr position_list chain(basis_id cell, const position_list& ends) {
    // A line lists both ends before its inner nodes, so the second end is moved to the back. On a
    // tet20 the ends {2, 3} give {2, 3, 5, 11}, which becomes {2, 5, 11, 3}.
    const position_list line = embed(select_basis(1, basis_of(cell).order), cell, ends);
    position_list positions{line[1]};
    for (int k = 3; k <= line.size(); ++k) positions.push(line[k]);
    positions.push(line[2]);
    return positions;
}

/// The twelve even permutations of the vertices.
constexpr position_list tet_turns[] = {{1, 2, 3, 4}, {1, 3, 4, 2}, {1, 4, 2, 3}, {2, 1, 4, 3},
                                       {2, 3, 1, 4}, {2, 4, 3, 1}, {3, 1, 2, 4}, {3, 2, 4, 1},
                                       {3, 4, 1, 2}, {4, 1, 3, 2}, {4, 2, 1, 3}, {4, 3, 2, 1}};

// Sized for a tetrahedron. Lines and triangles leave the entries they do not need as empty lists.
struct derived_tables {
    std::array<position_list, 6> edges;
    std::array<position_list, 4> sides;
    std::array<std::array<rotation_row, 4>, 4> rotations;
};

constexpr derived_tables derive(basis_id basis) {
    derived_tables tables{};
    const basis_info& info = basis_of(basis);
    if (info.dimension == 1) {
        tables.edges[0] = chain(basis, {1, 2});
        for (int k = 1; k <= 2; ++k) tables.sides[k - 1] = {k};
    } else if (info.dimension == 2) {
        for (int k = 1; k <= 3; ++k) {
            // Side k lies opposite vertex k: row 1 gives the ends {2, 3}, row 2 gives {3, 1}. A
            // triangle's edges and sides are the same thing.
            const rotation_row& row = numbering::triangle_rotation(k);
            tables.edges[k - 1] = tables.sides[k - 1] = chain(basis, {row[2], row[3]});
        }
    } else if (info.dimension == 3) {
        // A cubic face has a node of its own at the centre, so it is numbered as a tri10. On face
        // 4, {1, 2, 3}, the centre becomes {1, 1, 1, 0}, position 20.
        const basis_id face = info.order == 3 ? basis_id::tri10 : select_basis(2, info.order);
        for (int k = 1; k <= 6; ++k) tables.edges[k - 1] = chain(basis, numbering::tet_edge(k));
        for (int k = 1; k <= 4; ++k)
            tables.sides[k - 1] = embed(face, basis, numbering::tet_face(k));
        // An even permutation is fixed by its first two vertices, so the twelve turns fill each
        // pair p ≠ q once and leave the diagonal empty.
        for (const position_list& turn : tet_turns)
            tables.rotations[turn[1] - 1][turn[2] - 1] = embed(basis, basis, turn);
    }
    return tables;
}

constexpr auto all_tables = [] {
    std::array<derived_tables, element_basis_count> tables{};
    // Id 0 is skipped and keeps empty tables.
    for (int b = 1; b < element_basis_count; ++b) tables[b] = derive(static_cast<basis_id>(b));
    return tables;
}();

const derived_tables& tables_of(basis_id basis) { return all_tables[static_cast<int>(basis)]; }

}  // namespace

namespace numbering {

const lattice& lattice_point(basis_id basis, int node) { return nodes_of(basis)[node - 1]; }

const rotation_row& tet_rotation(basis_id basis, int p, int q) {
    // No turn puts one vertex in two places, so equal vertices have no row. For p = 2 and q = 3
    // the turn is {2, 3, 1, 4}, and entry 7 of the tet10 row is 5, the code of edge 2–3.
    assert(p != q);
    return tables_of(basis).rotations[p - 1][q - 1];
}

const position_list& edge_chain(basis_id basis, int edge) {
    return tables_of(basis).edges[edge - 1];
}

const position_list& face_nodes(basis_id basis, int face) { return side_nodes(basis, face); }

const position_list& side_nodes(basis_id basis, int side) {
    return tables_of(basis).sides[side - 1];
}

const position_list& triangle_outline(int order) {
    // Each outline runs along side 3, then 1, then 2, and does not repeat vertex 1 at the end.
    // `order` must be 1 to 3, as it indexes the array directly.
    static constexpr std::array<position_list, 3> outlines{
        {{1, 2, 3}, {1, 6, 2, 4, 3, 5}, {1, 6, 9, 2, 4, 7, 3, 5, 8}}};
    return outlines[order - 1];
}

}  // namespace numbering
