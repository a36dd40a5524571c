// Finite-element point files for TecPlot and AcuMesh: one zone of linear cells for each material.
#include <algorithm>
#include <string>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "expr/metrics.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/linear_pieces.h"
#include "plot/export/exporter.h"
#include "plot/export/material_block.h"
#include "plot/export/sampler.h"
#include "plot/plotrec.h"
#include "solve/pdedat.h"

namespace exporter {
namespace {

// Indexed by the run's dimension less one, so a 2D run takes TRIANGLE.
constexpr const char* cell_shapes[] = {"LINESEG", "TRIANGLE", "TETRAHEDRON"};

/// As many digits as the other text exports write, so that the nodes of a small cell far from the
/// origin stay apart.
std::string real(double value) { return strformat("%.12g ", value); }

// A double quote inside the text would end the string early, so it becomes a single one.
std::string quoted(std::string text) {
    std::ranges::replace(text, '"', '\'');
    return '"' + text + '"';
}

// The names go out as coordinates first, then expressions. print_zone writes its columns in the
// same order, and the two must stay in step.
void print_preamble(output_file& file, const plotrec& request) {
    const pdedat& run = *request.run;
    const std::string caption = request.captions.get(1);
    file.write("TITLE=" + quoted(caption.empty() ? run.title : run.title + " - " + caption));
    file.write("\nVARIABLES=" + quoted(run.coordinate_names[1]));
    for (int axis = 2; axis <= run.dimension; ++axis)
        file.write(',' + quoted(run.coordinate_names[axis]));
    for (const std::string& name : request.names) file.write(',' + quoted(name));
    file.write("\n");
}

// Starts from the material number and lets region names override it, so the last named region in
// the block wins. The layer is likewise the last non-empty one found, and may come from a
// different region than the name.
std::string zone_title(const material_block& block, const pdedat& run) {
    lvector regions;
    for (const int cell : block.cells) regions.push_unique(run.mesh->CELLREG[cell]);
    std::string title = strformat("MATERIAL %d", block.material), layer;
    for (const int number : regions) {
        const regionrec& region = run.mesh->domain->regionlist[number];
        const std::string& name = run.domain->regionlist[region.base].name;
        // An unnamed region is passed over whole, so its layer name is not used either.
        if (name.empty()) continue;
        title = name;
        if (const std::string own = run.domain->layernames.get(region.layer); !own.empty())
            layer = own;
    }
    if (run.dimension == 3 && !layer.empty()) title += '/' + layer;
    return run.time_dependent ? title + strformat(" TIME=%g", run.time.current_time) : title;
}

/// On the axis of a cylinder, where expressions may divide by the radius, steps just off it.
void place_off_axis(sampler& field, const block_point& point, const pdedat& run) {
    const metric_code system = run.metric->code;
    // The axis whose coordinate is the radius: 2 for xcylinder, 1 for ycylinder through the
    // comparison's value, and 0 for other metrics, which need no shift.
    const int radius = system == metric_code::xcylinder ? 2 : system == metric_code::ycylinder;
    const double least = run.mesh->domain->bounds.fuzz;
    if (radius == 0 || point.position[radius] >= least) return point.place(field);
    // Only the place of evaluation moves, and it stays with the same cell. The position in the
    // file is still the one on the axis, since print_zone writes it from the point itself.
    point3 beside = point.position;
    beside[radius] = least;
    field.place_in_cell(point.cell, beside);
}

void print_zone(output_file& file, material_block& block, const plotrec& request) {
    const pdedat& run = *request.run;
    // Built before anything is written, because the zone header states the number of cells ahead
    // of the data.
    const lmatrix cells = linear_cells(block, *run.mesh);
    file.print("ZONE N=%d E=%d ET=%s F=FEPOINT T=%s\n", block.points.size(), cells.rows(),
               cell_shapes[run.dimension - 1], quoted(zone_title(block, run)).c_str());
    sampler field{request};
    for (const block_point& point : block.points) {
        for (int axis = 1; axis <= run.dimension; ++axis) file.write(real(point.position[axis]));
        place_off_axis(field, point, run);
        for (const double value : field.values()) file.write(real(value));
        file.write("\n");
    }
    // The cell rows follow the points and refer to them by their place in the zone, counted from
    // 1. Skipping or reordering points in the loop above would therefore join the wrong ones.
    for (int i = 1; i <= cells.rows(); ++i) {
        for (const int point : cells.row(i)) file.print(" %d", point);
        file.write("\n");
    }
}

}  // namespace

void tecp_export(plotrec& request) {
    const trace_scope trace{"exporter::tecp_export"};
    pdedat& run = *request.run;
    const char* format = request.acumesh ? "AcuMesh" : "TecPlot";
    const pad_line progress{run.pad(), strformat("Writing %s File", format)};
    // Tested before the output file is named or opened, so a basis that can't be split into linear
    // pieces leaves no file behind.
    if (linear_pieces(run.mesh->basis).empty()) exec_err("Can't Linearize Basis");

    print_file_name(request, request.acumesh ? ".acu" : ".dat", !request.merge, naming::after_name,
                    request.write_count);
    export_file file{request, appends(request), strformat("Can't Open %s Output File", format)};
    if (!file.is_open()) return;
    // Appended zones rely on the title and variable list already in the file, so these are written
    // only when a file is started.
    if (!appends(request)) print_preamble(file, request);
    for (material_block& block : material_blocks(*run.mesh, point_order::first_appearance)) {
        print_zone(file, block, request);
        run.cpu_tick();
    }
    file.finish();
}

}  // namespace exporter
