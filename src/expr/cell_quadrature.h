// The quadrature points of an evaluator's current cell. They are reused from cell to cell, so each
// locator tabulates its basis only once.
#pragma once

#include <array>

#include "mesh/locate/locator.h"

struct cell_quadrature {
    locvector volume;
    std::array<locvector, 5> sides;     ///< by side, from 1
    std::array<bool, 5> side_placed{};  ///< for the current cell
    int weight_count = 0;               ///< the number of weight functions
    bool own_weights = true;            ///< they are the cell's basis functions
};
