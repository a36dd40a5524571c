// The advancing front that fills a brick with tetrahedra.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mesh/generate/front_shell.h"
#include "mesh/generate/nodefront.h"
#include "mesh/generate/reach_grid.h"
#include "mesh/generate/size_field.h"

class pad_line;
namespace compmesh3 {
class cleaner;
}

/// The front starts as the triangles of the brick's faces and moves inward by two operations. A
/// *taco*, two triangles folded to less than 100 degrees, is closed by the tetrahedron on its four
/// nodes. Where no taco can be closed, a node *advances*: a new node inside the brick is joined to
/// all the triangles around it. What both leave open is filled from a point inside each cavity.
///
/// The front is a triangle mesh of its own, the working mesh, whose normals point into the
/// unmeshed space and whose every node stands for a node of the target. Where the front touches
/// itself, a target node has one working node on each sheet: the loading gives one per fan of
/// faces, and a taco that closes onto an edge of the front (a pinch-out) parts the two sheets
/// there. So every working edge has exactly two triangles, and every node one fan.
///
/// A taco is closed only where the front folds inward, and an advance only into room that no face
/// blocks, so the cells come out positive; the clean-up passes mend those left nearly flat. Once
/// the front has vanished the cells tile the brick.
class nodefront3 : public nodefront {
    /// Sets a front up by hand and runs its steps one at a time, for tests.
    friend class front_probe;

public:
    nodefront3(pdedat& run, compmesh& target, ::domain* shape);
    ~nodefront3();

    /// Loads the triangles of one region of a surface mesh or, for region 0, those of a sidewall,
    /// into the working mesh. A node is shared with the earlier faces that hold the same joint or
    /// edge, or, inside a surface, the same point. Nodes that `source.solid_nodes` does not yet map
    /// are added to the target. With `reverse`, the source's normals point out of the brick.
    void activate_face(compmesh& source, int region, int id, bool reverse);
    /// Merges the working nodes of one target node, gives a node one working node per fan of
    /// triangles, and requires the shell to be closed. With `remove` (the mesh of the lid above
    /// follows the one below), the pairs of triangles between which the layer has no thickness go
    /// instead.
    void bifurcate(bool remove);
    /// Where `bifurcate` found two walls of the brick (no lids, no jumps) meeting face to face, so
    /// that the brick has no room between them there; nothing when it found none.
    std::optional<point3> walls_face_to_face() const { return walls_face_to_face_; }

    /// Fills the shell with unlinked cells of the brick, showing the mesh's cell count on `cells`.
    /// False when the run was stopped. A front that could not be closed is told to the user, who
    /// may go on, and leaves `left_open` true.
    [[nodiscard]] bool growfront3(int brick, int layer, const pad_line& cells);
    /// Whether the last growth left part of the brick unfilled.
    bool left_open() const { return left_open_; }
    /// What the user is told of the brick the last growth left unfilled, told or not.
    const std::string& refusal() const { return refusal_; }
    /// A corner of the first face of the front still open: in the shell while a rescue has it,
    /// else in the working mesh. Where the front closed over cells that do not fill the shell,
    /// where they fail to (`unfilled_place`). None when the front has closed over a filling.
    std::optional<point3> open_place() const;
    /// Whether an advance from a face far narrower than the step asks of its cell only a share of
    /// the least volume, as the face's area is of a regular one's on the step.
    void weigh_needles(bool on) { weigh_needles_ = on; }
    /// Whether the domain holds strips far thinner than the cells, which a front left open is
    /// told to be beside.
    void tell_of_thin_strips(bool on) { thin_strips_ = on; }
    /// Whether the rescue of a front that the passes leave open may cost only a small share of
    /// what the passes took, as where another attempt would mesh the brick otherwise.
    void rescue_briefly(bool on) { rescue_briefly_ = on; }
    /// Whether the rescue's searches may look at only a small share of the nodes that the passes'
    /// searches did, as where another attempt would mesh the brick otherwise.
    void search_briefly(bool on) { search_briefly_ = on; }
    /// Whether the passes may look at only `brief_pass_cost` front nodes for each face of the front
    /// they start from, as where another attempt would mesh the brick otherwise. A front that they
    /// leave open so is not rescued, and counts as cut short.
    void pass_briefly(bool on) { pass_briefly_ = on; }
    /// Whether the passes end at a link-up that has stalled with much of the front still open
    /// (`stalled_cycle_share`, `stalled_open_share`), as where an earlier attempt's passes or rescue
    /// were cut short. A front that they leave so is not rescued, and counts as cut short.
    void end_stalled_passes(bool on) { end_stalled_ = on; }
    /// Whether a brief rescue, or brief passes, stopped for the budget with the front still open,
    /// where longer ones might yet have closed it.
    bool rescue_cut_short() const { return rescue_cut_short_; }
    /// Whether the domain holds thin strips that end where their outlines do, as between two
    /// FEATURE lines a hair apart, beside whose free ends the front has more passes.
    void pass_on_beside_free_ends(bool on) { free_ends_ = on; }
    /// The brick's searches may look at no more than `most` front nodes, all told; a front still
    /// open then stops where it stands. A front so stopped is told of at `told`, in that layer and
    /// region, where given: where an earlier mesh's front stayed open beside a thin strip, as the
    /// place where this one stopped need be none.
    struct open_front {
        int layer = 0, region = 0;
        point3 place;
    };
    void limit_searches(long long most, std::optional<open_front> told) {
        search_limit_ = most;
        told_if_limited_ = told;
    }
    /// A front left open otherwise than by that bound is told of at `told`: where an earlier mesh,
    /// the one to be mended, stayed open.
    void tell_left_open_at(std::optional<open_front> told) { told_if_open_ = told; }
    /// The front nodes that this brick's searches have looked at, all told.
    long long searched() const { return searched_; }
    /// Whether the brick's growth stopped at `limit_searches`'s bound with its front open.
    bool stopped_at_search_limit() const { return left_open_ && searched_ >= search_limit_; }

