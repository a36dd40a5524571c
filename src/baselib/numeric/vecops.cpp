#include "baselib/numeric/vecops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace vecops {

void zaxpy(dvector& y, double a, const dvector& x) {
    for (int i = 1, n = x.size(); i <= n; ++i) y[i] += a * x[i];
}

void scale(dvector& y, double factor) {
    for (double& value : y) value *= factor;
}

void mul(dvector& y, const dvector& x) {
    for (int i = 1, n = x.size(); i <= n; ++i) y[i] *= x[i];
}

void div(dvector& y, const dvector& x) {
    for (int i = 1, n = x.size(); i <= n; ++i) y[i] /= x[i];
}

double dot(const dvector& a, const dvector& b, int n) {
    if (n == 0) n = a.size();
    std::array<double, 4> sums{};  // independent chains keep the processor's adders busy
    int i = 1;
    for (; i + 3 <= n; i += 4)
        for (int k = 0; k < 4; ++k) sums[k] += a[i + k] * b[i + k];
    for (; i <= n; ++i) sums[0] += a[i] * b[i];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

namespace {

/// Continues the four chains of `dot` for the scalar products of `x` with each of `count`
/// vectors, over elements `first` to `last` (a multiple of four of them), chains 0 and 1 in one
/// register and 2 and 3 in another. The chains of different products do not wait for one
/// another, so the processor overlaps them.
template <int count>
void continue_chains(std::array<double, 4>* chains, const double* x, const double* const* y,
                     int first, int last) {
    std::array<std::array<double_pair, 2>, count> s;
    for (int g = 0; g < count; ++g)
        for (int h = 0; h < 2; ++h) s[g][h] = double_pair{chains[g][2 * h], chains[g][2 * h + 1]};
    for (int i = first; i + 3 <= last; i += 4) {
        const double_pair low = load_pair(x + i), high = load_pair(x + i + 2);
#pragma GCC unroll 4
        for (int g = 0; g < count; ++g) {
            s[g][0] += low * load_pair(y[g] + i);
            s[g][1] += high * load_pair(y[g] + i + 2);
        }
    }
    for (int g = 0; g < count; ++g)
        for (int h = 0; h < 2; ++h) {
            chains[g][2 * h] = s[g][h][0];
            chains[g][2 * h + 1] = s[g][h][1];
        }
}

}  // namespace

namespace {

/// The scalar products of `dots`, stretch by stretch; `ready(first, last)` is called before the
/// elements from `first` to `last` of `b` are read, and once more for the elements past the last
/// whole four.
template <class Ready>
matrix1<double> dots_by_stretches(const dvector2& a, const dvector2& b, Ready ready) {
    // Elements worked through at a time: a multiple of the four chains of `dot`, short enough
    // that one stretch of every vector stays in the second-level cache.
    constexpr int stretch = 256;
    constexpr int together = 4;  // products whose chains run side by side
    const int rows = a.size(), columns = b.size();
    const int n = rows == 0 ? 0 : a[1].size();
    assert(std::ranges::all_of(a, [n](const dvector& each) { return each.size() == n; }));
    assert(std::ranges::all_of(b, [n](const dvector& each) { return each.size() >= n; }));
    std::vector<std::array<double, 4>> sums(static_cast<std::size_t>(rows) * columns);
    std::vector<const double*> from(columns);  // counted from 1, as dvector counts
    for (int k = 1; k <= columns; ++k) from[k - 1] = b[k].data() - 1;
    const int whole = n - n % 4;  // the elements that `dot` sums in its four chains
    for (int first = 1; first <= whole; first += stretch) {
        const int last = std::min(whole, first + stretch - 1);
        ready(first, last);
        for (int j = 1; j <= rows; ++j) {
            const double* x = a[j].data() - 1;
            std::array<double, 4>* chains = sums.data() + static_cast<std::size_t>(j - 1) * columns;
            int k = 0;
            for (; k + together <= columns; k += together)
                continue_chains<together>(chains + k, x, from.data() + k, first, last);
            for (; k < columns; ++k)
                continue_chains<1>(chains + k, x, from.data() + k, first, last);
        }
    }
    if (whole < n) ready(whole + 1, n);
    matrix1<double> found{rows, columns};
    auto* chains = sums.data();
    for (int j = 1; j <= rows; ++j)
        for (int k = 1; k <= columns; ++k, ++chains) {
            std::array<double, 4>& s = *chains;
            for (int i = whole + 1; i <= n; ++i) s[0] += a[j][i] * b[k][i];
            found(j, k) = (s[0] + s[1]) + (s[2] + s[3]);
        }
    return found;
}

}  // namespace

matrix1<double> dots(const dvector2& a, const dvector2& b) {
    return dots_by_stretches(a, b, [](int, int) {});
}

matrix1<double> dots_of_quotients(const dvector2& a, dvector2& b, const dvector& divisor) {
    assert(
        std::ranges::all_of(b, [&](const dvector& each) { return each.size() == divisor.size(); }));
    assert(a.empty() || a[1].size() == divisor.size());
    return dots_by_stretches(a, b, [&](int first, int last) {
        for (dvector& each : b)
            for (int i = first; i <= last; ++i) each[i] /= divisor[i];
    });
}

double norm(const dvector& x) { return std::sqrt(dot(x, x)); }

double max_abs(const dvector& x) {
    double largest = 0;
    for (const double value : x) largest = std::max(largest, std::abs(value));
    return largest;
}

bool all_finite(const dvector& x) {
    return std::all_of(x.begin(), x.end(), [](double value) { return std::isfinite(value); });
}

extremes minmax(const dvector& x) {
    if (x.empty()) return {};
    const double* low = std::min_element(x.begin(), x.end());
    const double* high = std::max_element(x.begin(), x.end());
    return {*low, *high, static_cast<int>(low - x.begin()) + 1,
            static_cast<int>(high - x.begin()) + 1};
}

lvector sortix(const dvector& values, const std::function<void()>& tick) {
    // Each value sits beside its index in the heap, so that a comparison reads one place of a
    // large array instead of two.
    struct keyed {
        double value;
        int index;
    };
    const int n = values.size();
    std::vector<keyed> heap(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) heap[i] = {values[i], i};
    const auto sift_down = [&](int parent, int last) {
        const keyed moving = heap[parent];
        for (int child = 2 * parent; child <= last; child = 2 * parent) {
            if (child < last && heap[child].value < heap[child + 1].value) ++child;
            if (!(moving.value < heap[child].value)) break;
            heap[parent] = heap[child];
            parent = child;
        }
        heap[parent] = moving;
    };
    constexpr int steps_per_tick = 4096;
    for (int parent = n / 2; parent >= 1; --parent) {
        sift_down(parent, n);
        if (tick && parent % steps_per_tick == 0) tick();
    }
    for (int last = n; last > 1; --last) {
        std::swap(heap[1], heap[last]);
        sift_down(1, last - 1);
        if (tick && last % steps_per_tick == 0) tick();
    }
    lvector order(n);
    for (int i = 1; i <= n; ++i) order[i] = heap[i].index;
    return order;
}

dvector spline(const dvector& x, const dvector& y) {
    const int n = x.size();
    dvector second(n), right(n);
    for (int i = 2; i < n; ++i) {
        const double before = x[i] - x[i - 1], after = x[i + 1] - x[i];
        const double share = before / (before + after);
        const double pivot = share * second[i - 1] + 2;
        const double bend = (y[i + 1] - y[i]) / after - (y[i] - y[i - 1]) / before;
        second[i] = (share - 1) / pivot;
        right[i] = (6 * bend / (before + after) - share * right[i - 1]) / pivot;
    }
    for (int i = n - 1; i >= 2; --i) second[i] = second[i] * second[i + 1] + right[i];
    return second;
}

double splint(const dvector& x, const dvector& y, const dvector& second, double at) {
    if (at <= x.front()) return y.front();
    if (!(at < x.back())) return y.back();
    const int i = interval_of(x, at);
    const double h = x[i + 1] - x[i], b = (at - x[i]) / h, a = 1 - b;
    return a * y[i] + b * y[i + 1] +
           ((a * a * a - a) * second[i] + (b * b * b - b) * second[i + 1]) * h * h / 6;
}

point3 linterp(const dpoint3vector& corners, double at, const dvector& parameters) {
    if (at <= parameters.front()) return corners.front();
    if (!(at < parameters.back())) return corners[parameters.size()];
    const int i = interval_of(parameters, at);
    return lerp(corners[i], corners[i + 1],
                (at - parameters[i]) / (parameters[i + 1] - parameters[i]));
}

}  // namespace vecops
