// The kinds and flags that a mesh keeps per node and per cell.
#pragma once

#include <cstdint>

#include "domain/plane/item_kind.h"

/// Where a node lies in the domain.
using node_kind = item_kind;

/// "Interior", "Joint", "Edge", "Face", "Exterior" or "Pboundary".
const char* node_kind_name(node_kind kind);

/// Bits of `NODEFLAGS`.
enum class node_flag : std::uint16_t {
    active = 1,
    jump_pair = 4,  ///< one of the two nodes at a point of a jump boundary
};

/// Bits of `CELLFLAGS`.
enum class cell_flag : std::uint16_t {
    active = 1,
    boundary = 2,     ///< has a side with a boundary id
    just_split = 4,   ///< split by the current refinement
    just_merged = 8,  ///< merged by the current refinement
    constraint = 16,  ///< contributes to a constraint
    natural = 64,     ///< has a side with a natural condition
    jump = 128,       ///< has a side with a jump condition
};

/// The optional tests of `coremesh::check_mesh`, combined with `|`.
namespace mesh_check {
constexpr unsigned shared_nodes = 1;  ///< neighbours share exactly the nodes of one side
constexpr unsigned boundary_ids = 4;
constexpr unsigned areas = 8;
constexpr unsigned nabors = 32;  ///< neighbour links agree with the node lists
constexpr unsigned duplicates = 128;
constexpr unsigned balance = 256;   ///< side nodes are evenly spaced
constexpr unsigned standard = 127;  ///< everything but `duplicates` and `balance`
}  // namespace mesh_check
