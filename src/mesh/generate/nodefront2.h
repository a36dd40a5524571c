// The advancing front that fills plane regions, extrusion surfaces and sidewalls with triangles.
#pragma once

#include <queue>

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mesh/generate/nodefront.h"
#include "mesh/generate/quadtree.h"
#include "mesh/generate/size_field.h"

class pad_line;
struct drawframe;
struct tree;

/// The front is a set of closed loops with the unmeshed area on their left, seen along the normal
/// of the mapping. Its sharpest vertex is closed off again and again, by the first that works of:
/// a small loop or quadrilateral, a chord, a link to a near node, and an advance to new nodes.
///
/// A domain is meshed by `meshgen`. A sidewall is meshed by `set_wall`, `set_mapping`, `activate`
/// for each boundary segment, `size_boundary`, `bifurcate` and `growfront2`, as region 1.
class nodefront2 : public nodefront {
public:
    nodefront2(pdedat& run, compmesh& target, ::domain* shape, double largest_size = 1);

    /// Meshes every included region from the target's edge nodes, ties in the fixed points and
    /// links the cells. `surface` is 0 for a plane domain. False on failure or a stop.
    bool meshgen(const std::string& caption, int surface);

    /// Describes the one region of a front without a domain: its surface F = 0 with the gradient
    /// (both must outlive the front), its spacing expressions and its target boundary nodes.
    /// `caption` names the front in the pictures of its warnings.
    void set_wall(const tree& function, const tree& gradient, const lvector& spaces,
                  const lvector& boundary, const std::string& caption);
    /// Loads the boundary segment between two target nodes, with the region on its left.
    void activate(int from, int to);
    /// Caps the size of a wall's cells by a field over the plan: its sources' points are read in
    /// x and y only.
    void set_plan_ceiling(size_field ceiling) { plan_ceiling_ = std::move(ceiling); }
    /// Plan segments between the ends of a wall's arc where a straight edge joins the same two
    /// joints, as in a lens of an arc and its chord. A link of the wall between nodes over both
    /// ends would lie in the chord's wall, across that wall's own triangles, and leave the lens
    /// no room there: the wall is meshed without such links.
    void set_plan_chords(std::vector<std::pair<point2, point2>> chords) {
        plan_chords_ = std::move(chords);
    }
    /// Lowers the size of each boundary node of the region to the size field there.
    void size_boundary();
    /// Joins the loaded segments into loops, giving a node one copy for each time the boundary
    /// passes it. False, after a warning, when the boundary is broken.
    [[nodiscard]] bool bifurcate();
    /// Fills the loops with unlinked triangles, showing their count on `cells`. False when the run
    /// was stopped or the front could not be closed, and at once when the triangles come to cover
    /// more than the loops enclosed: a loop that runs clockwise, as round a sidewall between
    /// crossed surfaces, has the unbounded outside on its left.
    [[nodiscard]] bool growfront2(const pad_line& cells);
    /// After a front that could not be closed: where it was still open, and what may close it.
    /// Empty when it closed.
    [[nodiscard]] std::string open_place_advice() const;
    /// Whether the last front failed by covering more than its loops enclosed.
    [[nodiscard]] bool spilled() const { return spilled_; }

    /// The wanted cell size at a point of the current region.
    double bspace_feature(point3 p);

    /// Smooths the linked target mesh by `method` (the RELAX2 numbering), splits oversized cells
    /// and swaps diagonals. Returns the number of splits and swaps.
    int relax_hooks(int method);
    /// Splits the cells of a surface mesh where the surface bends; returns their number.
    int curvature(const pad_line& nodes);
    /// On a steep surface sized by its own shape, merges away the sides far shorter than the
    /// others of their triangles, then swaps the diagonal of each pair of triangles wherever that
    /// widens the smaller angle of the pair in space and folds the pair no more sharply, and last
    /// mends the triangles left turned over against the surface; the mesh stays a triangulation in
    /// plan. Returns the number of merges, swaps and mends. Other surfaces are left alone.
    int widen_steep_angles();

private:
    struct region_data {
        const tree* function = nullptr;  ///< Null for the plane z = 0.
        const tree* gradient = nullptr;
        lvector spaces;
        lvector boundary;
        std::optional<size_field> sizes;  ///< Made on demand from the boundary nodes' SCALE.
        /// A surface that somewhere rises more than `steep_slope` in a unit: sized from the start
        /// by how it bends and how near it comes to itself, and followed by the advances.
        bool steep = false;
        /// Such a surface meshed as the plane lifted onto it.
        bool lifted_steep = false;
    };

    /// A front node, which also stands for the segment that starts at it.
    struct vertex {
        point3 at;
        double scale = 0;
        int target = 0;
        int prev = 0, next = 0;
        bool active = true;
        bool pending = false;  ///< A candidate for the next pick.
        double value = 0;      ///< The cosine of the front angle, or `reflex`.
        double size = 0;       ///< The cell size wanted here.
        point3 direction;      ///< Into the unmeshed area.
        point3 normal;         ///< Of the surface.
    };
    static constexpr double reflex = -2;

