// How a point of the mesh names the part of the domain that it lies on.
#pragma once

#include <cstdint>

/// With a number, a kind addresses one joint, edge or face of a domain.
enum class item_kind : std::uint8_t {
    interior = 0,
    joint = 1,
    edge = 2,
    face = 3,
    exterior = 4,
    pboundary = 5
};
