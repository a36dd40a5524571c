// Affine transforms of space, for views and periodic maps.
#pragma once

#include <array>
#include <cstdio>

#include "baselib/numeric/point.h"

/// x' = A·x + t, with a perspective distance for `project`. A new transform is the identity, and
/// each operation applies after what the transform did so far.
class drotation {
public:
    double distance = 0;  ///< from the eye to the plane y = 0

    /// Entry of A for columns 1 to 3, of t for column 4.
    double& operator()(int row, int column) { return rows_[row - 1][column - 1]; }
    double operator()(int row, int column) const { return rows_[row - 1][column - 1]; }

    void identity() { *this = {}; }
    /// Moves the origin to `origin`: points move by minus that vector.
    void translate(point3 origin);
    void scale(point3 factors);
    /// These turn the axes: x' = x cos + y sin, y' = y cos − x sin, and likewise y and z.
    void zrotate(double angle) { turn(0, 1, angle); }
    void xrotate(double angle) { turn(1, 2, angle); }

    /// A·p + t.
    point3 rotate(point3 p) const;
    /// Sets `screen` to the transformed x and z, seen in perspective from the negative y axis, and
    /// returns the depth; smaller depths are nearer the eye.
    double project(point2& screen, point3 p) const;
    /// Becomes the inverse of `other`; false, with no change, when that is singular.
    bool inverse_rotation(const drotation& other);

    void print(std::FILE* out, const char* caption) const;

private:
    void turn(int first, int second, double angle);

    std::array<std::array<double, 4>, 3> rows_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
};
