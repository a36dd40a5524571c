// The surface of a box as a triangle mesh, for loading into a solid front.
#pragma once

#include <memory>

#include "baselib/numeric/point.h"

class compmesh;
struct pdedat;

/// The surface of the box from `low` to `high` in n × n rectangles a side, each cut in two and
/// turned inwards, on face nodes of size `size`.
std::unique_ptr<compmesh> box_surface(pdedat& run, point3 low, point3 high, int n, double size);
