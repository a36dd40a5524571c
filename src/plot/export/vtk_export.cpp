// VTK legacy ASCII files of an unstructured grid.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/program/verdat.h"
#include "mesh/core/compmesh.h"
#include "plot/export/exporter.h"
#include "plot/export/material_block.h"
#include "plot/export/sampler.h"
#include "plot/plotrec.h"
#include "solve/pdedat.h"

namespace exporter {
namespace {

// Shared by the cell values and the point values, which break their lines by separate counts.
constexpr int numbers_per_line = 10;
// The legacy format allows 256 characters for the title line including its newline, which leaves
// 255 for the text.
constexpr std::size_t longest_title = 255;

/// Every digit of the declared single precision, so that the nodes of a small cell far from the
/// origin stay apart.
std::string real(double value) { return strformat(" %.9g", value); }

// `order` has room for the largest cell listed. Shorter cells leave the rest at zero, and
// print_cells reads only as many entries as the basis has nodes.
struct vtk_cell {
    basis_id basis;
    int type;
    std::array<int, 10> order;  ///< the position in our cell of each of VTK's nodes
};

// The entries of `order` count from 1. For tri6 the fourth is 6, because VTK wants the node
// between the first two corners there and our cell keeps it in sixth place. A basis that is absent
// from this table is refused by write_vtk.
constexpr vtk_cell vtk_cells[] = {
    {basis_id::lin2, 3, {1, 2}},        {basis_id::lin3, 21, {1, 2, 3}},
    {basis_id::tri3, 5, {1, 2, 3}},     {basis_id::tri6, 22, {1, 2, 3, 6, 4, 5}},
    {basis_id::tet4, 10, {1, 2, 3, 4}}, {basis_id::tet10, 24, {1, 2, 3, 4, 7, 5, 6, 8, 9, 10}},
};

using block_list = std::vector<material_block>;

void print_preamble(output_file& file, const pdedat& run) {
    const std::string title =
        strformat("%s %s %s\"", verdat::version, run.run_header.c_str(), run.title.c_str());
    file.print("# vtk DataFile Version 3.0\n%s\nASCII\n", title.substr(0, longest_title).c_str());
}

/// Writes `value_of(block)` once for each cell of each block.
template <class Value>
void print_per_cell(output_file& file, const block_list& blocks, Value value_of) {
    // The count runs on from block to block, so a change of material does not break a line early.
    int count = 0;
    for (const material_block& block : blocks)
        for (int i = 1; i <= block.cell_points.rows(); ++i)
            file.print(++count % numbers_per_line ? " %d" : " %d\n", value_of(block));
    file.write("\n");
}

// `total` must be the sum of the rows in all blocks. The second number of the heading is the count
// of integers that follow, as each line holds its node count and then its nodes: 100 triangles of
// three nodes give 400.
void print_cells(output_file& file, const block_list& blocks, const vtk_cell& shape, int total) {
    const int nodes = basis_of(shape.basis).nodes;
    file.print("CELLS %d %d\n", total, (nodes + 1) * total);
    int first_point = 0;
    for (const material_block& block : blocks) {
        for (int i = 1; i <= block.cell_points.rows(); ++i) {
            file.print(" %d", nodes);
            // Block points count from 1 within their block, VTK points from 0 over the whole file.
            // If the first block has 50 points, point 1 of the second becomes 50 + 1 - 1 = 50.
            for (int k = 0; k < nodes; ++k)
                file.print(" %d", first_point + block.cell_points(i, shape.order[k]) - 1);
            file.write("\n");
        }
        first_point += block.points.size();
    }
    file.print("CELL_TYPES %d\n", total);
    print_per_cell(file, blocks, [&](const material_block&) { return shape.type; });
}

// Visits blocks and points in the order in which write_vtk listed the coordinates, since VTK
// matches values to points by position alone.
void print_point_data(output_file& file, const block_list& blocks, const plotrec& request) {
    sampler field{request};
    for (int k = 1; k <= request.expressions.size(); ++k) {
        std::string name = request.names[k];
        // White space separates the fields of a legacy file, so a name must be one word. The
        // parameter is unsigned because std::isspace is undefined for negative characters.
        std::ranges::replace_if(
            name, [](unsigned char c) { return std::isspace(c); }, '_');
        file.print("SCALARS %s FLOAT\nLOOKUP_TABLE default\n", name.empty() ? "_" : name.c_str());
        for (const material_block& block : blocks)
            for (int i = 1; i <= block.points.size(); ++i) {
                block.points[i].place(field);
                file.write(real(field.value(k)));
                // The position restarts with each block, so 25 points make lines of 10, 10 and 5
                // and the next block begins on a new line.
                if (i % numbers_per_line == 0 || i == block.points.size()) file.write("\n");
            }
        request.run->cpu_tick();
    }
}

void write_vtk(plotrec& request, bool linearised) {
    const pdedat& run = *request.run;
    const compmesh& mesh = *run.mesh;
    const pad_line progress{run.pad(), "Writing VTK File"};
    const basis_id basis = linearised ? basis_of(mesh.basis).linear : mesh.basis;
    // The lookup comes before the file is named and opened, so an unsupported basis ends in a
    // message with no file begun.
    const auto* shape = std::ranges::find(vtk_cells, basis, &vtk_cell::basis);
    if (shape == std::end(vtk_cells))
        return pause_box("VTK format does not support selected basis");

    print_file_name(request, ".vtk", !request.merge, naming::after_name, request.write_count);
    export_file file{request, appends(request), "Can't Open VTK Output File"};
    if (!file.is_open()) return;
    // A file that is being appended to gets a further data set but no second preamble.
    if (!appends(request)) print_preamble(file, run);

    block_list blocks = material_blocks(mesh, point_order::node_number);
    int points = 0, cells = 0;
    for (material_block& block : blocks) {
        // The pieces must replace the cells before the rows are counted. From here on
        // `cell_points` has the cells to write, and `block.cells` is no guide to their number.
        if (linearised) block.cell_points = linear_cells(block, mesh);
        points += block.points.size();
        cells += block.cell_points.rows();
    }
    file.print("DATASET UNSTRUCTURED_GRID\nPOINTS %d float\n", points);
    // All three coordinates are written whatever the dimension, because VTK points have three.
    for (const material_block& block : blocks)
        for (const auto& [node, cell, p] : block.points)
            file.write(real(p.x) + real(p.y) + real(p.z) + "\n");
    print_cells(file, blocks, *shape, cells);
    file.print("POINT_DATA %d\n", points);
    print_point_data(file, blocks, request);
    file.print("CELL_DATA %d\nSCALARS material int\nLOOKUP_TABLE default\n", cells);
    print_per_cell(file, blocks, [](const material_block& block) { return block.material; });
    file.finish();
}

}  // namespace

void vtk_export(plotrec& request) {
    const trace_scope trace{"exporter::vtk_export"};
    write_vtk(request, false);
}

// Looks up the linear form of the mesh's basis, so the curved cells are written as straight
// pieces.
void vtklin_export(plotrec& request) {
    const trace_scope trace{"exporter::vtklin_export"};
    write_vtk(request, true);
}

}  // namespace exporter
