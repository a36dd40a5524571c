// CDF exports: expressions on a regular grid, with one record for each time, stage or mode.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "plot/export/exporter.h"
#include "plot/export/netcdf.h"
#include "plot/export/sampler.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"

namespace exporter {
namespace {

constexpr double missing_value = 1e37;
constexpr double tolerance = 0.1;  ///< how far outside its cell, as a share of it, a sample may lie
constexpr double nudge = 0.1;      ///< of the spacing, for a column that only grazes the mesh
/// The valid range that a variable declares until its values are known, as a share of the missing
/// value, which then lies outside it.
constexpr double provisional_range = 0.99;
constexpr std::size_t longest_name = 200;  ///< of a variable, before a number makes it unique

/// What the records of a run stand for; a plain steady run has none.
struct record_axis {
    std::string name;
    double value = 0;
};

std::optional<record_axis> record_axis_of(const pdedat& run) {
    if (run.time_dependent) return record_axis{run.coordinate_names[4], run.time.current_time};
    if (run.settings.stages > 1) return record_axis{"Stage", 1.0 * run.stage};
    if (run.is_eigen_run()) return record_axis{"Mode", 1.0 * run.mode};
    return std::nullopt;
}

/// One file, from its first write to its last.
class cdf_series {
public:
    explicit cdf_series(const plotrec& request)
        : file_{request.export_path},
          kind_{request.run->settings.cdfdouble ? netcdf::type::real : netcdf::type::single},
          dimension_{request.run->dimension},
          grid_{request, dimension_, {}} {}

    void cdf_init(const plotrec& request) {
        const pdedat& run = *request.run;
        file_.cdf_def_attr_text(netcdf::dataset::global, "title", run.title);
        lvector dimensions;
        const auto define_axis = [&](const std::string& wanted, int length) {
            const std::string name = legal_name(wanted);
            dimensions.push(file_.cdf_def_dim(name, length));
            file_.cdf_def_var(name, kind_, {dimensions.back()});
        };
        if (const auto axis = record_axis_of(run))
            define_axis(axis->name, netcdf::dataset::unlimited);
        for (int axis = 1; axis <= dimension_; ++axis)
            define_axis(run.coordinate_names[axis], grid_[axis].size());
        // The range and the missing value are of the variable's own type, as netCDF readers
        // expect: a double 1e37 would not equal the missing values of a float variable.
        for (const std::string& name : request.names) {
            const int id = file_.cdf_def_var(legal_name(name), kind_, dimensions);
            file_.cdf_def_attr(
                id, "valid_range", kind_,
                {-provisional_range * missing_value, provisional_range * missing_value});
            file_.cdf_def_attr(id, "missing_value", kind_, {missing_value});
            fields_.push({id});
        }
        file_.cdf_enddef(0);
        for (int axis = 1; axis <= dimension_; ++axis) file_.cdf_put(kind_, grid_[axis]);
    }

    void put_record(const plotrec& request) {
        if (const auto axis = record_axis_of(*request.run)) {
            file_.cdf_put(kind_, {&axis->value, 1});
            ++records_;
        }
        sampler source{request};
        for (int k = 1; k <= fields_.size(); ++k) put_field(request, source, k);
    }

    void publish() {
        for (const field& f : fields_)
            if (f.least <= f.most)
                file_.cdf_def_attr(f.id, "valid_range", kind_, {f.least, f.most});
        file_.cdf_enddef(records_);
    }

    void close() { file_.cdf_close(); }

private:
    struct field {
        int id = 0;
        double least = missing_value, most = -missing_value;
    };

    /// The expression's own name, changed only where netCDF refuses it: a "/", a byte that is not
    /// printable ASCII, a first character that is neither a letter, a digit nor "_", and a name
    /// already in use. A file with such a name would be unreadable.
    std::string legal_name(std::string_view text) {
        std::string name = bstring::trim(text.substr(0, longest_name));
        std::ranges::replace_if(
            name, [](unsigned char c) { return c == '/' || !std::isprint(c); }, '_');
        if (name.empty() || !std::isalnum(name.front())) name.insert(0, "_");
        std::string unused = name;
        for (int n = 2; !names_.insert(unused).second; ++n)
            unused = strformat("%s_%d", name.c_str(), n);
        return unused;
    }

