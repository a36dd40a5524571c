/*
 * Interpolates in a grid table in two steps. First the box around the point is found, with a
 * fraction and a rate per axis; then the box's corners are combined, either all of them
 * multilinearly or along one path of edges. Values and derivatives share this route, direction 0
 * standing for the value.
 */
#include "baselib/numeric/slintab.h"

#include <algorithm>
#include <functional>

#include "baselib/numeric/vecops.h"

namespace {

/// Where a point lies along one axis of its box.
struct station {
    // Kept with the station because sorting by fraction loses the position. Axes beyond the
    // table's dimension keep all zeros and so contribute nothing.
    int axis = 0;
    std::size_t stride = 0;  ///< in the data, from the box's low side to its high side
    double fraction = 0;
    double rate = 0;  ///< of the fraction per unit of the coordinate
};

struct box_position {
    std::size_t corner = 0;
    std::array<station, 3> stations;
};

box_position locate(const slintab& table, point3 at) {
    box_position box;
    std::size_t stride = 1;
    for (int k = 0; k < table.dimension; ++k) {
        const svector& x = table.axes[k];
        const double p = at[k + 1];
        // i counts from 1 and names the low side. On the descending axis 30, 20, 10, p = 15 gives
        // i = 2, width −10 and fraction 0.5.
        const int i =
            x.front() <= x.back()
                ? vecops::interval_of(x, p)
                : static_cast<int>(std::upper_bound(x.begin() + 1, x.end() - 1, p, std::greater{}) -
                                   x.begin());
        const double width = double{x[i + 1]} - x[i];
        // Two equal neighbouring points make a step: 0 below them, 1 from them on.
        const double raw = width != 0 ? (p - x[i]) / width : p >= x[i];
        const double fraction = std::clamp(raw, 0.0, 1.0);
        // A clamped fraction gets rate 0, since the table is constant out there; on a descending
        // axis the rate is negative.
        box.stations[k] = {k + 1, stride, fraction, width != 0 && raw == fraction ? 1 / width : 0};
        box.corner += (i - 1) * stride;
        stride *= x.size();
    }
    return box;
}

/// The value for direction 0, else the derivative.
double multilinear(const slintab& table, const box_position& box, int direction) {
    double sum = 0;
    for (int corner = 0; corner < 1 << table.dimension; ++corner) {
        std::size_t index = box.corner;
        double weight = 1;
        for (int k = 0; k < table.dimension; ++k) {
            const station& s = box.stations[k];
            // Bit k of the corner number picks the side on axis k: in two dimensions corner 1 is
            // high in x and low in y.
            const bool high = corner >> k & 1;
            if (high) index += s.stride;
            // Along the derivative's axis the weights f and 1 − f are replaced by their slopes.
            if (s.axis == direction)
                weight *= high ? s.rate : -s.rate;
            else
                weight *= high ? s.fraction : 1 - s.fraction;
        }
        sum += weight * table.data[index];
    }
    return sum;
}

/// The point's simplex is the path from the low corner that takes the largest fraction first.
double on_simplex(const slintab& table, box_position box, int direction) {
    std::ranges::stable_sort(box.stations, std::greater{}, &station::fraction);
    std::size_t index = box.corner;
    double value = table.data[index];
    for (const station& s : box.stations) {
        const double rise = double{table.data[index + s.stride]} - table.data[index];
        // The slope along an axis is the rise on the path's edge in that axis. With fractions 0.7
        // in x and 0.2 in y, the path goes along x first, then along y from the far corner.
        if (direction != 0 && s.axis == direction) return rise * s.rate;
        value += rise * s.fraction;
        index += s.stride;
    }
    return value;
}

double interpolate(const slintab& table, point3 at, int direction) {
    const box_position box = locate(table, at);
    return table.simplex ? on_simplex(table, box, direction) : multilinear(table, box, direction);
}

}  // namespace

double slintab::linterp(point3 at) const { return interpolate(*this, at, 0); }

double slintab::linderiv(point3 at, int direction) const {
    // Other directions are stopped here, because 0 would return the value instead of a derivative.
    return direction >= 1 && direction <= dimension ? interpolate(*this, at, direction) : 0;
}