    /// The volume inside a closed front, as the divergence theorem gives it from the front's
    /// triangles (normals into the space they bound), and a bound on the rounding in that sum.
    struct enclosed_volume {
        double volume = 0, rounding = 0;
    };
    static enclosed_volume volume_inside(const compmesh& front);
    /// Whether the active cells of `cells` from `first_cell` on fill `shell` to within rounding
    /// and a share of 1e-9 of its volume: cells that leave a hole or overlap do not.
    static bool fills(const compmesh& cells, int first_cell, const enclosed_volume& shell);
    /// Where the active cells of `cells` from `first_cell` on fail to fill their shell: the middle
    /// of the first that is not positive; else of the first face that two cells hold alike, or
    /// that one holds alone inside the brick (no boundary id). None where none is found.
    static std::optional<point3> unfilled_place(const compmesh& cells, int first_cell);
    /// Where two active triangles of `shell` that share no corner cut through each other, as the
    /// walls of a thin lens do where their flat cells sag across it: the middle of a side of one
    /// that passes through the other. Nothing where none do. No front can fill a shell that
    /// crosses itself.
    static std::optional<point3> crossing_of(const compmesh& shell);
    /// As `crossing_of` a shell, for the triangles of all of `meshes` together, as of the walls of
    /// one brick, whose copies of a node stand at one place.
    static std::optional<point3> crossing_of(std::span<const compmesh* const> meshes);
    /// Smooths the linked cells of the brick and repairs flat cells and long legs; returns the
    /// number of repairs.
    int relax_hooks3();
    /// Relaxes again the inner nodes whose cells the repairs have remade.
    void relax_remade(const compmesh3::cleaner& repair);

    /// The present triangles as a mesh, for pictures and listings.
    std::unique_ptr<compmesh> shell_mesh() const;
    /// Draws the shell again if a pause is showing one; false otherwise.
    static bool redraw_shell();

private:
    using triangle = front_shell::triangle;

    static constexpr double link_limit = 100 * std::numbers::pi / 180;
    /// Of cubes around the one of a point, that the searches of the front box grid go through.
    static constexpr int search_layers = 2;

    // Loading the shell: nodefront3_load.cpp.
    int load_node(compmesh& source, int own, int id, bool own_mesh, double reach, int known);
    bool on_front(int node) const;
    lvector merge();
    void merge_sheets();
    void check_facing_cells(int node);
    void remove_pair(int c, int d);
    int group_nodecells(lvector& fan, lvector& remaining, const lvector& match, int v);
    void vaporize(int c, int d);
    int drop_walls_on_walls();
    /// Whether a face of the shell with id `id` keeps both its sides: a lid, or a wall that carries
    /// a jump.
    bool keeps_sides(int id) const;
    point3 cell_normal(int cell) const;
    void load_shell();
    void unload_shell();