    /// Columns run along the last axis of the problem: y, or z in three dimensions.
    void put_field(const plotrec& request, sampler& source, int k) {
        pdedat& run = *request.run;
        const pad_line name{run.pad(), request.names[k]}, x_line{run.pad(), "X", 1};
        for (int i = 1; i <= grid_[1].size(); ++i) {
            x_line.update_num(i);
            if (dimension_ < 3) {
                put_column(source, k, {grid_[1][i], 0, 0}, 1, i);
            } else {
                const pad_line y_line{run.pad(), "Y", 1};
                for (int j = 1; j <= grid_[2].size(); ++j) {
                    y_line.update_num(j);
                    put_column(source, k, {grid_[1][i], grid_[2][j], 0}, 2, j);
                }
            }
            run.cpu_tick();
        }
    }

    /// The column through `foot`, which is point `index` of the axis `across`. A column that misses
    /// the mesh is moved once, by a tenth of the spacing, to catch one that lies along the
    /// boundary. Moving it on until it met the mesh would write values from inside the domain
    /// under coordinates outside it, so a column that still misses keeps the missing value.
    void put_column(sampler& source, int k, point3 foot, int across, int index) {
        dvector column;
        if (!sample_column(source, k, foot, across + 1, column)) {
            const dvector& axis = grid_[across];
            foot[across] += (index >= axis.size() / 2 ? -nudge : nudge) * (axis[2] - axis[1]);
            sample_column(source, k, foot, across + 1, column);
        }
        file_.cdf_put(kind_, column);
    }

    /// False when no point of the column lies in the mesh.
    bool sample_column(sampler& source, int k, point3 p, int along, dvector& column) {
        bool met = false;
        column.assign(grid_[along].size(), missing_value);
        for (int i = 1; i <= column.size(); ++i) {
            p[along] = grid_[along][i];
            if (!source.place_anywhere(p, tolerance)) continue;
            met = true;
            column[i] = source.value(k);
            fields_[k].least = std::min(fields_[k].least, column[i]);
            fields_[k].most = std::max(fields_[k].most, column[i]);
        }
        return met;
    }

    netcdf::dataset file_;
    netcdf::type kind_;
    int dimension_;
    sample_grid grid_;
    std::set<std::string> names_;
    vector1<field> fields_;
    int records_ = 0;
};

/// The open files by path. They outlive the run root, which STAGEGRID rebuilds at every stage.
std::map<std::string, cdf_series> open_series;

void name_file(plotrec& request) {
    print_file_name(request, ".cdf", false, naming::after_name, request.write_count);
}

/// Runs one step of the writing; if it fails, the file is given up and the user is told.
template <class Step>
bool attempt(const std::string& path, const char* complaint, Step step) {
    try {
        step();
        return true;
    } catch (const rt_exception& failure) {
        open_series.erase(path);
        pause_box(strformat("%s\n%s", complaint, failure.what()));
        return false;
    }
}

}  // namespace

void cdf_export(plotrec& request) {
    const trace_scope trace{"exporter::cdf_export"};
    if (request.run->dimension == 3 && (request.base().surface || request.base().cutplane))
        pdedat::construction_trap();
    name_file(request);
    const std::string& path = request.export_path;
    if (request.write_count <= 1 || !record_axis_of(*request.run)) {
        open_series.erase(path);
        if (attempt(path, "Can't open CDF output file",
                    [&] { open_series.emplace(path, request); }))
            attempt(path, "CDF Initialization Failure",
                    [&] { open_series.at(path).cdf_init(request); });
    }
    const auto series = open_series.find(path);
    if (series == open_series.end()) return;

    std::optional<pad_line> announcement;
    report_filename(request, announcement);
    if (attempt(path, "Can't write CDF output file", [&] { series->second.put_record(request); }))
        attempt(path, "CDF Header Error", [&] { series->second.publish(); });
}

void close_exports(pdedat& run) {
    for (plotrec& request : run.plots->plot_requests) {
        if (request.kind != plot_kind::cdf) continue;
        name_file(request);
        if (auto series = open_series.extract(request.export_path)) series.mapped().close();
    }
}

}  // namespace exporter
