// Values on regular samples as text: TABLE exports and the PRINT output of plots.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/trace.h"
#include "graphics/dialog.h"
#include "plot/export/exporter.h"
#include "plot/export/sampler.h"
#include "plot/plotbase.h"
#include "plot/plotmesh.h"
#include "plot/plotrec.h"
#include "solve/pdedat.h"

namespace exporter {
namespace {

// How far outside its cell, as a share of the cell, a sample may lie.
constexpr double table_tolerance = 0.01;
constexpr double print_tolerance = 0.1;
constexpr double hunt_tolerance = 0.001;

void print_axis(output_file& file, const std::string& name, const dvector& points) {
    file.print("\n %s %d\n", quote_name(name).c_str(), points.size());
    print_values(file, points);
}

void print_row(output_file& file, const dvector& row, pdedat& run) {
    print_values(file, row);
    file.write("\n");
    run.cpu_tick();
}

void print_table_data(const plotrec& request, output_file& file, const sample_grid& grid) {
    sampler field{request};
    dvector row;
    for (int k = 1; k <= request.expressions.size(); ++k) {
        file.print("\n DATA { %s }\n", request.names[k].c_str());
        for (const double z : grid[3])
            for (const double y : grid[2]) {
                row.clear();
                for (const double x : grid[1])
                    row.push(field.place_anywhere({x, y, z}, table_tolerance) ? field.value(k) : 0);
                print_row(file, row, *request.run);
            }
    }
}

void print_table_lines(const plotrec& request, output_file& file, const sample_grid& grid) {
    sampler field{request};
    const std::vector<double> zeros(request.expressions.size());
    for (const double z : grid[3])
        for (const double y : grid[2]) {
            for (const double x : grid[1]) {
                const bool inside = field.place_anywhere({x, y, z}, print_tolerance);
                const std::vector<double> values = inside ? field.values() : zeros;
                print_point(request, file,
                            {{x, y},
                             {x, y, z},
                             0,
                             request.run->time.current_time,
                             values,
                             !inside && request.dropout});
            }
            request.run->cpu_tick();
        }
}

/// The point of the problem's space that a placed locator stands for in a plot mesh.
point3 space_point(const plotbase& base, point2 p, locator& at) {
    if (base.cutplane) return plotbase3::unproject(base, p);
    if (base.problem->dimension < 3) return lift(p);
    return lift(p, at.interpv(base.pmesh->plot_points).z);
}

/// A place along an ELEVATION: between a node of the line mesh and the next.
struct station {
    int node = 1;
    double fraction = 0;
    /// Off the domain: past the last node of one segment of the path, before the next begins,
    /// where the path crosses a hole or a notch. No value is made up for it.
    bool in_gap = false;

    template <class Field>
    auto blend(Field field) const {
        return fraction == 0 ? field(node)
                             : field(node) * (1 - fraction) + field(node + 1) * fraction;
    }
};

/// The nodes themselves for a count of 0, else that many places at equal distances.
std::vector<station> stations_along(const plotmesh& line, int count) {
    std::vector<station> stations;
    const int last = line.node_count();
    if (count == 0 || last < 2) {
        for (int node = 1; node <= last; ++node) stations.push_back({node, 0});
        return stations;
    }
    count = std::max(count, 2);
    const double start = line.POS[1].x, step = (line.POS[last].x - start) / (count - 1);
    for (int k = 0, node = 1; k < count; ++k) {
        const double s = start + k * step;
        while (node + 1 < last && line.POS[node + 1].x < s) ++node;
        const double length = line.POS[node + 1].x - line.POS[node].x;
        const double fraction = length != 0 ? (s - line.POS[node].x) / length : 0;
        const bool in_gap = fraction > 0 && fraction < 1 && node <= line.point_flags.size() &&
                            line.point_flags[node] == point_flag::last;
        stations.push_back({node, fraction, in_gap});
    }
    return stations;
}

/// Where a sample of a PRINT output lies in its plot mesh.
enum class spot {
    inside,   ///< in a cell, or within the tolerance of one
    outside,  ///< off the mesh: the search ended at the nearest cell without reaching the point
    missing   ///< no cell was found at all
};

/// Finds the cells of a plot mesh that hold the samples of its PRINT output.
class plot_cells {
public:
    explicit plot_cells(plotbase& base) : base_{base}, cells_{base.pmesh->finder} {
        cells_.build_finder();
    }