    using triangle = std::array<int, 3>;  ///< Of target nodes.
    using node_list = std::initializer_list<int>;
    using node_points = std::initializer_list<point3>;

    // Sizes and surfaces: nodefront2.cpp.
    void select_region(int region);
    size_field& sizes();
    point3 on_surface(point3 p, int region, double size) const;
    point3 surface_gradient(point3 p, int region) const;
    double integrate_scale(point3 p, point3 direction, double size);
    void find_steep_regions();
    point3 walk(point3 p, point3 direction, double length) const;
    bool walks(const vertex& node) const;
    int new_frontnode(int target);
    double legangle2(int from, int node, int to) const;
    void clear_front();

    // Growing: nodefront2_linkup.cpp.
    int linkup(const pad_line& cells);
    void vertex_data(int v);
    int pick_vertex();
    bool easy_links(int v);
    bool close_quadrilateral(int v, int far, bool ahead);
    /// Whether the two points of a wall stand over the two ends of one of its plan chords.
    bool spans_plan_chord(point3 p, point3 q) const;
    bool link_vertex(int v);
    bool close_link(int v, double ratio);
    int close_node(int v) const;
    bool advance(int v, double limit);
    bool advance_two(int v);
    bool validate(point3 p, point3 q, node_list ignored) const;
    bool is_free(point3 a, point3 b, point3 c) const;
    bool wraps_round(point3 centre, node_points rim) const;
    bool make_triangles(std::initializer_list<triangle> triangles);
    void new_triangle(int a, int b, int c);
    double enclosed_area() const;
    bool overrun() const;
    bool faces(int node, point3 p) const;
    bool is_tip(int v) const;
    int edge_along(int a, int b) const;
    bool two_sides_along_one_edge(const triangle& t) const;
    bool runs_along_one_edge(int from, int until, int last = 0) const;
    int new_target_node(point3 p, double size);
    void stand_for(int v, int target);
    void join(int from, int to);
    void retire(int v);
    void remove(int v);
    void null_check(int v);
    void settle(node_list nodes);
    bool close_remainder();

    // Regions: nodefront2_regions.cpp.
    bool mesh_region(int region, int surface);
    std::string surface_part(int surface) const;
    void collect_boundary();
    void load_boundary();
    void follow_lower_edges(int surface);
    void align_sheet(int surface);
    void test_crossing(const tree& lower, point2 p, int layer) const;
    void check_open_sides();
    void link_fixed_points();
    bool check_links(int surface);
    void show_mesh(drawframe& frame) const;
    void show_shell(drawframe& frame) const;
    void mapped_line(drawframe& frame, point3 p, point3 q) const;
    void pause_at(point3 p, bool with_mesh, const std::string& message) const;

    // Improving the finished mesh: nodefront2_smooth.cpp.
    void relax_pass(int method);
    void build_scales();
    int scan_legs2();
    bool split_cell(int cell);
    bool sags_clear(int cell, int side, int edge) const;
    bool swap_diagonal(int cell);
    int curvature_pass();
    int merge_leftover_sides(const std::function<bool(int)>& swappable,
                             const std::function<bool(point3, point3, point3)>& fair);
    /// The pair of triangles that swapping a side would turn: the one across it, the side it has
    /// there, the corners p1 facing the side and p2, p3 at its ends, and q facing it across.
    struct swap_pair {
        int other, other_side;
        point3 p1, p2, p3, q;
    };
    std::optional<swap_pair> swappable_pair(int cell, int side,
                                            const std::function<bool(int)>& swappable,
                                            const std::function<bool(point3, point3, point3)>& fair);
    double facing(point3 a, point3 b, point3 c, int region) const;
    int unturn_steep_cells(const std::function<bool(int)>& swappable,
                           const std::function<bool(point3, point3, point3)>& fair);
    int unturn_one_at_a_time(const std::function<bool(int)>& swappable,
                             const std::function<bool(point3, point3, point3)>& fair);
    int unturn_by_two_swaps(const std::function<bool(int)>& swappable,
                            const std::function<bool(point3, point3, point3)>& fair);
    double cell_facing(int c) const;

    vector1<region_data> regions_;
    std::string caption_;
    bool on_surface_ = false;  ///< The target is a surface of a layered domain.
    std::optional<size_field> plan_ceiling_;
    std::vector<std::pair<point2, point2>> plan_chords_;
    std::optional<point3> open_place_;  ///< Of the last front that could not be closed.
    bool spilled_ = false;

    vector1<vertex> front_;
    std::vector<std::pair<int, int>> segments_;   ///< Loaded, and not yet joined into loops.
    std::unordered_map<int, int> front_node_of_;  ///< By target node, while loading.
    quadtree segment_tree_;
    /// (value, −node) of the pending vertices, among entries that have gone stale.
    std::priority_queue<std::pair<double, int>> candidates_;
    /// The mapped area that the loops enclosed when growing began, and what the triangles made
    /// since have left of it.
    double enclosed_ = 0, unmeshed_ = 0;
};
