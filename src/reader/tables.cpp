/*
 * Turns one data file into consecutive entries of the run's table list, one for each block of
 * values. load_tables reads the file, rejects combinations of modifiers that the later steps
 * cannot handle, and then sends each block down one of two paths: a spline fit in double
 * precision, or a single-precision linear table that may be smoothed and then blocked. The helpers
 * rely on those checks and do not repeat them. Axes count their points from 1, while the values
 * lie in a flat vector from 0 with the first axis running fastest.
 */
#include "reader/tables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "expr/formularec.h"
#include "expr/tablerec.h"
#include "reader/data_file.h"
#include "reader/parse_table.h"

namespace tables {
namespace {

// Smoothing stops here even if it has not settled.
constexpr int most_sweeps = 1000;
// Successive over-relaxation converges for factors between 0 and 2; 1 would be plain Gauss-Seidel.
constexpr double over_relaxation = 1.8;
constexpr double smoothing_tolerance = 1e-6;

/// One sweep of successive over-relaxation on u − s·∇²u = f; returns the sum of the squared
/// changes. A point on the border is smoothed along the border only, so corners keep their data.
double relax(slintab& table, const std::vector<float>& data, double s) {
    std::vector<float>& u = table.data;
    double changes = 0;
    // Values are updated in place, so later points of a sweep already see the new values of
    // earlier ones.
    for (std::size_t n = 0; n < u.size(); ++n) {
        double sum = data[n], weight = 1;
        std::size_t stride = 1;
        for (int axis = 0; axis < table.dimension; stride *= table.axes[axis++].size()) {
            const svector& x = table.axes[axis];
            // Recovers the position along one axis from the flat index. With axes of 4 and 3
            // points, n = 6 gives 6 % 4 + 1 = 3 on the first and 6 / 4 % 3 + 1 = 2 on the second.
            const int i = static_cast<int>(n / stride % x.size()) + 1;
            if (i == 1 || i == x.size()) continue;
            const double before = double{x[i]} - x[i - 1], after = double{x[i + 1]} - x[i];
            // Repeated coordinates make an interval of zero, which would divide by zero below; the
            // point is then not smoothed along this axis.
            if (before == 0 || after == 0) continue;
            // The three-point second derivative for uneven spacing. With both intervals 1 the
            // factor is s, and the axis adds 2s to the weight.
            const double factor = 2 * s / (before * (before + after) * after);
            sum += factor * (before * u[n + stride] + after * u[n - stride]);
            weight += factor * (before + after);
        }
        const double change = over_relaxation * (sum / weight - u[n]);
        u[n] = static_cast<float>(u[n] + change);
        changes += change * change;
    }
    return changes;
}

double trapezoid_integral(const svector& x, const std::vector<float>& values) {
    double sum = 0;
    // Axis point i belongs to values[i - 1], hence the shifted indices.
    for (int i = 1; i < x.size(); ++i) sum += (x[i + 1] - x[i]) * (values[i - 1] + values[i]) / 2.0;
    return sum;
}

void smooth(slintab& table, double s, int number) {
    // The original values stay fixed as the right side f while the table is relaxed away from
    // them.
    const std::vector<float> data = table.data;
    double squares = 0;
    for (const double value : data) squares += value * value;
    // The measure is the size of a sweep's change relative to the data. The test is negated so
    // that a NaN also ends the loop, as 0 / 0 does for a table of zeros.
    for (int sweep = 0; sweep < most_sweeps; ++sweep)
        if (!(std::sqrt(relax(table, data, s) / squares) >= smoothing_tolerance)) break;
    if (table.dimension == 1)
        debug_print("SMOOTHED TABLE %d INTEGRAL=%g DATA INTEGRAL=%g\n", number,
                    trapezoid_integral(table.axes[0], table.data),
                    trapezoid_integral(table.axes[0], data));
}

/// Turns the values into steps, with ramps that take the share `width` of the shorter interval.
void block_table(slintab& table, double width) {
    // Each value holds from its own point to the next, with ramps centred on the points. For x =
    // 0, 1, 3 with values 10, 20, 30 and width 0.2, the result is x = 0, 0.9, 1.1, 2.8, 3.2 with
    // values 10, 10, 20, 20, 30.
    const svector x = std::exchange(table.axes[0], {table.axes[0].front()});
    const std::vector<float> f = std::exchange(table.data, {table.data.front()});
    for (int i = 2; i <= x.size(); ++i) {
        // The last point has no interval after it and uses the one before, so its ramp ends beyond
        // the original range.
        const float before = x[i] - x[i - 1], after = i < x.size() ? x[i + 1] - x[i] : before;
        const double half = width / 2 * (std::abs(after) < std::abs(before) ? after : before);
        table.axes[0].push(static_cast<float>(x[i] - half));
        table.axes[0].push(static_cast<float>(x[i] + half));
        table.data.insert(table.data.end(), {f[i - 2], f[i - 1]});
    }
}

// Runs after the file is read, since the dimension is not known earlier, and before it is closed,
// since two of the errors are reported at the file's position.
void check_modifiers(const table_request& request, int dimension, const textfile& file) {
    if (request.smoothing > 0 && request.spline)
        parse_error(file.position(), "Spline Table smoothing is not implemented.");
    if (request.smoothing > 0 && dimension == 3)
        parse_error(file.position(), "3D Table smoothing is not implemented.");
    if (request.block_width > 0 && request.spline)
        parse_error(request.position, "Cannot BLOCK Spline Tables");
    if (request.block_width > 0 && dimension > 1)
        parse_error(request.position, "Only 1D Tables can be BLOCKed");
    if (request.spline && dimension == 3) parse_error_here("3D Spline Tables are not supported");
}

void generate(tablerec& table, const dvector2& axes, std::vector<double> values) {
    if (table.dimension == 1)
        table.curve.datacurfit(axes[1], std::move(values));
    else
        table.surface.datasurfit(axes[1], axes[2], std::move(values));
}

slintab to_single(const dvector2& axes, const std::vector<double>& values, bool simplex) {
    slintab table{axes.size(), simplex, {}, {values.begin(), values.end()}};
    for (int k = 1; k <= axes.size(); ++k)
        for (const double x : axes[k]) table.axes[k - 1].push(static_cast<float>(x));
    return table;
}

}  // namespace

int load_tables(pdedat& run, const table_request& request) {
    const trace_scope trace{"tables::load_tables"};
    textfile* file = open_data_file(run, request.file_name);
    if (!file)
        parse_error(
            request.name_position,
            strformat("Missing TABLE File %s", (run.problem_folder + request.file_name).c_str()));
    if (request.spline && request.count > 1) exec_err("Unimplemented Spline Tabledef");
    table_contents contents = read_table_file(*file, request);
    check_modifiers(request, contents.axes.size(), *file);
    file->close();

    auto& list = run.formulas->parameters.tables;
    // Tables are numbered from 1 and pushed one after another, so the first number is enough to
    // find the rest.
    const int first = list.size() + 1;
    for (std::vector<double>& values : contents.blocks) {
        const int number = list.push(std::make_unique<tablerec>());
        tablerec& table = *list[number];
        table.name = request.file_name;
        table.dimension = contents.axes.size();
        table.sources = contents.sources;
        table.spline = request.spline;
        if (request.spline) {
            // The fit takes over the block's values, and the linear member is not filled for a
            // spline.
            generate(table, contents.axes, std::move(values));
            continue;
        }
        table.linear = to_single(contents.axes, values, request.simplex);
        // Smoothing has to come first: blocking replaces the points with ramp ends, and smoothing
        // those would round off the steps.
        if (request.smoothing > 0) smooth(table.linear, request.smoothing, number);
        if (request.block_width > 0) block_table(table.linear, request.block_width);
    }
    return first;
}

}  // namespace tables