    // Sizes and the driver: nodefront3.cpp.
    double bspace_feature(point3 p) const;
    double iterate_scale(point3 p, point3 direction, double size) const;
    void build_scales();
    void build_boxes();
    int new_inner_node(point3 p);
    /// The passes, the cavity filling and the rescue, from the front as it stands, and the test
    /// that the cells fill the shell; false when the run was stopped.
    bool grow_on(int layer);
    void run_passes();
    bool front_is_open() const;
    /// The faces of the working front.
    int open_faces() const;
    /// Whether a link-up cycle of the passes that closed or advanced `successes` times ends them
    /// (`end_stalled_passes`).
    bool stalls(int successes) const;
    void breathe();

    // The front's own data on the working mesh: nodefront3_front.cpp.
    point3 at(int node) const { return work_->POS[node]; }
    void node_resize();
    void cell_resize();
    void face_data(int cell);
    void nodal_face_data(int node);
    void rebuild_vertex(int node);
    void build_tacos();
    void rebuild_tacos(int cell);
    void rebuild_taco(int cell, int side);
    /// The angle of the taco at the cell's side, as its neighbour there now stands; the taco's
    /// stored angle is this where it has been measured since its cells last changed.
    double taco_angle(int cell, int side) const;
    void set_taco(int cell, int side, double angle, bool open);
    /// The open taco of smallest angle, the first in cell and side order of equal ones; its angle,
    /// or 1e300 with cell and side 0 when none is open.
    double smallest_taco(int& cell, int& side);
    void set_pending(int node, bool pending);
    /// The pending node of least size × solid angle, the lowest-numbered of equal ones; 0 when
    /// none is pending.
    int next_advance();
    /// Files the working nodes in cubes of the border grid's edge; none without that grid, or
    /// without a node on the front.
    void build_front_boxes();
    void file_node(int node);
    /// Files every node of the front box grid again by its place and edge bound.
    void build_reach_cells();
    /// How far from the places that a search tests a node may stand and still carry an edge that
    /// reaches them: the larger of two lines in the longest edge that counts at the node.
    struct edge_reach {
        double fixed = 0, per_edge = 0, fixed2 = 0, per_edge2 = 0;
        /// Of the longest edge at a node, the longest edge that counts there: 2 where the node's
        /// cells are searched, as a cell's third side is at most the sum of the other two.
        double share = 1;
        double widening(double edge) const {
            return std::max(fixed + per_edge * edge, fixed2 + per_edge2 * edge);
        }
        bool operator==(const edge_reach&) const = default;
    };
    /// Lists the live front nodes filed around `p` after those listed since the last fresh start;
    /// with `within`, only those inside that box. With `reach` too, `within` holds the places
    /// tested, and a node is listed only inside it widened as `reach` says for the edges at the
    /// node, as far as the bounds on them tell; no node is listed that the front's longest edge
    /// would leave out.
    void collect_near(point3 p, bool fresh, const dbox3* within = nullptr,
                      const edge_reach* reach = nullptr);
    /// Whether the node lies in the tested box widened as `reach` says for an edge of `edge`.
    static bool within_reach(point3 x, const dbox3& box, double slack, const edge_reach& reach,
                             double edge) {
        return box.widened(reach.widening(edge) * (1 + 1e-9) + slack).contains(x);
    }
    /// Raises the bounds on the edges at the node, and in its cube, to `length`.
    void raise_reach(int node, double length);
    /// Raises the bound in the node's cube to the node's.
    void raise_cube_reach(int node);
    /// Raises the bounds by the node's ring, and measures its longest edge.
    void measure_ring(int node);
    /// Working nodes have moved, or been numbered anew: the rings measured before no longer hold.
    void nodes_moved() { ++moves_; }
    /// Whether the box meets the places filed in the cube: the cube's box, with room for rounding
    /// in the filing, and beyond the grid on the side of a border cube.
    bool cube_meets(cube_index cube, const dbox3& box) const {
        const point3 centre = front_boxes_.centre(cube);
        const double half = front_boxes_.delta() * (0.5 + 1e-6);
        const cube_index last = front_boxes_.counts();
        const auto meets = [half](double low, double high, double middle, int at, int count) {
            return (at == 1 || high >= middle - half) && (at == count || low <= middle + half);
        };
        return meets(box.min.x, box.max.x, centre.x, cube.i, last.i) &&
               meets(box.min.y, box.max.y, centre.y, cube.j, last.j) &&
               meets(box.min.z, box.max.z, centre.z, cube.k, last.k);
    }
    /// Refiles a working node that has moved; every move of one goes through here.
    void refile(int node);
    /// Whether the node was collected by the last search.
    bool collected(int node) const { return node_seen_[node] == node_stamp_; }
    /// Whether the node is filed in the cubes that a search around a point in `cube` goes through.
    bool filed_near(int node, cube_index cube) const {
        const cube_index& at = box_at_[node];
        return std::abs(at.i - cube.i) <= search_layers &&
               std::abs(at.j - cube.j) <= search_layers && std::abs(at.k - cube.k) <= search_layers;
    }
    /// The live cells of the collected nodes, each once.
    void collect_near_cells();
    /// Before a look at the cells of the `k`th near node, fetches the cell list of the node
    /// `cell_lists_ahead` places on, and the record of that list twice as far: they lie scattered
    /// over a large mesh.
    void fetch_cells_of(int k) const {
        const int count = near_nodes_.size();
        if (k + 2 * cell_lists_ahead <= count)
            work_->nodecells.fetch_record(near_nodes_[k + 2 * cell_lists_ahead]);
        if (k + cell_lists_ahead <= count)
            __builtin_prefetch(work_->nodecells[near_nodes_[k + cell_lists_ahead]].begin());
    }
    static constexpr int cell_lists_ahead = 2;
    /// Measures, once per search, the longest edge at each collected node.
    void measure_near();
    /// The places that the front box grid files in the cube.
    dbox3 filed_box(cube_index cube) const;
    /// Whether no edge at the `k`th collected node, lengthened `lengthen` times, reaches within
    /// `radius` of `centre`; `slack` allows for rounding in the coordinates.
    bool out_of_reach(int k, double lengthen, point3 centre, double radius, double slack) const {
        const auto& [x, reach] = near_spots_[k - 1];
        const double limit = (radius + lengthen * reach) * (1 + 1e-9) + slack;
        return norm2(x - centre) > limit * limit;
    }
    /// The largest distance from the centroid of a triangle to its corners.
    static double centroid_reach(point3 a, point3 b, point3 c) {
        const point3 centre = (a + b + c) / 3;
        return std::sqrt(std::max({norm2(a - centre), norm2(b - centre), norm2(c - centre)}));
    }
    /// Widens a box around the places tested by `reach`, and by room for rounding.
    static dbox3 widened_for(dbox3 box, double reach) {
        return box.widened(reach * (1 + 1e-9) +
                           2 * (rounding_slack(box.min) + rounding_slack(box.max)));
    }
    /// Room for rounding in the coordinates near `p`.
    static double rounding_slack(point3 p) {
        return 1e-12 * std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    }
    /// Whether an edge at the `k`th collected node may meet the box.
    bool reaches(int k, const dbox3& box) const {
        const auto& [x, reach] = near_spots_[k - 1];
        const double slack =
            1e-9 * reach + 1e-12 * std::max({std::abs(x.x), std::abs(x.y), std::abs(x.z)});
        return dbox3{x, x}.widened(reach + slack).overlaps(box);
    }
    /// Sets the bound on the front's edges anew from all of them.
    void measure_longest_edge();
    void compress(lvector& node_map, lvector& cell_map);
    bool shares_target(int node, std::initializer_list<int> others) const;
    void link_edge_cells(int a, int b);

