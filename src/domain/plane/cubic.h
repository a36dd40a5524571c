// One segment of a cubic spline in the plane.
#pragma once

#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"
#include "domain/kits/bounds.h"

/// The cubic P(s), 0 ≤ s ≤ length, with given end points and second derivatives at both ends.
/// The spline builder makes s the arc length at the joints, so |P′| is close to 1.
class cubic_spec {
public:
    cubic_spec() = default;
    cubic_spec(point2 p0, point2 p1, point2 d0, point2 d1, double length);

    double length() const { return length_; }

    /// P(s) and P′(s); s is not clamped.
    point2 cinterp(double s) const;
    point2 cderv(double s) const;

    /// The same curve between two parameters.
    cubic_spec piece(double s_from, double s_to) const;

    /// The parameter of the point closest to `p`, to 1e-5 of the length.
    double closest(point2 p) const;
    double distance(point2& nearest, point2 p) const;
    point2 push_to_curve(point2 p) const;

    /// Radius of curvature at the point closest to `p`; 1e37 where the curve is straight.
    double curve_rad(point2 p) const;

    /// The parameters, ascending, at which x (axis 1) or y (axis 2) turns inside the segment.
    dvector turning_points(int axis) const;

    /// The x at which the curve reaches height `y` between two parameters that bracket it.
    double cross_yline(double y, double s_from, double s_to) const;

    /// Widens `box` by the turning points.
    void bound_cubic(dbox3& box) const;

    /// Distance from the curve, positive to the right of its direction.
    double space_fun(point2 p) const;
    /// The normal to the right at the point closest to `p`, as long as the tangent there.
    point3 space_grad(point2 p) const;

private:
    point2 second_derivative(double s) const;

    point2 p0_{}, p1_{}, d0_{}, d1_{};
    double length_ = 0;

    // A function value is nearly always followed by the gradient at the same point.
    mutable point2 query_{no_distance, no_distance};
    mutable point2 tangent_{};
};
