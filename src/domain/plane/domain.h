// The geometry of a problem: its joints, edges, loops, regions, faces and periodic maps, and the
// questions that meshers, solvers and plots ask of them.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "domain/kits/bounds.h"
#include "domain/plane/edges.h"
#include "domain/plane/faces.h"
#include "domain/plane/item_kind.h"
#include "domain/plane/joints.h"
#include "domain/plane/loops.h"
#include "domain/plane/periodic.h"
#include "domain/plane/region_index.h"
#include "domain/plane/regions.h"

class evaluator;
struct pdedat;
struct tree;

enum class region_side { outside = -1, on_boundary = 0, inside = 1 };

/// What the sizes between edges keep from one sample to the next while the outline stays as it
/// is: its region lookup, where along each edge's feature its size was last read, and the edges
/// near enough to the samples of the edge now smoothed to lower their sizes.
struct feature_lookup {
    explicit feature_lookup(const domain& shape);

    /// Lists in `near`, in order, the live edges other than `edge` whose boxes lie nearer to its
    /// samples than their largest size grown at `growth` reaches: the others impose no size on
    /// them.
    void look_near(const domain& shape, const edgerec& edge, double growth);

    region_index regions;
    lvector places;  ///< by edge
    lvector near;
};

/// The reader fills the lists as the script draws them; `build_1d_domain` or `build_2d_domain`
/// makes them a consistent subdivision, and `build_features` adds the cell sizes. The surfaces and
/// layers of an extrusion are plane domains too, and the solid built from them is one of dimension
/// 3. Items are numbered from 1; 0 means none. Impossible geometry raises a script error.
class domain {
public:
    explicit domain(pdedat* run = nullptr);
    ~domain();

    pdedat* problem;  ///< the run that owns the domain
    int dim = 0;
    double gridarc = 0;   ///< GRIDARC: the most degrees that one cell may subtend on a curve
    double minspace = 0;  ///< smallest cell size that the geometry asks for
    double basesize = 0;  ///< largest cell size: the largest extent over NGRID
    double aspect = 0;    ///< ASPECT: allowed cell size per distance from another boundary
    int nmaterials = 0;

    jointvec jointlist;
    edges edgelist;
    loopvec looplist;
    regionvec regionlist;
    facevec facelist;
    periodic maplist;
    boundsrec bounds;

    lvector excluded;    ///< the EXCLUDE regions
    lvector regmat;      ///< material by region; 0 for one that is not included
    lvector jumpedges;   ///< edges with a JUMP or CONTACT condition
    lvector jumpfaces;   ///< faces with one
    lvector alignregs;   ///< on a surface: the regions whose mesh follows the surface below
    lvector featjoints;  ///< the mesher's sorted nodes at joints that lie on no edge
    int spacetree = 0;   ///< the MESH_SPACING expression of the whole domain

    int surfnum = 0;        ///< which extrusion surface this is; 0 for any other domain
    std::string surfname;   ///< its name
    std::string abovename;  ///< the name of the layer above it
    textloc surfpos{};      ///< where the script defines it

    /// By region: F = z − f(x, y), whose zero set is the surface the region lies on; the vector
    /// (Fx, Fy, Fz); and the vector (Fxx, Fxy, Fyy).
    vector1<std::unique_ptr<tree>> regsurf, regsurfgrad, regsurfcurv;

    bstringvector regionnames;  ///< by the script's region
    bstringvector layernames;
    bstringvector surfnames;

    /// Takes the dimension, sizes, bounds and names of `source`, and none of its items.
    void short_copy(const domain& source);
    void print(std::FILE* out, const char* caption) const;

    // Names.

    /// A region's label for messages; in three dimensions it names the layer too.
    std::string regionid(int region) const;
    std::string regionid_layer(int region, int layer) const;

    /// The first item of that name, ignoring case; 0 when none.
    int find_region_name(const std::string& name) const;
    int find_layer_name(const std::string& name) const;
    int find_sheet_name(const std::string& name) const;

    // Finishing the script's paths.

    /// Turns `path_edges`, which join `path_joints` in order, into one natural cubic spline.
    void make_spline_edges(const lvector& path_joints, const lvector& path_edges);
    /// Rounds or cuts every corner that a `corner_cut` edge stands for.
    void filletize();
    /// Sets each region's box from the edges of its loops.
    void bound_regions();

    // Preparation.

    /// Lays every region on the plane z = 0.
    void phoney_sheets();
    void build_1d_domain();
    void build_2d_domain();
    /// Splits edges where they meet, merges duplicates and finds the regions beside each edge.
    void domain_analysis2();
    /// Finds the regions on both sides of each edge: one with the same region on both is a
    /// feature, and one with none is dead.
    void tag_edges();
    /// Gives each joint the regions of its edges and, for a fixed point, the region around it.
    void find_reglist();
    /// Makes a fixed point of every joint that touches no edge but carries point conditions.
    void pin_lone_points();
    /// Numbers the materials: regions with the same parameter definitions share one.
    void sort_materials();
    /// Gives each joint, or each edge, also the conditions of the edges and faces that it touches.
    void joint_bcs();
    void edge_bcs();
    /// Derives the affine transforms of the periodic maps, in 2 or 3 dimensions.
    void get_transforms(int dimension);
    /// Pairs the edges and joints that carry a path map with their images.
    void periodic_edges();
    /// Marks and lists the edges, or the faces and edges, that carry a jump.
    void map_jumps2();
    void map_jumps3();