    // Link-up on the working mesh: nodefront3_linkup.cpp.
    /// The live front cell with these nodes in this cyclic order, or 0.
    int front_cell(int p, int q, int r) const;
    int linkup();
    enum class taco_taken { closed, refused, too_wide, measured_again };
    /// Closes the open taco at the cell's side, whose stored angle is `angle`, where that is below
    /// the link limit and the closure is allowed, and clears it otherwise; a taco whose fold has
    /// changed since it was measured is measured again instead, and left to its turn.
    taco_taken take_taco(int c, int k, double angle);
    int link_taco(int a, int e1, int e2, int b, int c, int nb, bool split);
    bool face_test(int a, int e1, int e2, int b, double size);
    bool valid_taco(int a, int e1, int e2, int b, int c, int nb);
    bool cut_cell(int p, int q, int r);
    void close_taco(int a, int e1, int e2, int b, int c, int nb);
    void split_closing_edge(int a, int b, int c, int nb);
    bool edge_on_other_sheet(int u, int v);
    /// True when two of these front cells (0 for none) lie on one boundary surface: the same
    /// boundary id, and either that of a layer's lid or normals within `same_surface_angle`. A
    /// cell made of them would have two faces on that surface.
    bool share_surface(std::initializer_list<int> cells) const;
    int pinchout(int e2, int e1, int b, int a, lvector& cells);
    void propagate_renode(int cell, int old_node, int new_node);
    int clone_node(int node);

