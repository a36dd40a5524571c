// The mesher of an extrusion: first every surface, then the sidewalls and bricks of each layer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/layered/domainspec.h"
#include "mesh/core/compmesh.h"
#include "mesh/generate/size_field.h"

class nodefront3;

/// Each surface is meshed with triangles in a mesh of its own. Those meshes are then made to agree
/// wherever surfaces meet, and their nodes are copied into the solid mesh. A brick is filled from
/// the shell of its surfaces' and sidewalls' triangles, so two bricks always share whole triangles.
class layered_mesher {
public:
    explicit layered_mesher(domainspec& spec);
    ~layered_mesher();

    bool newmesh3();

private:
    /// A node along an edge, apart from the mesh that holds it.
    struct station {
        point3 at;
        double size = 0;
    };
    /// An edge of the surface below a layer and one of the surface above that are one in the solid.
    struct shared_edge {
        int lower = 0, upper = 0;
    };

    /// A region of the surface below a layer and the one with the same outline on the surface
    /// above.
    struct lid_pair {
        int layer = 0;
        int lower = 0, upper = 0;
    };

    int layer_count() const { return spec_.surface_count() - 1; }
    compmesh& sheet(int s) const { return *spec_.surface_meshes[s]; }
    /// Visits the layers from the bottom up, and then from the top down.
    template <class Visit>
    void up_and_down(Visit visit) {
        for (int layer = 1; layer <= layer_count(); ++layer) visit(layer, true);
        for (int layer = layer_count(); layer >= 1; --layer) visit(layer, false);
    }

    // The driver: newmesh3.cpp.
    void lay_out_edges();
    void surface_domain(int s);
    void report_unaligned(const domain& shape, const edgerec& edge, int layer);
    bool mesh_surfaces();
    void reconcile_surfaces();
    void zperiodic();
    void split_touched_rim(compmesh& mesh, const compmesh& other);
    bool pinched_lid(int s, int region) const;
    bool split_rims_at(int s, const dpoint3vector& places);
    void copy_surface_nodes(int s);
    void enter_solid_node(int node, int s, int surface_node, bool shared);
    void release_surfaces();
    void warn_of_empty_cells();
    /// How a steep surface's triangles fit it, as shares of the volume of the layers beside its
    /// steep regions.
    struct lid_fit {
        /// The volume between the surface and those of its triangles that turn by more than the
        /// CURVATURE angle away from steep rims, summed unsigned.
        double uncurved = 0;
        /// The volume the triangles leave under the surface there (negative where they overreach).
        double missed = 0;
    };
    lid_fit lid_fit_of(int s) const;
    /// Whether a surface's triangles are cut through far from its rims and miss more of its
    /// volume than a fair mesh may, so that its plane-lifted mesh should not be filled.
    bool lids_cut_through() const;
    /// Whether a steep surface's triangles away from steep rims hold so many needles, as a plane
    /// mesh split where it bends may leave, that its layers' fronts would not close.
    bool lids_needled() const;
    /// Whether two side-by-side triangles of a steep surface, away from steep rims, fold it into
    /// a knife edge, as a plane mesh lifted onto steep bends may, so that its layers' fronts
    /// would not close.
    bool lids_folded() const;
    /// Whether a steep surface's triangles away from steep rims hold many slivers, as where the
    /// splits of a plane mesh crowd nodes along a contour of a steep flank, so that its layers'
    /// fronts would not close.
    bool lids_slivered() const;
    /// Whether a steep surface's mesh sized by its shape is foreseen to have hardly more triangles
    /// than its lifted one, so that it is meshed so first.
    bool lids_as_cheap_by_shape() const;
    /// Whether `judge` holds of some meshable surface's cells that the steep-lid judges weigh.
    template <class Judge>
    bool some_steep_lid(Judge judge) const;
    bool finish();  ///< false when the curved cells cannot follow the boundary
    std::unique_ptr<compmesh> new_triangle_mesh(domain& shape, bool keep_images) const;

    // Sizes and shared edges of the surfaces: surface_scales.cpp.
    int surface_density(int s);
    void mix_edge_scale(int layer);
    std::vector<shared_edge> shared_edges(int layer) const;
    static std::vector<station> stations_of(const compmesh& mesh, int edge);
    static void lay_edge_nodes(compmesh& mesh, int edge, const std::vector<station>& stations);
    void align_edges(int layer, bool upward);
    void realign_surfaces();
    int realign_edges(int layer);
    void proximity();
    int proximity_pass(int layer, int s);
    void shrink_under_bend(int layer, int s, int cell);
    void check_crossing(int layer, int s, int node);

