// The element bases: their selectors, their constant tables and the numbering of their nodes.
//
// Reference cells use barycentric coordinates. Vertices come first in every node list, and side k
// of a triangle or tetrahedron lies opposite vertex k.
#pragma once

#include <array>
#include <cstdint>

/// The element type of a cell. `linerr` to `teterr4` are bubble functions for error estimates.
enum class basis_id : std::uint8_t {
    no_basis = 0,
    lin2,
    lin3,
    lin4,
    tri3,
    tri6,
    tri9,
    tri10,
    tet4,
    tet10,
    tet20,
    linerr,
    trierr,
    teterr,
    linerr2,
    trierr3,
    teterr4
};

constexpr int basis_count = 17;
constexpr int max_cell_nodes = 20;

/// What follows from an element type.
struct basis_info {
    const char* name;
    int nodes;      ///< length of a cell's node list and of its basis vector
    int dimension;  ///< 1 line, 2 triangle, 3 tetrahedron
    int vertices;
    int order;          ///< polynomial order
    int side_nodes;     ///< nodes on one side
    int linear_pieces;  ///< linear cells that one cell is cut into for export
    basis_id linear;    ///< the linear element of the same shape
};

inline constexpr std::array<basis_info, basis_count> basis_table{{
    {"no_basis", 1, 0, 0, 0, 0, 0, basis_id::no_basis},
    {"lin2", 2, 1, 2, 1, 1, 1, basis_id::lin2},
    {"lin3", 3, 1, 2, 2, 1, 2, basis_id::lin2},
    {"lin4", 4, 1, 2, 3, 1, 3, basis_id::lin2},
    {"tri3", 3, 2, 3, 1, 2, 1, basis_id::tri3},
    {"tri6", 6, 2, 3, 2, 3, 4, basis_id::tri3},
    {"tri9", 9, 2, 3, 3, 4, 9, basis_id::tri3},
    {"tri10", 10, 2, 3, 3, 4, 9, basis_id::tri3},
    {"tet4", 4, 3, 4, 1, 3, 1, basis_id::tet4},
    {"tet10", 10, 3, 4, 2, 6, 8, basis_id::tet4},
    {"tet20", 20, 3, 4, 3, 10, 23, basis_id::tet4},
    {"linerr", 1, 1, 0, 0, 0, 0, basis_id::lin2},
    {"trierr", 1, 2, 0, 0, 0, 0, basis_id::tri3},
    {"teterr", 1, 3, 0, 0, 0, 0, basis_id::tet4},
    {"linerr2", 2, 1, 0, 0, 0, 0, basis_id::lin2},
    {"trierr3", 3, 2, 0, 0, 0, 0, basis_id::tri3},
    {"teterr4", 4, 3, 0, 0, 0, 0, basis_id::tet4},
}};

constexpr const basis_info& basis_of(basis_id basis) {
    return basis_table[static_cast<std::size_t>(basis)];
}

/// The element basis of a dimension (1 to 3) and order (1 to 3); `no_basis` for anything else.
constexpr basis_id select_basis(int dimension, int order) {
    using enum basis_id;
    constexpr basis_id choices[3][3] = {
        {lin2, lin3, lin4}, {tri3, tri6, tri9}, {tet4, tet10, tet20}};
    if (dimension < 1 || dimension > 3 || order < 1 || order > 3) return no_basis;
    return choices[dimension - 1][order - 1];
}

/// Barycentric coordinates, indexed 1 to 4; those beyond the cell's vertices are 0.
struct local_coords {
    std::array<double, 4> value{};

    constexpr local_coords() = default;
    constexpr local_coords(double l1, double l2, double l3 = 0, double l4 = 0)
        : value{l1, l2, l3, l4} {}

    constexpr double& operator[](int k) { return value[k - 1]; }
    constexpr double operator[](int k) const { return value[k - 1]; }
    constexpr bool operator==(const local_coords&) const = default;
};

/// The centre of the reference cell of a dimension; zeros for dimension 0.
constexpr local_coords reference_centroid(int dimension) {
    constexpr double third = 1.0 / 3;
    switch (dimension) {
    case 1: return {0.5, 0.5};
    case 2: return {third, third, 1 - third - third};
    case 3: return {0.25, 0.25, 0.25, 0.25};
    default: return {};
    }
}