    // Repairs between link-ups: nodefront3_chopup.cpp.
    int chopup();
    int chop_taco(int cell, int side, double angle);
    int split_taco(int a, int e1, int e2, int b);
    void pull_apart();
    void stretch();
    void follow_targets();

    // Advances on the working mesh: nodefront3_advance.cpp.
    void vertex_data(int node, bool mark);
    /// The star cells: those of the node.
    void near_cells(int node);
    /// Where the ray meets the cell's plane from its front side, or `reach` for no hit.
    double hit_cell(int cell, point3 origin, point3 direction, double reach, double margin);
    void find_hits(int node);
    /// The longest edge of the node's ring: as last measured where that still holds, as it does
    /// for every ring during the advances, which visit each node's many times over.
    double longest_at(int node) const;
    int advance(int node);
    bool cut_cellp(int p, int q, point3 x);

    // Thin layers: nodefront3_sheets.cpp.
    int sheet_links();
    int link_facing(int cell);
    int sheet_link(triangle p, triangle q);
    int simple_taco(int a, int e1, int e2, int b);
    /// Tells that a prism closed only in part.
    static void sheet_link_failed(int code);

    // Whether new cells would take in another part of the front: nodefront3_enclosure.cpp.
    /// A cell about to be made: where its corners are, and the target nodes that they stand for
    /// (0 for a new point).
    struct enclosed_cell {
        std::array<point3, 4> corners{};
        std::array<int, 4> targets{};
    };
    /// Lists the live front nodes inside the box, however large it is.
    void collect_within(const dbox3& box);
    /// Whether a front node on the brick's boundary that stands for none of a cell's corners lies
    /// in that cell or on it; on the working mesh while growing, on the shell while a rescue has
    /// it. With `any_node`, a live front node inside the brick counts as well.
    bool swallows_front(std::span<const enclosed_cell> cells, bool any_node = false);
    /// The same for the cell on four working nodes.
    bool swallows_front(std::array<int, 4> corners);
    /// The cell from a front triangle to a new point above it.
    enclosed_cell cell_over(int cell, point3 apex) const;
    /// A cell of the target as it stands.
    enclosed_cell target_cell(int cell) const;
    /// Whether a cell of the target around the node holds any live front node but the node's own.
    bool swallows_front_at(int node);

    // What the passes leave open: nodefront3_cavities.cpp.
    /// The connected pieces of the front: their nodes and their cells.
    void build_chains(vector1<lvector>& node_sets, vector1<lvector>& cell_sets);
    void fill_small_cavities();
    bool is_star_centre(const lvector& cells, point3 centre) const;
    void rescue();
    bool fill_star(const std::vector<int>& cavity, point3 centre, double least_height);
    int cell_behind(int face) const;
    bool widen(const std::vector<int>& cavity, point3 centre, double least_height);
    void dig_around(const std::vector<int>& cavity);

    // Diagnostics: nodefront3_view.cpp.
    void link_check(const char* label, int node);
    void show_shell() const;
    /// Shows the shell with `node` and its neighbours marked; pauses with the message when forced
    /// or under LINKHALT.
    void show_shell_pause(int node, const std::string& message, bool force);
    /// Shows the shell; pauses with the message only when forced.
    void show_shell_message(const std::string& message, bool force);
    /// Shows the shell with lines from the first and the last of `marks` to the middle two, and
    /// between the middle two `with_edge`; pauses as `show_shell_pause` does.
    void show_shell_nodes(std::array<int, 4> marks, const std::string& message, bool with_edge,
                          bool force);