    // Pinch-outs and bends: pinchouts.cpp.
    void check_pinchouts(int layer);
    std::vector<lid_pair> pinched_lids(int layer, int brick) const;
    int lid_below(int layer, int upper) const;
    bool lids_touch(const lid_pair& lids) const;
    void copy_lower_lid(const lid_pair& lids);
    void pinchout(const lid_pair& lids, int brick);
    double bend_of(int cell) const;
    void broken_sheets();

    // Vertical edges: vertical_edges.cpp.
    lvector vertical_edges(int layer) const;
    void grid_vertical_edges(int layer);
    /// Samples the spacing up a vertical edge: at most `at_lids` at either lid, growing by GROW2
    /// with the distance from the nearer lid, and never above `ceiling`.
    void vedge_scale(edgerec& edge, double at_lids, double ceiling);
    void mix_vedge_scale(int layer);
    /// Whether the sidewall `face` stands on an arc between two vertical edges, the ends of the
    /// lids' arcs over one another within a small share of the circle's bend, and, where both
    /// arcs hold as many nodes, each node near its partner on the other: such a wall can be
    /// meshed in columns.
    bool walls_in_columns(int face, double bend) const;
    /// The number of cells that the samples of `edge` place along it.
    int spread_count(int edge) const;
    /// Places the nodes along a vertical edge from its samples, `count` cells of them where it is
    /// positive.
    void spreadout(int edge, int count = 0);

    // Sidewalls and bricks: layer_meshing.cpp.
    bool grid_layer(int layer);
    bool mesh_face(facerec& wall);
    /// Meshes a sidewall over an arc in columns: its lids' nodes joined by lines round the wall
    /// with as many nodes as the vertical edges at its ends hold, at heights between theirs
    /// (plumb where the nodes stand over one another). Its cells are as wide as the lids' along
    /// the arc, however tall. Where one lid's arc holds fewer nodes, the columns stand on the
    /// other's, and the cells beside that lid join their last row to its nodes.
    void column_mesh_face(facerec& wall);
    /// The gap across which a node of a surface edge faces another edge, as its size tells it:
    /// ASPECT times the gap, or along a strip `strip_stretch` times that, where the gap is measured.
    double strip_gap(const edgerec& edge, int node) const;
    /// Adds to `limits` the sag limits of the curved walls that pass a hair from `wall`.
    void facing_sag_limits(const facerec& wall, std::vector<size_field::source>& limits) const;
    void mirror_mesh_face(facerec& wall);
    bool mirror_is_reversed(const facerec& wall) const;
    bool shut_inside(int layer, const regionrec& region) const;
    /// Fills the brick of `region` of `layer`; first, with `check_walls`, refuses it unfilled where
    /// its walls cut through each other beside a thin lens (`walls_cross_beside_lens`).
    bool fill_brick(int layer, int region, const std::string& label, bool check_walls);
    /// Where two triangles of the walls of `brick` cut through each other beside the point of a
    /// thin lens of `layer` (`domain::thin_lens_near`), as the walls of a lens under a degree do
    /// where their flat cells sag across it. Nothing where they do not.
    std::optional<point3> walls_cross_beside_lens(int layer, int brick) const;
    /// Refuses the brick of `region` of `layer`, whose walls cut through each other at `at` beside
    /// a thin lens, without filling it, and keeps what a brick left open there tells the attempts
    /// after it.
    void refuse_crossed_walls(int layer, const regionrec& region, point3 at);
    /// Tells of a brick that cannot be filled, unless rehearsing, and keeps the first such
    /// refusal of the mesh (`domainspec::left_open_refusal`).
    void refuse(const std::string& message);
    void load_shell(nodefront3& front, int layer, int brick);

    domainspec& spec_;
    pdedat& run_;
    domain& solid_;
    compmesh& mesh_;
    std::vector<lid_pair> pinched_;
    tfvector meshable_;       ///< by surface: it bounds a brick that is to be filled
    bool left_open_ = false;  ///< a brick could not be filled, so the mesh must not be used
    /// The joints of the layer being meshed up which every wall keeps its cells as small at every
    /// height, in plan, each with that size: necks, joints where a thin strip leaves across from
    /// a side with no joint of its own, and the corners of thin walls' ends whose spacing is
    /// capped.
    std::vector<size_field::source> held_columns_;
    /// The sidewalls of the layer being meshed that are meshed in columns, and in plan the nodes
    /// round their lids, each with the spacing up the columns: the other walls keep their cells
    /// no larger than graded from those at every height.
    lvector column_walls_;
    std::vector<size_field::source> column_sizes_;
};
