// The bounding box of a point set, with the tolerances that the geometry derives from its size.
#pragma once

#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"

/// Stands for "no such distance" throughout the geometry.
inline constexpr double no_distance = 1e300;

/// The second tolerance, `afuzz`, after a widening in the plane and in space.
inline constexpr double plane_afuzz = 0.001;
inline constexpr double space_afuzz = 1e-6;

/// A new record is empty. Widen it point by point, or write `box` and call `adjust_bounds`.
struct boundsrec {
    dbox3 box = dbox3::empty();     ///< the first point widened into it replaces it
    dbox3 display{};                ///< the box as a view shows it; the geometry leaves it alone
    point3 range{};                 ///< extent per axis
    point3 ref{};                   ///< centre
    point3 axislock{};              ///< merge distance in use, per axis
    point3 axismerge{};             ///< XMERGEDIST, YMERGEDIST, ZMERGEDIST; 0 when not set
    double shortseg = no_distance;  ///< length of the shortest edge
    double fuzz = 0;                ///< coordinate tolerance, 1e-7 to 1e-6 of `gridrange`
    double fuzzdist = 0;            ///< FUZZDIST: lower limit of `fuzz`
    double afuzz = plane_afuzz;     ///< `plane_afuzz`, or `space_afuzz` once widened in space
    double gridrange = 0;           ///< largest extent
    double gridlock = 0;            ///< merge distance in use
    double mergedist = 0;           ///< MERGEDIST; 0 when not set

    /// Sets `gridlock` and `axislock` to `distance`, except where the script chose its own.
    void set_merge_distance(double distance);
};

/// Widens the box in x and y, and renews `fuzz` and the merge distances if it grew.
void check_bounds_xy(boundsrec& bounds, double x, double y);

/// Widens the box in space, and renews `fuzz` (not the merge distances) if it grew.
void check_bounds(boundsrec& bounds, double x, double y, double z);
void check_bounds_point(boundsrec& bounds, point3 p);
void check_bounds_box(boundsrec& bounds, const dbox3& other);

/// Derives extents and centre from the corners. A flat axis gets 0.001 of the largest extent.
void adjust_bounds(boundsrec& bounds);
