// A short summary of a mesh that changes with any node's position or any cell's nodes, for
// checking that a change meant to be faster leaves every mesh as it was.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"

/// The node and cell counts and a hash of every coordinate (all 64 bits) and of the vertices of
/// every live cell.
inline std::string mesh_fingerprint(const compmesh& mesh) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::uint64_t word) {
        for (int byte = 0; byte < 8; ++byte, word >>= 8)
            hash = (hash ^ (word & 0xff)) * 1099511628211ull;
    };
    int cells = 0;
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const point3 p = mesh.POS[node];
        for (const double x : {p.x, p.y, p.z}) mix(std::bit_cast<std::uint64_t>(x));
    }
    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        if (!mesh.cell_active(cell)) continue;
        ++cells;
        for (const int node : mesh.NODIX.row(cell)) mix(static_cast<std::uint64_t>(node));
    }
    return strformat("nodes %d cells %d hash %016llx", mesh.node_count(), cells,
                     static_cast<unsigned long long>(hash));
}
