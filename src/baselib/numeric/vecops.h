// Arithmetic, sorting and interpolation on vectors of reals.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

namespace vecops {

/// Two doubles in one register; arithmetic on it is that of each of the two alone.
using double_pair = double __attribute__((vector_size(16)));

inline double_pair load_pair(const double* from) {
    double_pair pair;
    std::memcpy(&pair, from, sizeof pair);
    return pair;
}

/// y += a·x, over the length of `x`.
void zaxpy(dvector& y, double a, const dvector& x);
void scale(dvector& y, double factor);
/// Element by element, over the length of `x`: y += x, y -= x, y *= x, y /= x.
inline void add(dvector& y, const dvector& x) { zaxpy(y, 1, x); }
inline void sub(dvector& y, const dvector& x) { zaxpy(y, -1, x); }
void mul(dvector& y, const dvector& x);
void div(dvector& y, const dvector& x);

/// The scalar product of the first `n` elements; of all for n = 0.
double dot(const dvector& a, const dvector& b, int n = 0);
/// The matrix of every dot(a[j], b[k]), each summed exactly as `dot` sums it, over the length of
/// the vectors of `a`, which is one for all (those of `b` are no shorter). They are worked through
/// a stretch at a time, so that each is read from memory once rather than once for every vector
/// of the other list.
matrix1<double> dots(const dvector2& a, const dvector2& b);
/// `dots(a, b)` once every vector of `b` is divided by `divisor`, element by element, as
/// `div` divides it; `b` is left so divided. The division is done a stretch at a time, just before
/// the products read it, so that `b` is read from memory once rather than twice.
matrix1<double> dots_of_quotients(const dvector2& a, dvector2& b, const dvector& divisor);
/// The Euclidean norm.
double norm(const dvector& x);
double max_abs(const dvector& x);
bool all_finite(const dvector& x);

/// The smallest and the largest element with their first indices; all zero for an empty vector.
struct extremes {
    double min = 0, max = 0;
    int min_index = 0, max_index = 0;
};
extremes minmax(const dvector& x);

/// The permutation that orders `values` ascending. A heap sort: meshes depend on its order of ties.
/// `tick`, when given, is called every few thousand steps, and may throw.
lvector sortix(const dvector& values, const std::function<void()>& tick = {});

/// The second derivatives of the natural cubic spline through (x, y), for ascending x.
dvector spline(const dvector& x, const dvector& y);
/// That spline's value; the end value outside the table.
double splint(const dvector& x, const dvector& y, const dvector& second_derivatives, double at);

/// The point of a polyline at parameter `at`, given the ascending parameter of each corner; the end
/// point outside their range.
point3 linterp(const dpoint3vector& corners, double at, const dvector& parameters);

/// The index i of the interval [x[i], x[i+1]] of an ascending vector that holds `at`; the first or
/// the last interval for a value outside.
template <class T>
int interval_of(const vector1<T>& x, double at) {
    assert(x.size() >= 2);
    return static_cast<int>(std::upper_bound(x.begin() + 1, x.end() - 1, at) - x.begin());
}

}  // namespace vecops