    // Lookup. Only x and y of a point count.

    region_side test_region(point2 p, int region) const;
    /// The side of the first EXCLUDE region that `p` is not outside of.
    region_side exclude_point(point2 p) const;
    /// The last included region that holds `p`, boundary and all; 0 when none or excluded.
    int find_region(point2 p) const;
    int find_region(point3 p) const { return find_region(p.xy()); }
    /// Whether the included region's outline holds `p` and nothing excludes it.
    bool check_region(int region, point2 p) const;
    /// A point to the left of an edge and one to its right, with no other edge in between.
    std::pair<point2, point2> points_beside(const edgerec& edge) const;
    /// The distance from `p` to `edge`, and the edge's point `foot` nearest to it. In the plane a
    /// line's foot lies between its ends: one taken up to `fuzz` past an end put a point a hair
    /// beyond it, as a corner beside a crossing that parts the line, at no distance from the line.
    double edge_clearance(const edgerec& edge, point3 p, point3& foot) const;
    double edge_clearance(const edgerec& edge, point3 p) const {
        point3 foot;
        return edge_clearance(edge, p, foot);
    }

    /// The boundary condition on a variable there; 0 when none.
    int find_joint_bc(int joint, int variable) const;
    int find_edge_bc(int edge, int variable) const;
    int find_face_bc(int face, int variable) const;
    /// That of an edge in two dimensions, of a face in three; 0 in one.
    int find_surf_bc(int boundary, int variable) const;

    /// The edge, or the face, on which both items lie; 0 when none.
    int common_edge(item_kind kind1, int index1, item_kind kind2, int index2) const;
    int common_face(item_kind kind1, int index1, item_kind kind2, int index2) const;

    // Projection. `h` is the local cell size, to which the tolerances are relative.

    /// The height f(x, y) of a region's surface.
    double surface_height(int region, point2 p) const;
    /// The gradient of z − f(x, y) at `p`; (0, 0, 1) for a region without a surface.
    point3 surface_gradient(int region, point3 p) const;
    /// Whether a region's surface anywhere over the plan rises more than 6 in a unit across: too
    /// steep for a plane mesh lifted onto it to keep fair triangles.
    bool rises_steeply(int region, const dbox& plan) const;
    /// Whether the surface rises more than 3 in a unit at the point below or above `p`.
    bool is_sloping(int region, point3 p) const;
    /// Whether the surface rises more than 6 in a unit at the point below or above `p`.
    bool is_steep(int region, point3 p) const;
    /// The cell size at the point of a steep surface below or above `p`, at most `size`: where it
    /// slopes, no more than turns the surface by the CURVATURE angle, nor than half the gap along
    /// its normal to its own other side. Elsewhere `size`.
    double steep_surface_size(int region, point3 p, double size) const;
    /// Moves `p` onto F = 0 along the gradient G there.
    static void push_to_surface(point3& p, const tree& F, const tree& G, double h, evaluator& ev);
    /// Moves `p` onto F = 0 along a unit direction.
    static void push_to_surface_along(point3& p, const tree& F, const tree& G, point3 direction,
                                      double h, evaluator& ev);
    void push_to_face(int face, point3& p, double h);
    /// Moves `p` onto an edge's curve and, in a solid, onto the surface that holds the edge.
    void lift_to_edge(int edge, point3& p);

    // Cell sizes.

    /// Sets `basesize`, `minspace`, the joints' spacings and the live edges' samples.
    void build_features(int ngrid);
    /// A size at a distance from its source.
    static double growfun(double size, double growth, double distance) {
        return size + growth * distance;
    }
    /// The smallest of `size` and the sizes that live edges other than `edge` impose at `p`, a
    /// sample of `edge` no larger than its samples were when `lookup` looked near it; `lookup` was
    /// made of this domain as it stands.
    double bdry_feature(point3 p, int edge, double size, double growth,
                        feature_lookup& lookup) const;
    /// The smallest MESH_SPACING at `p` of the domain, a region and an edge (0 for none);
    /// `no_distance` when there is none.
    double user_feature(point3 p, int region, int edge) const;
    /// The smallest of the listed MESH_SPACING expressions at `p`.
    double user_spacing(point3 p, const lvector& spaces) const;
    /// Plane length per length on the region's surface along `direction`, at least 0.01.
    double threed_feature(point3 p, point2 direction, int region) const;
    /// The joint nearest to `p`, where two edges leave it side by side, as at a point of the lens
    /// between two circles that cross at under about a degree or that touch; none where the
    /// nearest joint is no such point. Joints that only part one outline, its edges running
    /// straight on through them, are passed by. A lens counts where its sides, near its point,
    /// stand less than `opening` apart per distance from it.
    std::optional<point2> thin_lens_near(point2 p, double opening = thin_lens_opening) const;
    /// How far apart per distance from its point, about a degree, the sides of a thin lens stand.
    static constexpr double thin_lens_opening = 0.0175;
    /// The opening of a lens under about half a degree, beside whose point a solid's front was not
    /// seen to close at a larger NGRID: of circles crossing at 0.09 to 0.4 degrees, those left open
    /// at one NGRID stayed open at every larger one tried, and so did circles touching, one inside
    /// the other.
    static constexpr double sharp_lens_opening = 0.0087;
};

class domainvec : public record_list<domain> {
public:
    int new_domain(pdedat* run) {
        append(run);
        return size();
    }
};