    /// The front's triangles on nodes of their own, one for each fan of cells at a point where
    /// sheets meet; `parent_` holds each one's target node.
    std::unique_ptr<compmesh> work_;
    lvector parent_;
    int first_surface_id_ = 0, last_surface_id_ = 0;
    /// Whether the front is in `shell_`, on target nodes, while a rescue takes cells back.
    bool loaded_ = false;
    bool left_open_ = false;
    std::string refusal_;            ///< see `refusal`
    bool weigh_needles_ = false;     ///< see `weigh_needles`
    bool thin_strips_ = false;       ///< see `tell_of_thin_strips`
    bool rescue_briefly_ = false;    ///< see `rescue_briefly`
    bool search_briefly_ = false;    ///< see `search_briefly`
    bool pass_briefly_ = false;      ///< see `pass_briefly`
    bool end_stalled_ = false;       ///< see `end_stalled_passes`
    bool passing_ = false;           ///< whether the passes, not a rescue, are growing the front
    bool stalled_ = false;           ///< whether the passes ended at a stalled link-up
    bool rescue_cut_short_ = false;  ///< see `rescue_cut_short`
    bool free_ends_ = false;         ///< see `pass_on_beside_free_ends`
    std::optional<point3> walls_face_to_face_;
    /// Where the cells of a front that closed do not fill its shell (`unfilled_place`).
    std::optional<point3> unfilled_at_;
    enclosed_volume inside_;  ///< what the brick's shell encloses, as loaded
    front_shell shell_;
    lvector bounding_nodes_;         ///< the target nodes of the loaded faces, once for each face
    dvector bounding_sizes_;         ///< beside them, the size that each face gave its node
    lvector lower_ids_, upper_ids_;  ///< the domain faces of the brick's two lids
    size_field sizes_;
    boxarray border_boxes_;  ///< its cubes decide which bounding nodes count at a point
    int first_cell_ = 0;     ///< of the target, the first that belongs to this brick

    double blocking_limit_ = 1;  ///< an advance that meets a face within this many steps is refused
    double step_share_ = 1;      ///< of the wanted size, for advances; below 1 only in a rescue
    std::vector<int> near_, fan_;  ///< scratch: the faces of the last search, and of one fan
    const pad_line* cells_line_ = nullptr;
    int steps_ = 0;
    int steps_began_ = 0;  ///< when this brick's growth began
    /// The steps may not pass this: set only while a rescue runs, whose cost it bounds.
    int last_step_ = std::numeric_limits<int>::max();
    /// The front nodes that the searches have looked at, all told: a step's cost grows with the
    /// nodes around it, which a front dug out among long edges holds by the thousand.
    long long searched_ = 0;
    long long searched_began_ = 0;  ///< when this brick's growth began
    /// The searches may not pass this: set only while a rescue or brief passes run, whose cost it
    /// bounds.
    long long last_search_ = std::numeric_limits<long long>::max();
    /// The faces of the front as its passes begin, by which brief passes are bounded.
    int first_faces_ = 0;
    /// What a rescue's searches may cost, as a multiple of what the passes' searches looked at.
    /// Once a dug-out front holds long edges beside a thin strip's small cells, a step's searches
    /// go through thousands of nodes where the passes' went through a few hundred, and a rescue
    /// within its steps ran for minutes. The rescues that closed looked at up to 4.35 times the
    /// nodes that their passes did (a strip 1e-4 wide under a layer 0.94 high, its open faces
    /// grown from 480 to 10,600 and closed again), two thirds of them at a fiftieth or less.
    double search_cost_ = 6;
    /// The bound that `limit_searches` sets on the whole growth, passes and rescue, and where a
    /// front stopped by it is told of.
    long long search_limit_ = std::numeric_limits<long long>::max();
    std::optional<open_front> told_if_limited_;
    std::optional<open_front> told_if_open_;
    /// Whether the growth may go on: within the rescue's steps and searches and the whole growth's
    /// searches.
    bool within_budget() const {
        return steps_ < last_step_ && searched_ < last_search_ && !past_search_limit();
    }
    /// Whether the growth's searches have spent the bound that `limit_searches` set.
    bool past_search_limit() const { return searched_ >= search_limit_; }

