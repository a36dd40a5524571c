// Meshes small holes through the unit square, or through a slab over it, at coarse arcs, and says
// how well the side nodes of the hole's wall follow it: a line per mesh with the wall nodes off
// the wall, the least distance from the axis of any of them as a share of the radius, the
// measure's error as a share of the hole's, the node count and the seconds; in a solid, then,
// "OUTSIDE" and the count of wall nodes left off the wall on the solid's side, if any; then
// "INNER" and the count of inner nodes inside a hole, if any.
//
//     arc_sweep plane|solid ORDER [RADIUS GRIDARC NGRID [FORM]]
//
// Radii 0.02 to 0.1, GRIDARC 45 to 120, and a few values of NGRID (the default among them). The
// last line sums it up: meshes with nodes off the wall, those nodes, the least share, and the
// largest error of the measure. With a radius, GRIDARC and NGRID, meshes that one hole alone; with
// FORM as well, another shape: 4, a plate with four such holes, one in each quarter, none at its
// middle; corner, the square with a quarter of a disc of that radius cut from its corner at the
// origin; layers, one hole through a slab of two layers; sloped, the four holes through a slab
// whose lid is the plane z = 1 + 0.2x - 0.1y; tilted, the same under z = 1 - 0.3x + 0.25y.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "isolated.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/midsides3.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

/// The shapes meshed: holes through the square, or a corner cut from it.
enum class form { one_hole, four_holes, corner, two_layers, sloped, tilted };

form form_named(const std::string& name) {
    if (name == "4") return form::four_holes;
    if (name == "corner") return form::corner;
    if (name == "layers") return form::two_layers;
    if (name == "sloped") return form::sloped;
    if (name == "tilted") return form::tilted;
    return form::one_hole;
}

/// The axes of the curved walls.
std::vector<point3> centres(form shape) {
    if (shape == form::four_holes || shape == form::sloped || shape == form::tilted)
        return {{0.27, 0.3, 0}, {0.71, 0.26, 0}, {0.3, 0.72, 0}, {0.74, 0.69, 0}};
    if (shape == form::corner) return {{0, 0, 0}};
    return {{0.5, 0.5, 0}};
}

/// The height of the slab's lid over a point of the floor.
double lid_height(form shape, point3 p) {
    if (shape == form::tilted) return 1 - 0.3 * p.x + 0.25 * p.y;
    return shape == form::sloped ? 1 + 0.2 * p.x - 0.1 * p.y : 1;
}

/// The measure of the unit square, or of the slab over it, before the holes are cut: a plane
/// lid's mean height is its height over the middle.
double whole_measure(form shape) { return lid_height(shape, {0.5, 0.5, 0}); }

/// The measure that the curved walls take from the unit square (or slab). Under a sloping lid a
/// hole's volume is its area times the lid's height over its axis, the plane's mean over the disc.
double cut_measure(double radius, form shape) {
    const double disc = std::numbers::pi * radius * radius;
    if (shape == form::corner) return disc / 4;
    double cut = 0;
    for (const point3 c : centres(shape)) cut += disc * lid_height(shape, c);
    return cut;
}

std::string script(bool solid, double radius, int gridarc, int ngrid, int order, form shape) {
    const std::string select = strformat("select gridarc=%d order=%d %s", gridarc, order,
                                         ngrid ? strformat("ngrid=%d", ngrid).c_str() : "");
    std::string path;
    if (shape == form::corner) {
        path = strformat("region 1 start(%.17g,0) line to (1,0) to (1,1) to (0,1) to (0,%.17g) "
                         "arc(center=0,0) angle=-90 to close",
                         radius, radius);
    } else {
        path = "region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close";
        for (const point3 c : centres(shape))
            path += strformat(" start(%.17g,%.17g) arc(center=%.17g,%.17g) angle=360",
                              c.x + radius, c.y, c.x, c.y);
    }
    const char* extrusion = shape == form::two_layers ? "extrusion z = 0, 0.5, 1\n"
                            : shape == form::sloped   ? "extrusion z = 0, 1 + 0.2*x - 0.1*y\n"
                            : shape == form::tilted   ? "extrusion z = 0, 1 - 0.3*x + 0.25*y\n"
                                                      : "extrusion z = 0, 1\n";
    return (solid ? "coordinates cartesian3 " : "") + select +
           "\nvariables u\nequations u: div(grad(u)) = 0\n" + (solid ? extrusion : "") +
           "boundaries\n" + path + "\nend\n";
}

