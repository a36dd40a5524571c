// The domain as the script defines it: a plane outline and its extrusion through layers.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "baselib/containers/bitvector.h"
#include "baselib/containers/vector1.h"
#include "baselib/text/textloc.h"
#include "domain/layered/open_table.h"
#include "domain/plane/domain.h"

class compmesh;

/// The `domain` part is the outline of the BOUNDARIES section, the base domain; problems in one or
/// two dimensions use nothing else. Surfaces z = f(x, y) are numbered from 1 at the bottom, and
/// layer l lies between surfaces l and l + 1. Each surface and each layer gets a plane domain of
/// the regions present there, and from those the solid `extruded` is built.
class domainspec : public domain {
public:
    explicit domainspec(pdedat* run);
    ~domainspec();

    // What the script says. Regions and edges are those of the base domain.

    int periodic_extrusion = 0;                    ///< +1 PERIODIC, −1 ANTIPERIODIC EXTRUSION
    bool align_all = false;                        ///< SELECT ALIGN_MESH
    vector1<std::unique_ptr<tree>> surface_trees;  ///< z − f by surface
    vector1<textloc> surface_locs;
    vector1<bitvector> region_layers;     ///< by region: the layers it is present in
    vector1<bitvector> region_surfaces;   ///< by region: the surfaces it is drawn on
    open_table<lvector> void_regions;     ///< by layer
    open_table<lvector> aligned_regions;  ///< by layer

    /// Lists of mesh-spacing expressions, indexed in the order of their names.
    open_table<lvector> region_spacing, layer_spacing, surface_spacing;
    open_table2<lvector> layer_region_spacing, surface_region_spacing;
    open_table2<lvector> layer_edge_spacing, surface_edge_spacing;

    /// Boundary-condition tags, indexed in the order of their names.
    open_table<int> surface_bc;
    open_table2<int> surface_region_bc, layer_edge_bc, surface_edge_bc;

    // What is derived from it.

    domainvec surfaces;
    domainvec layers;  ///< as many as surfaces; the last stays empty
    std::unique_ptr<domain> extruded;
    vector1<std::unique_ptr<compmesh>> surface_meshes;  ///< only during `mesher3::newmesh3`

