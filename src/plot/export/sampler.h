// Values of an export request's expressions at nodes, at free points and on regular grids.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "plot/sampler.h"

struct plotrec;

namespace exporter {

/// Evaluates at the run's time and solution. On a cut plane, the normal is the plane's.
class sampler {
public:
    explicit sampler(const plotrec& request);

    void place_on_node(int node, int cell);
    void place_in_cell(int cell, point3 p);
    /// False when the point lies outside the mesh by more than `tolerance` of a cell.
    bool place_anywhere(point3 p, double tolerance);

    /// At the place last given.
    double value(int expression);
    std::vector<double> values();
    /// The value of an expression that has one and the same everywhere.
    std::optional<double> constant_value(int expression);

private:
    void arrive();

    const plotrec& request_;
    plot_sampler field_;
};

/// Equally spaced points over the extent of a request's plot data.
struct sample_grid {
    /// A count that is not given falls back to the plot data's, and then to that of x.
    sample_grid(const plotrec& request, int dimension, const std::array<int, 3>& counts);

    /// The coordinates along axis 1, 2 or 3; a lone 0 for an axis beyond the dimension.
    const dvector& operator[](int axis) const { return axes[axis - 1]; }

    std::array<dvector, 3> axes;
};

}  // namespace exporter
