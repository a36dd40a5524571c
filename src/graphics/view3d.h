// From where a three-dimensional picture is seen.
#pragma once

#include <numbers>

#include "baselib/numeric/point.h"

/// A default-constructed record is the default view.
struct view3d {
    double distance = 3.0;                      ///< In lengths of the box's diagonal.
    double polar = std::numbers::pi / 3;        ///< Of the line of sight from +z, in radians.
    double azimuth = 1.375 * std::numbers::pi;  ///< Of the line of sight about z, in radians.

    /// While `set` is false, the script's VIEWPOINT: x, y and an elevation angle in radians.
    /// After `core3d::get_eyepoint`, the position of the eye.
    point3 viewpoint{0, 0, 0};
    bool set = true;  ///< The distance and the angles are valid.
};