    // The front on the working mesh, per node: where and how far an advance would go, the share
    // of the sphere around the node that is unmeshed, the ring of edge neighbours in cyclic order,
    // the cube of the front box grid, and whether it may still advance in this cycle.
    dpoint3vector direction_, target_point_;
    dvector solid_angle_, step_, pending_key_;
    vector1<lvector> ring_;
    vector1<cube_index> box_at_;
    tfvector pending_;
    // Per cell: its plane, and per side the taco's angle and whether it is open.
    vector1<patchd> patches_;
    vector1<std::array<double, 3>> taco_angle_;
    vector1<std::array<bool, 3>> taco_open_;
    /// (angle, cell, side) of the open tacos, a heap with the smallest on top; an entry whose taco
    /// has since closed or turned is dropped when it comes to the top.
    std::vector<std::tuple<double, int, int>> open_tacos_;
    /// (size × solid angle, node) of the pending nodes, a heap with the smallest on top; an entry
    /// whose node has since been cleared or given another key is dropped when it comes to the top.
    std::vector<std::pair<double, int>> advances_;
    boxarray front_boxes_;  ///< the working nodes, by position
    int active_nodes_ = 0;
    lvector renode_list_, pinch_list_, star_cells_, hit_cells_;
    dvector hit_distances_;
    lvector near_nodes_, near_cells_;  ///< what the last proximity search found
    lvector ray_nodes_;  ///< scratch of the hit search: the collected nodes near enough the ray
    struct near_spot {
        point3 x;
        double reach = 0;  ///< the longest edge at the node
    };
    std::vector<near_spot> near_spots_;  ///< per collected node, where it is and how far it reaches
    bool near_measured_ = false;         ///< whether `near_spots_` fits the collected nodes
    /// No edge of the front is longer, while link-up runs: every ring that changes raises it.
    double longest_edge_ = 0;
    /// Likewise, per working node, no edge at it, and per cube of the front box grid, no edge at
    /// a node filed there. A ring raises the bounds at both ends of each of its edges.
    dvector edge_reach_;
    /// Per working node, the longest edge of its ring as last measured, and when: it holds while
    /// no working node has moved since, as the ring is measured whenever it is rebuilt. Closures
    /// move none, so the searches between two advances measure a node's ring once.
    dvector ring_longest_;
    std::vector<std::uint64_t> ring_measured_;
    std::uint64_t moves_ = 1;  ///< counts the times that working nodes have moved
    /// `moves_` when the advances of a link-up round began, every ring having just been rebuilt.
    /// An advance moves one node and measures its ring and its ring nodes' again, so a ring
    /// measured since then still holds while the round's advances run.
    std::uint64_t advances_began_ = 0;
    std::vector<double> cube_reach_;
    /// The working nodes filed again by their places and edge bounds, so that a search among
    /// small nodes crowding a cube goes through only those that may be in reach; per node, its
    /// place in its cube's list, which runs in the order of these numbers.
    reach_grid reach_cells_;
    vector1<long> filed_as_;
    long filings_ = 0;
    bool graded_search_ = true;  ///< whether searches may go through `reach_cells_`
    /// A cube that files fewer nodes has them judged by their own bounds alone: laying the box of
    /// the cube's bound costs more than it spares.
    std::size_t few_nodes_ = 6;
    struct cube_bound {
        dbox3 in_reach;
        double edge = 0;
        bool skipped = false;
        /// Whether its few nodes are judged each by its own bound alone, with no box laid for the
        /// cube's.
        bool by_node = false;
    };
    std::vector<cube_bound> cube_bounds_;  ///< per cube of the last search
    /// Scratch of a search: per level of the graded cells, the box outside which none is listed.
    std::array<dbox3, reach_grid::level_count> level_boxes_;
    struct near_candidate {
        int node;
        long filed;
    };
    std::vector<near_candidate> candidates_;
    int examined_ = 0;                      ///< the nodes that the last search looked at
    std::optional<dbox3> near_box_;         ///< the box of the last search, if it had one
    std::optional<edge_reach> near_reach_;  ///< and how it was widened, if it was
    /// While the target is smoothed, how far a front node may be from its target.
    double stale_reach_ = 0;
    std::vector<enclosed_cell> enclosed_;  ///< scratch: the cells that a move would make
    std::vector<unsigned> node_seen_,
        cell_seen_;  ///< per node and cell, the last search that met it
    unsigned node_stamp_ = 0, cell_stamp_ = 0;

    int marked_node_ = 0;
    bool step_flag_ = false;  ///< whether a marked node also shows the step it would advance by
    std::set<std::pair<int, int>> reported_links_;
};