std::string sweep_case(bool solid, double radius, int gridarc, int ngrid, int order,
                       form shape = form::one_hole) {
    const auto start = std::chrono::steady_clock::now();
    script_run job{script(solid, radius, gridarc, ngrid, order, shape)};
    job.run_until(run_state::analyze);
    if (job.state() != run_state::analyze)
        return "refused" + (job.ui.messages.empty() ? "" : ": " + job.ui.messages.back());
    compmesh& mesh = *job.root().mesh;
    const std::string fault = mesh_fault(mesh);
    int wall = 0, off = 0, outside = 0, inner = 0;
    double least = 1;
    for (int node = 1; node <= mesh.node_count(); ++node) {
        const point3 p = mesh.POS[node];
        double from_axis = 1;
        for (const point3 c : centres(shape))
            from_axis = std::min(from_axis, std::hypot(p.x - c.x, p.y - c.y));
        // A node of a curved wall may also be left off it on the solid's side.
        if (solid && compmesh3::on_curved_wall(mesh, node) && from_axis > radius * (1 + 1e-6))
            ++outside;
        // Unfolding moves inner side nodes too.
        if (mesh.node_interior(node) && from_axis < radius * (1 - 1e-6)) ++inner;
        // Beside the wall, the floor and the lid of a slab have nodes farther out; a side node
        // pulled off the wall lies inside it.
        if (mesh.node_interior(node) || from_axis > radius * (1 + 1e-6)) continue;
        ++wall;
        if (from_axis < radius * (1 - 1e-6)) ++off;
        least = std::min(least, from_axis / radius);
    }
    const double hole = cut_measure(radius, shape);
    const double error = (mesh_measure(mesh) - (whole_measure(shape) - hole)) / hole;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return strformat("%d %d %.4f %.3e %d %.2f%s%s%s", wall, off, least, error, mesh.node_count(),
                     seconds, outside ? strformat(" OUTSIDE %d", outside).c_str() : "",
                     inner ? strformat(" INNER %d", inner).c_str() : "",
                     fault.empty() ? "" : (" FAULT " + fault).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: arc_sweep plane|solid ORDER [RADIUS GRIDARC NGRID [FORM]]\n");
        return 2;
    }
    const bool solid = std::string{argv[1]} == "solid";
    const int order = std::atoi(argv[2]);
    if (argc >= 6) {
        std::printf("%s\n",
                    sweep_case(solid, std::atof(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                               order, argc == 7 ? form_named(argv[6]) : form::one_hole)
                        .c_str());
        return 0;
    }
    const std::vector<int> ngrids = solid ? std::vector{0, 5, 8} : std::vector{0, 5, 6, 8, 12};
    int meshes = 0, with_off = 0, off_nodes = 0;
    double least = 1, worst_error = 0;
    for (const double radius : {0.02, 0.04, 0.05, 0.07, 0.1})
        for (const int gridarc : {45, 60, 90, 120})
            for (const int ngrid : ngrids) {
                const isolated_result result = run_isolated(
                    [&] { return sweep_case(solid, radius, gridarc, ngrid, order); }, 600);
                const std::string text = result.fault.empty() ? result.text : result.fault;
                std::printf("r %.3f gridarc %3d ngrid %2d: %s\n", radius, gridarc, ngrid,
                            text.c_str());
                std::fflush(stdout);
                int wall = 0, off = 0, nodes = 0;
                double share = 1, error = 0, seconds = 0;
                ++meshes;
                if (std::sscanf(text.c_str(), "%d %d %lf %lf %d %lf", &wall, &off, &share, &error,
                                &nodes, &seconds) != 6)
                    continue;
                with_off += off > 0;
                off_nodes += off;
                least = std::min(least, share);
                worst_error = std::max(worst_error, std::abs(error));
            }
    std::printf(
        "%d meshes, %d with wall nodes off, %d such nodes, least r/R %.4f, "
        "largest measure error %.3e of the hole\n",
        meshes, with_off, off_nodes, least, worst_error);
}