    /// Steep surfaces are meshed by their own shape, not as a plane lifted onto them: set for a
    /// second attempt when a layer's front could not be closed against the lifted plane.
    bool shape_steep_surfaces = false;
    /// Set for the first attempt on a steep surface: a mesh of straight cells whose lids the
    /// curvature passes left cut through (but for rims where a lid meets its wall steeply), so
    /// that they miss more than a fair share of the volume, one whose steep lids hold needles
    /// away from such rims, or one whose steep lids would be meshed by their shape with hardly
    /// more triangles, is given up before its layers are filled, and `lids_cut` says so.
    /// Its bricks' fronts are rescued only briefly: a front that stays open leaves the brick open.
    bool judge_lid_fit = false;
    bool lids_cut = false;
    /// Set where a brief rescue in that first attempt stopped for its budget with its front still
    /// open, where a longer one might yet have closed it (`nodefront3::rescue_cut_short`).
    bool rescue_cut_short = false;
    /// The necks of the layers (`has_necks`) are meshed as finely at every height as at the lids:
    /// set for a second attempt when a brick was left open with them spaced as the rest.
    bool mesh_necks = false;
    /// The nodes up the sharp points of the layers (`has_sharp_points`) are spaced at most this
    /// many halvings of what the edges there ask: raised for each attempt after a brick was left
    /// open with them spaced as the rest.
    int sharp_point_halvings = 0;
    /// Along a strip far thinner than the cells (`has_thin_strips`), the surfaces' nodes stand
    /// farther apart than across it; cleared for a last attempt when a brick was left open so.
    bool stretch_strips = true;
    /// Up the corners of the ends of walls far thinner than the cells (`has_thin_wall_ends`), the
    /// nodes stand as far apart as along a thin strip; cleared for a further attempt when a brick
    /// was left open so, which spaces them as up a wider wall's.
    bool stretch_wall_ends = true;
    /// Up those corners the nodes stand at most this many times ASPECT times the wall's width
    /// apart, for ends so thin that along a strip they would stand farther
    /// (`has_capped_wall_ends`): lowered to `second_wall_end_cap` for a second attempt when a brick
    /// was left open so, and to `third_wall_end_cap` for a third.
    double wall_end_cap = first_wall_end_cap;
    static constexpr double first_wall_end_cap = 40, second_wall_end_cap = 28,
                            third_wall_end_cap = 20;
    /// The bricks' rescues look at only a small share of the nodes that their passes' searches did
    /// (`nodefront3::search_briefly`): set for the first attempt at capped ends, which the second
    /// cap may mesh otherwise, and for the later ones where the first one's rescue was cut short.
    bool rescue_briefly = false;
    /// The bricks' passes look at only so many nodes for each face of the front they start from
    /// (`nodefront3::pass_briefly`): set for the first attempt at capped ends, which the second cap
    /// may mesh otherwise.
    bool pass_briefly = false;
    /// The bricks' passes end at a link-up that stalls with much of the front open
    /// (`nodefront3::end_stalled_passes`): set for the later attempts at capped ends where the
    /// first one's passes or rescue were cut short.
    bool end_stalled_passes = false;
    /// The solid holds strips far thinner than the cells (`has_thin_strips`), whose ends leave
    /// faces far narrower than they are tall: the front's least-volume test weighs each face by
    /// its area (`nodefront3::weigh_needles`).
    bool needle_faces = false;
    /// Some layer's outline holds a corner cut off by an edge far shorter than the cells
    /// (`has_cut_corners`), whose face is as much a needle as a thin strip's end: the front's
    /// least-volume test weighs each face by its area there too.
    bool cut_corners = false;
    /// Up the joints of such an edge the nodes stand at most this many times ASPECT times its
    /// length apart, besides as far as along a thin strip (`along_strip`): unbounded for a first
    /// attempt, lowered to `second_cut_corner_cap` for another when a brick was left open so.
    double cut_corner_cap = first_cut_corner_cap;
    static constexpr double first_cut_corner_cap = std::numeric_limits<double>::infinity(),
                            second_cut_corner_cap = 20;
    /// A front that cannot be closed fails without a word and leaves the stop level alone, for
    /// another attempt follows.
    bool rehearsal = false;
    /// A brick whose front cannot be closed fails as in a rehearsal, and so does the mesh, while
    /// the other refusals are told as ever: set for a first attempt that another may follow.
    bool quiet_bricks = false;
    /// Whether the last mesh left a brick unfilled, its front open.
    bool brick_left_open = false;
    /// What the first brick that the last mesh could not fill was to tell, told or not: a mesh
    /// made again alike, told, would stop there with it.
    std::string left_open_refusal;
    /// Of the brick the last mesh left unfilled: whether its walls cut through each other or met
    /// face to face as loaded, whether its front stayed open beside the point of a thin lens
    /// (`domain::thin_lens_near`), and whether that lens is sharper than `wedge_opening`. What the
    /// next attempt may mend depends on them.
    bool open_walls_cross = false, open_beside_lens = false, open_beside_wedge = false;
    /// Where a lens's sides part at under this per distance from its point, about a quarter of a
    /// degree, nodes spaced closer up the point were not seen to close the front beside it. A cell
    /// of the front that spans the wedge at the point, one step across, stands about the opening
    /// times the step high, and so holds about 1.22 times the opening of the regular cell on the
    /// step: under about half a degree, less than the hundredth that an advance asks of each cell,
    /// at every spacing, for the wedge has its angle at every scale. The bound is rough, for the
    /// closures ask no such volume: lenses of 0.3 to 0.465 degrees whose walls cut through each
    /// other at first closed once their points were spaced closer, while none of 0.09 to 0.23
    /// degrees did. So half of it is taken.
    static constexpr double wedge_opening = 0.0041;
    /// The front nodes that the searches of every brick filled so far have looked at, all told, and
    /// the most that they may have looked at before a brick's front stops where it stands: set
    /// only while a costly mesh made again may be given up (`mesh_solid_stretched`).
    long long searched = 0;
    long long search_limit = std::numeric_limits<long long>::max();
    /// Whether a brick of the last mesh stopped at `search_limit` with its front open.
    bool search_limit_reached = false;
    /// Where the last brick left open with its front stopped by none of these bounds stayed open:
    /// its layer, the region of the layer's domain, and a corner of the open front.
    struct open_front {
        int layer = 0, region = 0;
        point3 place;
    };
    std::optional<open_front> last_open_front;
    /// Where a brick of this mesh left open in that layer and region is told of, if given: where
    /// the mesh sized by the steep surfaces' shape, tried first, stayed open, when the lifted mesh
    /// made after it stays open too (`mesh_solid_once`).
    std::optional<open_front> told_if_left_open;
    /// The places on curved sidewalls of the side nodes that the last mesh pulled off them.
    dpoint3vector pulled_from_walls;
    /// The walls of the last mesh that stood in columns round a circle far smaller than the cells
    /// (see `layered_mesher::column_mesh_face`): the circle, and the heights that the wall spans.
    struct column_wall {
        point2 centre;
        double radius = 0, low = 0, high = 0;
    };
    std::vector<column_wall> column_walls;
    /// Where the last mesh's curved cells could not follow the boundary, when that refused it; the
    /// notice is left to the solid's mesher, which may first mesh again with narrower wall cells.
    std::optional<point3> cells_cannot_follow_at;
    /// Those of the earlier meshes of this run, one list for each: the rims of the surfaces beside
    /// each list's places are split, list by list, so that the walls have narrower cells.
    vector1<dpoint3vector> split_rims_at;
    /// Set when the last list of `split_rims_at` split no rim, after an earlier list had: the
    /// surfaces are then those of the mesh before, which is not made again.
    bool rims_as_before = false;

