// Hand-made meshes of a unit block, in any basis, and facts that every sound mesh satisfies.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>

#include "mesh/core/compmesh.h"

/// The bases that meshes are made of.
inline constexpr basis_id mesh_bases[] = {basis_id::lin2, basis_id::lin3,  basis_id::lin4,
                                          basis_id::tri3, basis_id::tri6,  basis_id::tri9,
                                          basis_id::tet4, basis_id::tet10, basis_id::tet20};

/// Lets test names and failures show a basis by name.
inline void PrintTo(basis_id basis, std::ostream* out) { *out << basis_of(basis).name; }

struct block_options {
    /// Bricks along each axis. The walls have the boundary ids 2·axis − 1 (low) and 2·axis (high).
    std::array<int, 3> bricks{3, 3, 3};
    /// Makes the two walls across x images of each other.
    bool periodic = false;
    /// Applied to every node. With one, the cells take the mesh basis as their shape.
    std::function<point3(point3)> warp{};
};

/// Each brick is cut into the simplices around its diagonal. The spacing is uneven, so that no two
/// edges of a cell have the same length. Splits are logged.
std::unique_ptr<compmesh> block_mesh(basis_id basis, const block_options& options = {});

/// Entry 0 is the measure of all cells, entry b that of the sides with boundary id b.
std::map<int, double> mesh_measures(compmesh& mesh);

/// Fails the test unless the mesh passes its own check and has the given measures.
void expect_sound_mesh(compmesh& mesh, const std::map<int, double>& measures);
