/*
 * Traces the lines of one level by walking from cell to cell. The tracer first marks the cells
 * that the level crosses, and each walk clears the marks of the cells it passes, so no cell is
 * walked twice. The three passes share these marks and must keep their order: a walk goes one way
 * only, so an open line started in its middle would come out in two parts.
 */
#include "plot/contours.h"

#include <cmath>

#include "mesh/core/coremesh.h"

namespace plot {
namespace {

class contour_tracer {
public:
    contour_tracer(const coremesh& mesh, const dvector& values, double level)
        : mesh_{mesh}, values_{values}, level_{level}, waiting_(mesh.cell_count()) {
        // A crossed triangle has exactly two crossed sides, so testing sides 1 and 2 finds it.
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            if (!mesh.cell_active(cell) || !(crosses(cell, 1) || crosses(cell, 2))) continue;
            if (!std::isfinite(value(cell, 1) + value(cell, 2) + value(cell, 3))) continue;
            waiting_[cell] = true;
            crossed_cells_.push(cell);
        }
    }

    /// Follows every line that enters a cell through a side whose link passes the test.
    template <class LinkTest>
    void start_contour(std::vector<dpointvector>& lines, LinkTest starts_here) {
        for (const int cell : crossed_cells_) {
            for (int side = 1; side <= 3; ++side) {
                if (waiting_[cell] && crosses(cell, side) && starts_here(mesh_.NABOR(cell, side))) {
                    lines.push_back(tfollow(cell, side));
                }
            }
        }
    }

    bool is_waiting(int cell) const { return waiting_[cell]; }

private:
    static int next(int k) { return k % 3 + 1; }

    double value(int cell, int vertex) const { return values_[mesh_.NODIX(cell, vertex)]; }

    // Side k lies opposite vertex k: side 1 joins vertices 2 and 3.
    bool crosses(int cell, int side) const {
        return (value(cell, next(side)) >= level_) != (value(cell, next(next(side))) >= level_);
    }

    // Needs a crossed side: its end values differ, so the divisor is not zero. Values 4 and 8 at
    // level 5 give t = 0.25.
    point2 crossing(int cell, int side) const {
        const int a = next(side), b = next(a);
        const double t = (level_ - value(cell, a)) / (value(cell, b) - value(cell, a));
        return lerp(mesh_.cell_point(cell, a).xy(), mesh_.cell_point(cell, b).xy(), t);
    }

    dpointvector tfollow(int cell, int side) {
        dpointvector line{crossing(cell, side)};
        for (;;) {
            waiting_[cell] = false;
            const int exit = crosses(cell, next(side)) ? next(side) : next(next(side));
            line.push(crossing(cell, exit));

            const int link = mesh_.NABOR(cell, exit);
            const int other = std::abs(link);
            if (!waiting_[other]) return line;
            side = mesh_.find_side(other, link < 0 ? -cell : cell);
            if (side == 0 || !crosses(other, side)) return line;
            cell = other;
            // Across an interface the new cell may have other values on its side, so the line gets
            // a second point there.
            if (link < 0) line.push(crossing(cell, side));
        }
    }

    const coremesh& mesh_;
    const dvector& values_;
    double level_;
    tfvector waiting_;  ///< per cell: the level crosses it, and no line has passed yet
    lvector crossed_cells_;
};

}  // namespace

std::vector<dpointvector> trace_contours(const coremesh& mesh, const dvector& values,
                                         double level) {
    contour_tracer tracer{mesh, values, level};
    std::vector<dpointvector> lines;
    tracer.start_contour(lines, [](int link) { return link == 0; });
    tracer.start_contour(lines, [&](int link) { return link < 0 || !tracer.is_waiting(link); });
    // The lines left are closed: the walk stops at its starting cell, with its last point back on
    // the first.
    tracer.start_contour(lines, [](int) { return true; });
    return lines;
}

}  // namespace plot
