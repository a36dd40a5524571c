// Closed triangle shells for growing the tetrahedral front on directly.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baselib/numeric/point.h"

class compmesh;
struct pdedat;

/// The surface of the unit cube, its height squashed by `squash`, in n × n squares a face, each
/// cut in two and turned inwards, with face nodes of size 1/n.
std::unique_ptr<compmesh> cube_surface(pdedat& run, int n, double squash = 1);

/// The octahedron on corners at +x, −x, +y, −y, +z and −z of a point inside it, with a size at
/// each corner, its triangles turned inwards.
std::unique_ptr<compmesh> octahedron_surface(pdedat& run, const std::array<point3, 6>& corners,
                                             const std::array<double, 6>& sizes);

/// The faces of the tetrahedron on the points, turned inwards, on face nodes of size `size`.
std::unique_ptr<compmesh> tetrahedron(pdedat& run, const std::array<point3, 4>& corners,
                                      double size);

/// What the live cells that a front made hold between them.
struct cell_tally {
    double volume = 0;                         ///< their total volume
    std::vector<bool> used;                    ///< by node of the target: whether a cell holds it
    std::map<std::array<int, 3>, int> faces;  ///< by sorted vertices: in how many cells a face lies
};

/// Tallies the live cells of the target, asking `fault` of each (with its volume) first; the first
/// fault found ends the tally and is returned. Empty when there is none.
std::string tally_cells(const compmesh& target, cell_tally& tally,
                        const std::function<std::string(int cell, double volume)>& fault);
