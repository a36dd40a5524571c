// A fixed way of cutting each kind of cell into positively oriented linear cells on its own nodes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "mesh/core/basis.h"

/// The vertices of one linear cell, as positions in the node list of the whole cell.
using linear_piece = std::array<std::uint8_t, 4>;

/// Position 10 of a nine-node triangle is its centre, which the caller must supply. Empty for a
/// basis that no mesh uses.
inline std::span<const linear_piece> linear_pieces(basis_id basis) {
    // clang-format off
    static constexpr linear_piece whole[] = {{1, 2, 3, 4}};
    static constexpr linear_piece lin3[] = {{1, 3}, {3, 2}};
    static constexpr linear_piece lin4[] = {{1, 3}, {3, 4}, {4, 2}};
    static constexpr linear_piece tri6[] = {{1, 6, 5}, {2, 4, 6}, {3, 5, 4}, {4, 5, 6}};
    static constexpr linear_piece tri9[] = {
        {1, 6, 8}, {2, 4, 9}, {3, 5, 7},
        {8, 6, 10}, {6, 9, 10}, {9, 4, 10}, {4, 7, 10}, {7, 5, 10}, {5, 8, 10}};
    static constexpr linear_piece tet10[] = {
        {1, 7, 6, 8}, {2, 5, 7, 9}, {3, 6, 5, 10}, {8, 9, 10, 4},
        {7, 5, 6, 10}, {6, 7, 10, 8}, {8, 9, 7, 10}, {7, 5, 10, 9}};
    static constexpr linear_piece tet20[] = {
        {1, 7, 12, 14}, {7, 20, 12, 17}, {12, 14, 17, 18}, {7, 14, 19, 17}, {7, 12, 14, 17},
        {14, 19, 17, 9}, {14, 17, 18, 10}, {14, 8, 9, 10}, {14, 17, 10, 9}, {8, 9, 10, 4},
        {12, 20, 11, 17}, {12, 11, 6, 16}, {12, 18, 17, 16}, {12, 11, 16, 17}, {18, 17, 16, 10},
        {6, 11, 3, 16}, {7, 13, 5, 15}, {7, 5, 20, 17}, {7, 19, 15, 17}, {7, 5, 17, 15},
        {19, 15, 17, 9}, {20, 5, 11, 17}, {13, 2, 5, 15}};
    // clang-format on
    switch (basis) {
    case basis_id::lin2:
    case basis_id::tri3:
    case basis_id::tet4: return whole;
    case basis_id::lin3: return lin3;
    case basis_id::lin4: return lin4;
    case basis_id::tri6: return tri6;
    case basis_id::tri9: return tri9;
    case basis_id::tet10: return tet10;
    case basis_id::tet20: return tet20;
    default: return {};
    }
}
