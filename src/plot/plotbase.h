// The plot-data record: where a request is drawn, and the plot mesh built for that place.
//
// Requests with equal selectors and resolution share one record, so their plot mesh is built once.
// It lasts until the computational mesh changes (`invalidate`).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "expr/tree.h"

class bitvector;
class compmesh;
struct pdedat;
class plotmesh;

/// The abscissa of a plot along a line.
enum class axis_tag { distance = 0, x = 1, y = 2, z = 3, grid_coordinate = 9 };

/// The plane normal . p + offset = 0, with a unit normal.
struct plot_plane {
    point3 normal{};
    double offset = 0;

    double distance(point3 p) const { return dot(normal, p) + offset; }
    point3 foot(point3 p) const { return p - normal * distance(p); }
};

class plotbase {
public:
    explicit plotbase(pdedat& run);
    ~plotbase();

    /// Numbers a fresh record and gives it its default resolution.
    void setup(int own_index, int resolution, bool resampled, const textloc& position);

    /// Cuts along a x + b y + c z + d = 0, where (a, b, c) is `normal` and must not be zero.
    /// Chooses the two axes in the plane against which the cut is drawn.
    void set_cut_plane(point3 normal, double d);

    /// Makes sure that `pmesh` is a triangle mesh of the selected part of `source`.
    /// False when that part is empty.
    bool validate_plot_mesh(compmesh& source);

    /// Drops the plot mesh.
    void invalidate();

    /// Makes `pmesh` a copy of the whole of `mesh`, or of the cells in `cellmask`.
    void copy_pmesh();
    void copy_pmesh(const bitvector& cellmask);

    /// True when the REGION and LAYER selectors admit a region of the domain.
    bool selects_region(int domain_region) const;

    /// The abscissa of a node of a line plot mesh.
    double plot_spot(int node) const;

    /// Whether a ZOOM box or a FRAME limits the plot to `clipbox`.
    bool windowed() const { return framed || (zoomed && !zoomonly); }

    /// In cylindrical coordinates, moves the plot points on the axis just off it.
    void move_off_axis();

    /// Names the two axes of a plot over an area.
    void fix_labels();

    // What the script asked for.

    pdedat* problem;
    int index = 0;                ///< in the run's `plotbasevector`
    std::array<int, 3> points{};  ///< POINTS; the first holds the default resolution
    int boundary = 0;             ///< a named boundary path; like all selectors, 0 for none
    int region = 0;
    int surface = 0;
    int layer = 0;
    bool cutplane = false;
    bool zoomed = false;
    bool zoomonly = false;  ///< ZOOM without a box
    bool framed = false;
    bool fromto = false;
    bool vectors = false;
    bool resample = false;    ///< refine the plot mesh to the resolution
    bool wholedomain = true;  ///< the extent is the domain's box
    bool byregion = false;    ///< colour by region rather than by material
    axis_tag axistag = axis_tag::distance;
    std::array<tree_ptr, 6> zoomtree;  ///< corner x, y, z, then size x, y, z; absent ones null
    tree_ptr fromtree;
    tree_ptr totree;
    dbox3 framebox{};
    textloc plotloc;  ///< the plot statement, where its errors are reported
    textloc zoomloc;

    plot_plane cutnormal;  ///< the cut plane
    int cutaxis = 0;       ///< the coordinate axis most nearly normal to it
    std::array<point3, 2> cutaxes{point3{1, 0, 0}, point3{0, 1, 0}};  ///< orthonormal, in the plane

    // The plot mesh and what was found while building it.

    bool valid = false;        ///< `pmesh` is built and has nodes
    compmesh* mesh = nullptr;  ///< the computational mesh it was built from
    std::unique_ptr<plotmesh> pmesh;
    dbox3 extent{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};  ///< the part shown
    dbox clipbox{};  ///< the extent, slightly widened
    dbox meshbox{};  ///< the box of the nodes; along a line, the span of the abscissa
    std::string xlabel;
    std::string ylabel;

    lvector surffaces;  ///< the domain faces that form the selected surface

    point2 arrowstep{};  ///< spacing of the arrow grid
    dpoint3vector arrow_points;
    lvector arrow_cells;

    point3 from{}, to{};  ///< the ends of the straight path that the plot mesh was laid along
    double pathlength = 0;
    plot_plane plane1;        ///< a plane through a straight path; gives the path its normal
    bool rightnormal = true;  ///< a boundary path's normal points to the right of travel
    bool closedpath = false;
    lvector marknodes;   ///< ends of a path, its corners and its material changes
    lvector labelnodes;  ///< ends of a path and its corners

private:
    void set_extent();
    void build_area_mesh();
    void vector_plot_mesh();
};

/// All plot-data records of a run.
class plotbasevector : public record_list<plotbase> {
public:
    /// Appends an empty record and returns its index.
    int push(pdedat& run);

    /// The index that the request of the newest record must use. When an earlier record asks for
    /// the same plot mesh, that is its index, and the newest record is destroyed.
    int assign_plot_mesh();
};

namespace plotbase1 {

/// Makes sure that the record's `pmesh` is a chain of line cells along its path through `source`.
/// False when the path misses the mesh.
bool validate_1dplot_mesh(plotbase& base, compmesh& source);

}  // namespace plotbase1

namespace plotbase3 {

/// The coordinates in the cut plane of a point or vector.
point2 project(const plotbase& base, point3 p);

/// The point of the cut plane with the given coordinates.
point3 unproject(const plotbase& base, point2 p);

}  // namespace plotbase3

namespace plot {

/// Evaluates the ZOOM box into the record's extent. A box that misses the domain is a script error.
void zoom_box(plotbase& base);

}  // namespace plot
