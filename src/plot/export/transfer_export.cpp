// The writer of transfer files: a run's mesh and nodal values as text, for another run to read.
#include <algorithm>
#include <string>

#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/compmesh.h"
#include "plot/export/exporter.h"
#include "plot/export/material_block.h"
#include "plot/export/sampler.h"
#include "plot/plotrec.h"
#include "solve/pdedat.h"

namespace exporter {
namespace {

// Coordinates, constants and nodal values are all written through here, so the file asks for the
// same 12 digits throughout.
std::string number(double value) {
    constexpr int digits = 12;
    return bstring::assign_real(value, digits, true);
}

// Puts a space before each value and leaves the line open, so the caller must end it.
void print_integers(output_file& file, std::initializer_list<int> values) {
    for (const int value : values) file.print(" %d", value);
}

// The name is taken by value because it is altered for the file. A double quote inside it would
// end the quoted text early, so it becomes an apostrophe: a"b is written as "a'b".
void print_named_item(output_file& file, std::initializer_list<int> values, std::string name) {
    print_integers(file, values);
    std::ranges::replace(name, '"', '\'');
    file.print(" \"%s\"\n", name.c_str());
}

/// Lists the variables and returns the numbers of those whose values go on the node lines.
lvector print_variables(output_file& file, const plotrec& request, sampler& field) {
    // This count includes the constants, so it can be larger than the number of values on a node
    // line.
    file.print(" %d VARIABLES\n", request.expressions.size());
    lvector nodal;
    for (int k = 1; k <= request.expressions.size(); ++k) {
        file.write(quote_name(request.names[k]));
        // A constant has its value here, after the name, and stays out of `nodal`. With three
        // variables of which the second is constant, the result is {1, 3} and each node line has
        // two values.
        if (const auto constant = field.constant_value(k))
            file.print(" = %s ", number(*constant).c_str());
        else
            nodal.push(k);
        file.write("\n");
    }
    // The order of these numbers is the order of the value columns that print_block writes.
    return nodal;
}

// Writes the lists that the mesh refers to, each led by its count and each item by a number. The
// order of the sections and of the fields is the file's format, so a change here must be matched
// by whatever reads it.
void print_domain(output_file& file, const compmesh& mesh) {
    const domain& shape = *mesh.domain;
    file.print(" %d JOINTS\n", shape.jointlist.size());
    for (int j = 1; j <= shape.jointlist.size(); ++j) {
        const jointrec& joint = shape.jointlist[j];
        print_integers(
            file, {j, joint.pimage, mesh.joint_nodes.get(j), joint.surfaces.get(1), joint.live});
        file.write("\n");
    }
    file.print(" %d EDGES\n", shape.edgelist.size());
    for (int e = 1; e <= shape.edgelist.size(); ++e) {
        const edgerec& edge = shape.edgelist[e];
        print_named_item(file,
                         {e, edge.base.get(1), edge.from, edge.to, edge.pimage, edge.sheet,
                          edge.layer, edge.live, edge.feature, edge.jump},
                         edge.name);
    }
    // The face section appears only for a mesh of three dimensions; otherwise the regions follow
    // the edges directly.
    if (mesh.dimension == 3) {
        file.print(" %d FACES\n", shape.facelist.size());
        for (int f = 1; f <= shape.facelist.size(); ++f) {
            const facerec& face = shape.facelist[f];
            print_named_item(file,
                             {f, face.base, face.regions[0], face.regions[1], face.pimage,
                              static_cast<int>(face.kind), face.level, face.live, face.jump},
                             face.name);
        }
    }
    file.print(" %d REGIONS\n", shape.regionlist.size());
    for (int r = 1; r <= shape.regionlist.size(); ++r) {
        const regionrec& region = shape.regionlist[r];
        // A region without a positive tag goes by its position: tag 0 in third place writes 3,
        // while tag 7 writes 7. The last number is 1 only for a region that is included and is not
        // void.
        print_named_item(file,
                         {region.tag < 1 ? r : region.tag, region.base, region.layer,
                          region.lowerreg, region.included() && !region.isvoid},
                         region.name);
    }
}

void print_block(output_file& file, const material_block& block, const compmesh& mesh,
                 const lvector& nodal, sampler& field) {
    file.print(" %d NODES\n", block.points.size());
    for (const block_point& point : block.points) {
        for (int axis = 1; axis <= mesh.dimension; ++axis)
            file.write(number(point.position[axis]) + ' ');
        // The sampler must be placed on the point before any value is taken, since `value` is
        // given only the variable's number.
        point.place(field);
        for (const int k : nodal) file.write(number(field.value(k)) + ' ');
        // What follows the colon ties the point to the mesh it came from: its node number there,
        // then the kind, the index and the image of that node.
        file.print(" : %d %d %d %d\n", point.node, static_cast<int>(mesh.NODEKIND[point.node]),
                   mesh.KINDEX[point.node], mesh.image_of(point.node));
    }
    file.print(" %d CELLS\n", block.cells.size());
    for (int i = 1; i <= block.cells.size(); ++i) {
        const int cell = block.cells[i];
        file.print(" %d", static_cast<int>(mesh.XBASIS[cell]));
        // These are positions in this block's own node list, counted from 1, not node numbers of
        // the mesh. They hold only while the points are written in block order.
        for (const int point : block.cell_points.row(i)) file.print(" %d", point);
        file.print(" : %d %d %d", cell, mesh.CELLREG[cell], block.material);
        for (int side = 1; side <= mesh.sides(); ++side) file.print(" %d", mesh.BDID(cell, side));
        file.write("\n");
    }
}

}  // namespace

void transfer_export(plotrec& request) {
    const trace_scope trace{"exporter::transfer_export"};
    pdedat& run = *request.run;
    const compmesh& mesh = *run.mesh;
    print_file_name(request, ".dat", true, naming::after_name, request.write_count);
    export_file file{request, false, "Can't Open TRANSFER Output File"};
    // Nothing has been written at this point, so a failed opening ends the export here.
    if (!file.is_open()) return;

    print_header(request, file);
    file.print("Morvane v500 Transfer File\n%s\n %d DIMENSIONS\n", run.title.c_str(),
               run.dimension);
    for (int axis = 1; axis <= run.dimension; ++axis) file.write(run.coordinate_names[axis] + '\n');
    file.print(" %d BASIS\n %d DOF\n", static_cast<int>(mesh.basis), mesh.nodes_per_cell);
    // One sampler serves both steps: it first tells the constants from the nodal variables, then
    // gives the values at the points of each block.
    sampler field{request};
    const lvector nodal = print_variables(file, request, field);
    print_domain(file, mesh);
    for (const material_block& block : material_blocks(mesh, point_order::first_appearance)) {
        print_block(file, block, mesh, nodal, field);
        run.cpu_tick();
    }
    // Each block starts with its number of nodes, so a count of zero marks the end of the blocks.
    file.write(" 0 NODES\n");
    file.finish();
}

}  // namespace exporter