    /// Places the locator at `p` when it is inside; else on a node near it, or nowhere.
    spot place(point2 p) {
        at_.point = {p.x, p.y, 0};
        int found = cells_.find_cell(at_, print_tolerance);
        if (found == 0) found = cells_.hunt_cell(at_, hunt_tolerance);
        return found > 0 ? spot::inside : found < 0 ? spot::outside : spot::missing;
    }
    double value(const dvector& nodal) { return at_.interpu(nodal); }
    point3 space_point(point2 p) { return exporter::space_point(base_, p, at_); }

private:
    plotbase& base_;
    finder& cells_;
    elements cell_{base_.pmesh->basis};
    locator at_{cell_};
};

/// The values in the layout of a TABLE file: the two axes, then one row for each y. A sample off
/// the mesh is 0, as in a TABLE export, since the layout has a place for every sample.
void print_2dplot_data(plotrec& request, output_file& file, const sample_grid& grid,
                       plot_cells& cells, const dvector& nodal) {
    plotbase& base = request.base();
    base.fix_labels();
    print_axis(file, base.xlabel, grid[1]);
    print_axis(file, base.ylabel, grid[2]);
    file.write("\n DATA \n");
    dvector row;
    for (const double y : grid[2]) {
        row.clear();
        for (const double x : grid[1])
            row.push(cells.place({x, y}) == spot::inside ? cells.value(nodal) : 0);
        print_row(file, row, *request.run);
    }
}

/// One line of the FORMAT for each sample in the mesh. A sample off the mesh is left out, or with
/// DROPOUT written as an exterior line of zeros: its values are never extrapolated.
void print_2dplot_lines(plotrec& request, output_file& file, const sample_grid& grid,
                        plot_cells& cells, const dvector& first, const dvector* second) {
    for (const double y : grid[2]) {
        for (const double x : grid[1]) {
            const spot where = cells.place({x, y});
            const bool inside = where == spot::inside;
            if (!inside && !(where == spot::outside && request.dropout)) continue;
            std::vector values{inside ? cells.value(first) : 0};
            if (second) values.push_back(inside ? cells.value(*second) : 0);
            print_point(request, file,
                        {{x, y},
                         cells.space_point({x, y}),
                         0,
                         request.run->time.current_time,
                         values,
                         !inside});
        }
        request.run->cpu_tick();
    }
}

}  // namespace

void table_export(plotrec& request) {
    const trace_scope trace{"exporter::table_export"};
    const pdedat& run = *request.run;
    export_file file = get_print_file(request, request.write_count, naming::after_name);
    if (!file.is_open()) return;
    print_header(request, file);

    const bool on_surface =
        run.dimension == 3 && (request.base().surface || request.base().cutplane);
    const sample_grid grid{request, on_surface ? 2 : run.dimension, request.print_sizes};
    for (int axis = 1; axis <= 3 && !request.has_format; ++axis)
        if (grid[axis].size() > 1) print_axis(file, run.coordinate_names[axis], grid[axis]);
    if (on_surface)
        warningmsg("Warning", "TABLE on Surface not yet implemented.");
    else if (request.has_format)
        print_table_lines(request, file, grid);
    else
        print_table_data(request, file, grid);
    file.finish();
}

void print_2dplot(plotrec& request, const dvector& first, const dvector* second) {
    const trace_scope trace{"exporter::print_2dplot"};
    export_file file = get_print_file(request, request.write_count);
    if (!file.is_open()) return;
    print_header(request, file, second != nullptr && request.names.size() == 1);
    if (!request.has_format && request.expressions.size() > 1)
        parse_error_at(request.expressions.back(), "Too Many Table Functions");
    if (second && !std::exchange(request.has_format, true)) request.format = "#x #y   #1 #2";

    const sample_grid grid{request, 2, request.print_sizes};
    plot_cells cells{request.base()};
    if (request.has_format)
        print_2dplot_lines(request, file, grid, cells, first, second);
    else
        print_2dplot_data(request, file, grid, cells, first);
    file.finish();
}

void print_2dplot(plotrec& request, const dpointvector& vectors) {
    dvector x, y;
    for (const point2 v : vectors) {
        x.push(v.x);
        y.push(v.y);
    }
    print_2dplot(request, x, &y);
}

void print_lineout(plotrec& request, const dvector2& values, const dvector& integrals) {
    const trace_scope trace{"exporter::print_lineout"};
    const plotbase& base = request.base();
    const plotmesh& line = *base.pmesh;
    export_file file = get_print_file(request, request.write_count);
    if (!file.is_open()) return;
    print_header(request, file);

    const std::vector<station> stations = stations_along(line, request.print_sizes[0]);
    const auto sampled = [&](auto field) {
        dvector samples;
        for (const station& at : stations) samples.push(at.blend(field));
        return samples;
    };
    const dvector abscissae = sampled([&](int node) { return base.plot_spot(node); });
    // A sample in a gap of the path is 0 in the layout of a TABLE file, which has a place for
    // every sample; with a FORMAT it is left out, or with DROPOUT written as an exterior line.
    dvector2 curves;
    for (const dvector& nodal : values) curves.push(sampled([&](int node) { return nodal[node]; }));
    for (dvector& curve : curves)
        for (int i = 1; i <= curve.size(); ++i)
            if (stations[i - 1].in_gap) curve[i] = 0;

    if (request.has_format) {
        for (int i = 1; i <= abscissae.size(); ++i) {
            const station& at = stations[i - 1];
            if (at.in_gap && !request.dropout) continue;
            const point3 p = at.blend([&](int node) { return line.plot_points[node]; });
            const double distance = request.print_sizes[0] ? abscissae[i] : line.POS[at.node].x;
            std::vector<double> row;
            for (const dvector& curve : curves) row.push_back(curve[i]);
            print_point(request, file,
                        {p.xy(), p, distance, request.run->time.current_time, row, at.in_gap});
        }
    } else {
        file.print("\n %s  %d\n", quote_name(base.xlabel).c_str(), abscissae.size());
        print_values(file, abscissae);
        for (int k = 1; k <= curves.size(); ++k) {
            file.print("\n DATA { %s }\n", request.names.get(k).c_str());
            if (request.integrate) file.print("{ Integral=%14.10e }\n", integrals.get(k));
            print_values(file, curves[k]);
        }
    }
    file.finish();
}

}  // namespace exporter
