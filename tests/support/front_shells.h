// Closed triangle shells for growing the tetrahedral front on directly.
#pragma once

#include <array>
#include <memory>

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
