/*
 * Builds an affine map by editing its rows, then applies, projects through or inverts it. Every
 * step acts on the result of the earlier ones, so the order of calls matters: translating and then
 * turning differs from turning and then translating.
 */
#include "baselib/numeric/drotation.h"

#include <cmath>

void drotation::translate(point3 origin) {
    for (int r = 1; r <= 3; ++r) (*this)(r, 4) -= origin[r];
}

void drotation::scale(point3 factors) {
    // The constant column is scaled too, because the factors act on the finished coordinate,
    // offset included.
    for (int r = 1; r <= 3; ++r)
        for (double& entry : rows_[r - 1]) entry *= factors[r];
}

void drotation::turn(int first, int second, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 4; ++k) {
        // Both old entries are read before either row is written; the second row would otherwise
        // mix in the turned first one.
        const double a = rows_[first][k], b = rows_[second][k];
        rows_[first][k] = a * c + b * s;
        rows_[second][k] = b * c - a * s;
    }
}

point3 drotation::rotate(point3 p) const {
    const auto apply = [p](const auto& row) {
        return row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3];
    };
    return {apply(rows_[0]), apply(rows_[1]), apply(rows_[2])};
}

double drotation::project(point2& screen, point3 p) const {
    const point3 seen = rotate(p);
    const double depth = seen.y + distance;
    // A distance of 0, or a point level with or behind the eye, gives factor 1, a parallel view.
    // With distance 10 and seen.y 10 the depth is 20 and the factor 0.5.
    const double factor = depth != 0 && distance / depth > 0 ? distance / depth : 1;
    screen = point2{seen.x, seen.z} * factor;
    return depth;
}

bool drotation::inverse_rotation(const drotation& other) {
    const auto column = [&](int c) { return point3{other(1, c), other(2, c), other(3, c)}; };
    // The columns are copied before any row is written, so a transform can be inverted into
    // itself.
    const point3 u = column(1), v = column(2), w = column(3), t = column(4);
    const double determinant = dot(u, cross(v, w));
    if (determinant == 0 || !std::isfinite(determinant)) return false;
    const std::array cofactors{cross(v, w), cross(w, u), cross(u, v)};
    for (int r = 0; r < 3; ++r) {
        const point3 row = cofactors[r] / determinant;
        // From x' = A·x + t follows x = A⁻¹·x' − A⁻¹·t, hence the last entry.
        rows_[r] = {row.x, row.y, row.z, -dot(row, t)};
    }
    return true;
}

void drotation::print(std::FILE* out, const char* caption) const {
    std::fprintf(out, "%s\n", caption);
    for (const auto& row : {rows_[0], rows_[1], rows_[2], {0, 0, distance, 1}})
        std::fprintf(out, "%10.6e %10.6e %10.6e %10.6e \n", row[0], row[1], row[2], row[3]);
}