    /// The bounds of the domain and of `extruded`, and the largest cell size they give, as the
    /// solid was built. Meshing the surfaces widens the bounds to the surfaces' meshes, and the
    /// layers are sized by that; every mesh of the solid, the first or one made again, sizes its
    /// surfaces from these.
    struct built_bounds {
        boundsrec own, solid;
        double basesize = 0;
    };
    std::optional<built_bounds> as_built;

    /// By surface, from the joints, edges, loops and regions of its domain to those of `extruded`.
    vector1<lvector> joint_map, edge_map, loop_map, face_map;
    /// By layer, from the regions, edges and joints of its domain to the bricks, sidewalls and
    /// vertical edges of `extruded`; 0 where there is none.
    vector1<lvector> brick_map, wall_map, vedge_map;

    int surface_count() const { return surface_trees.size(); }
    /// Whether some region is left out of some layer or surface.
    bool has_limited_regions() const;
    /// Whether a corner of some layer's outline comes far nearer to another outline than its own
    /// edges are long, without crossing it: a neck, as narrow at every height.
    bool has_necks() const;
    /// Whether two edges of some layer's outline leave a joint so nearly side by side that the
    /// strip between them, as between two circles that cross at a small angle, is a sharp wedge
    /// at every height; how small an angle is sharp follows GRIDARC (`gridarc`, degrees).
    bool has_sharp_points(double gridarc) const;
    /// Whether two edges of some layer's outline run side by side across a strip so thin that
    /// the surfaces' nodes along it are spaced farther apart than across it (`stretches_along`),
    /// with ASPECT `aspect` and cells of at most `largest_size`.
    bool has_thin_strips(double aspect, double largest_size) const;
    /// Whether such a strip leaves a joint where its outline ends, as at the free end of a FEATURE
    /// line that another runs beside a hair away.
    bool has_free_strip_ends(double aspect, double largest_size) const;
    /// Whether such a strip leaves another across from its side with no joint of its own, as the
    /// stem of a T leaves its bar, whether the stem is a region of its own or the T one outline.
    bool has_tee_junctions(double aspect, double largest_size) const;
    /// Whether a front left `open` there stayed open beside such a junction of its layer: within
    /// the reach over which strips are measured along their edges (an eighth of `largest_size`).
    bool tee_junction_near(const open_front& open, double aspect, double largest_size) const;
    /// Whether some layer's outline holds the end of a wall so thin that the nodes up its corners
    /// stand farther apart than up a wider wall's (`stretch_wall_ends`), with ASPECT `aspect` and
    /// cells of at most `largest_size`.
    bool has_thin_wall_ends(double aspect, double largest_size) const;
    /// Whether some layer's outline holds the end of a wall so thin that the nodes up its corners
    /// stand no farther apart than `wall_end_cap` allows, nearer than along a strip, with ASPECT
    /// `aspect` and cells of at most `largest_size`.
    bool has_capped_wall_ends(double aspect, double largest_size) const;
    /// Whether some layer's outline holds a corner cut off by a straight edge so short that the
    /// nodes up its joints space out with height (`cuts_corner`), with ASPECT `aspect` and cells
    /// of at most `largest_size`.
    bool has_cut_corners(double aspect, double largest_size) const;
    /// Whether some such corner is spaced by `cut_corner_cap`: one whose edge is not also the end
    /// of a thin wall, up whose corners the nodes stand as up such an end's.
    bool has_capped_cut_corners(double aspect, double largest_size) const;

    // The steps that build the solid, in order. The first makes `extruded` unless it exists.

    /// Makes the surface and layer domains, and each surface's function in each region.
    void sheet_funs();
    /// Enters the regions of surface `s` and of the layer below it.
    void domain_inclusions(int s);
    /// Draws and analyses surface `s` and the layer below it, and lifts the surface's joints.
    void domain_surface(int s);
    /// Warns at each joint where the regions of a surface disagree about its height.
    void sheet_continuity();
    /// Fills `extruded` with joints, edges, faces and bricks.
    void build_3d_domain();
    /// Puts back the bounds and the largest cell size that the solid was built with.
    void restore_built_bounds();

    /// Warns that the surfaces below and above a layer cross at `p`: once per layer, for where
    /// they cross once they mostly cross at many nodes, cells and joints.
    void cross_layers(int layer, point3 p);
    lvector crossed_layers;  ///< the layers warned of

    /// Shows the solid with `p` marked.
    void show_sheets(point3 p);
};

namespace mesher3 {

/// Meshes the surfaces, sidewalls and bricks of `spec.extruded` into the run's mesh, whose domain
/// that must be. False when a front could not be closed.
bool newmesh3(domainspec& spec);

}  // namespace mesher3
