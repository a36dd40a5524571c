// One table of a TABLE data file, ready for evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "baselib/numeric/nubfit.h"
#include "baselib/numeric/slintab.h"

struct tablerec {
    std::string name;  ///< of the file
    int dimension = 0;
    std::array<int, 3> sources{};  ///< the `table_source` of each coordinate
    bool spline = false;

    // One of these holds the data.
    slintab linear;
    nubfit1 curve;
    nubfit2 surface;

    /// The value at the table's coordinates `at`, differentiated along each of the table's axes
    /// that `axes` lists (1 to 3; 0 for none).
    double lookup(point3 at, const std::array<std::uint8_t, 3>& axes = {}) const {
        std::array<int, 4> order{};
        for (const int axis : axes) ++order[axis > dimension ? 3 : axis];
        const int total = order[1] + order[2] + order[3];
        if (dimension < 3 && order[3] > 0) return 0;
        if (spline)
            return dimension == 1 ? curve.lookup1(at.x, order[1])
                                  : surface.lookup2(at.x, at.y, order[1], order[2]);
        if (total == 0) return linear.linterp(at);
        return total == 1 ? linear.linderiv(at, order[1] ? 1 : order[2] ? 2 : 3) : 0;
    }
};
