// A solid front set up by hand, with a probe that runs its steps one at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/coremesh2.h"
#include "mesh/generate/nodefront3.h"
#include "solve/pdedat.h"
#include "support/box_surface.h"
#include "support/script_run.h"

/// Sets a front up as growing does before its passes, and then runs one step at a time.
class front_probe {
public:
    front_probe(pdedat& run, nodefront3& front) : run_{run}, f_{front} {}

    void prepare() {
        f_.region_ = 1;
        f_.cells_line_ = &cells_;
        f_.blocking_limit_ = 1;
        f_.left_open_ = false;
        f_.build_scales();
        f_.build_boxes();
        f_.inside_ = nodefront3::volume_inside(*f_.work_);
        f_.parameter_ = run_.settings.excluderange;
        f_.node_resize();
        f_.cell_resize();
        for (int cell = 1; cell <= work().cell_count(); ++cell) f_.face_data(cell);
        for (int node = 1; node <= work().node_count(); ++node) f_.rebuild_vertex(node);
        f_.measure_longest_edge();
        f_.build_tacos();
        for (int node = 1; node <= work().node_count(); ++node) f_.vertex_data(node, false);
    }

    /// Links the triangles as they are, each working node with its own fan: the state that a
    /// parting of the front into sheets leaves.
    void link_apart() { coremesh2::resolve_nabors2(*f_.work_); }
    compmesh& work() { return *f_.work_; }
    int target_of(int node) const { return f_.parent_[node]; }
    /// The working node at this place; 0 when there is none.
    int node_at(point3 p) {
        for (int node = 1; node <= work().node_count(); ++node)
            if (work().node_active(node) && distance(work().POS[node], p) < 1e-12) return node;
        return 0;
    }

    /// Lets the node step `step` along its advance direction.
    void set_step(int node, double step) {
        f_.step_[node] = step;
        f_.target_point_[node] = f_.at(node) + f_.direction_[node] * step;
    }
    point3 direction(int node) const { return f_.direction_[node]; }
    int advance(int node) { return f_.advance(node); }
    /// The distances, in steps, of the faces that the last advance found ahead, in list order.
    const dvector& hit_distances() const { return f_.hit_distances_; }
    int link_taco(int a, int e1, int e2, int b) { return f_.link_taco(a, e1, e2, b, 0, 0, true); }
    /// Gives the taco at the side of the cell its angle, open or closed, as a closure beside it
    /// does.
    void set_taco(int cell, int side, double angle, bool open) {
        f_.set_taco(cell, side, angle, open);
    }
    /// The angle stored for the taco at the side of the cell.
    double taco_angle(int cell, int side) const { return f_.taco_angle_[cell][side - 1]; }
    /// Takes the next taco as link-up does, closing it or not; whether it closed. False too when
    /// none is open.
    bool take_smallest_taco() {
        int cell = 0, side = 0;
        const double angle = f_.smallest_taco(cell, side);
        return cell != 0 && f_.take_taco(cell, side, angle) == nodefront3::taco_taken::closed;
    }
    /// The cell and side of the taco that link-up takes next; (0, 0) when none is open.
    std::pair<int, int> smallest_taco() {
        int cell = 0, side = 0;
        f_.smallest_taco(cell, side);
        return {cell, side};
    }
    /// Gives the node the solid angle, and pends or clears it, as vertex data and advances do.
    void set_pending(int node, double solid_angle, bool pending) {
        f_.solid_angle_[node] = solid_angle;
        f_.set_pending(node, pending);
    }
    /// The node that link-up advances next; 0 when none is pending.
    int next_advance() { return f_.next_advance(); }
    /// The size of the target node that the working node stands for.
    double size_of(int node) const { return f_.target_.SCALE[f_.parent_[node]]; }
    /// Runs the LINKCHECK test; the number of (node, cell) pairs reported so far.
    int link_check(int node) {
        f_.link_check("TEST", node);
        return static_cast<int>(f_.reported_links_.size());
    }
    /// Whether the cell on the four working nodes is refused for a front node it holds.
    bool refused(std::array<int, 4> corners) { return f_.swallows_front(corners); }
    /// Closes the taco on the hinge e1–e2 between the cells (a, e1, e2) and (e1, b, e2), past the
    /// other checks of link-up.
    void close_taco(int a, int e1, int e2, int b) {
        f_.close_taco(a, e1, e2, b, work().common_cell3(a, e1, e2), work().common_cell3(e1, b, e2));
    }
    /// Grows the rest of the front as growing does after its set-up, to the volume test.
    bool grow_on() { return f_.grow_on(1); }
    /// Lets a rescue's searches look at `share` times the nodes that the passes' searches did.
    void limit_rescue_searches(double share) { f_.search_cost_ = share; }
    /// Pauses with the shell view framed on the node, as a LINKCHECK report does.
    void show_pause(int node, const std::string& message) {
        f_.show_shell_pause(node, message, true);
    }

    /// Splits the front edge nearest the middle of the closing edge a–b; the new node, or 0.
    int split_taco(int a, int e1, int e2, int b) { return f_.split_taco(a, e1, e2, b); }
    void pull_apart() { f_.pull_apart(); }
    /// Shows the shell view framed on the node; it pauses only when forced or under LINKHALT.
    void show_view(int node, const std::string& message, bool force) {
        f_.show_shell_pause(node, message, force);
    }
    /// Merges the working nodes of each target node and parts them again by fan.
    void merge_sheets() { f_.merge_sheets(); }
    /// Gives the cells to a new working node of the node's target, as a pinch-out parts two
    /// sheets; the new node.
    int part_sheet(int node, const lvector& cells) {
        const int twin = f_.clone_node(node);
        for (const int cell : cells) {
            work().find_renode(cell, node, twin);
            work().delete_nodecell(node, cell);
            work().new_nodecell(twin, cell);
        }
        return twin;
    }
    /// The wanted size at a point; the step from `p` along `direction` for a node of `size`.
    double size_at(point3 p) const { return f_.bspace_feature(p); }
    double step_from(point3 p, point3 direction, double size) const {
        return f_.iterate_scale(p, direction, size);
    }
    double largest_size() const { return f_.largest_size_; }
    /// Each bounding node's place and the size that the field gives it, once for each face.
    std::vector<std::pair<point3, double>> bounding() const {
        std::vector<std::pair<point3, double>> nodes;
        for (int k = 1; k <= f_.bounding_nodes_.size(); ++k)
            nodes.emplace_back(f_.target_.POS[f_.bounding_nodes_[k]], f_.bounding_sizes_[k]);
        return nodes;
    }
    const boxarray& border_grid() const { return f_.border_boxes_; }
    /// The nodes that a search for the faces in `within` lists, as link-up searches around a new
    /// face of that reach.
    std::vector<int> listed_near(point3 p, const dbox3& within, double face_reach) {
        const nodefront3::edge_reach reach{face_reach, 1.1, 0, 1};
        f_.collect_near(p, true, &within, &reach);
        return {f_.near_nodes_.begin(), f_.near_nodes_.end()};
    }
    /// Of the nodes that such a search lists, each with the reach of its edges that the crossing
    /// tests take.
    std::vector<std::pair<int, double>> listed_reaches(point3 p, const dbox3& within,
                                                       double face_reach) {
        listed_near(p, within, face_reach);
        f_.measure_near();
        std::vector<std::pair<int, double>> reaches;
        for (int k = 1; k <= f_.near_nodes_.size(); ++k)
            reaches.emplace_back(f_.near_nodes_[k], f_.near_spots_[k - 1].reach);
        return reaches;
    }
    const lvector& ring(int node) const { return f_.ring_[node]; }
    /// A search's bounds: the widening per edge at a node, and which share of it counts.
    struct search_reach {
        double fixed = 0, per_edge = 0, share = 1;
    };
    struct search_result {
        std::vector<int> listed;
        int looked_at = 0;  ///< the nodes that the search tested
        bool operator==(const search_result&) const = default;
    };
    /// A search as the front makes it; with `graded` false it walks every node filed in the
    /// cubes that it goes through. A cube filing fewer nodes than `by_node`, if given, has its
    /// nodes judged one by one.
    search_result search(point3 p, bool fresh, const dbox3* within,
                         const std::optional<search_reach>& reach, bool graded,
                         std::optional<std::size_t> by_node = std::nullopt) {
        std::optional<nodefront3::edge_reach> bounds;
        if (reach)
            bounds = nodefront3::edge_reach{reach->fixed, reach->per_edge, 0, 0, reach->share};
        f_.graded_search_ = graded;
        const std::size_t usual = std::exchange(f_.few_nodes_, by_node.value_or(f_.few_nodes_));
        f_.collect_near(p, fresh, within, bounds ? &*bounds : nullptr);
        f_.graded_search_ = true;
        f_.few_nodes_ = usual;
        return {{f_.near_nodes_.begin(), f_.near_nodes_.end()}, f_.examined_};
    }
    /// Moves a working node and files it where it now is.
    void move_node(int node, point3 x) {
        f_.work_->POS[node] = x;
        f_.refile(node);
    }
    void raise_reach(int node, double length) { f_.raise_reach(node, length); }
    /// The working nodes on the front that stand for the target node.
    lvector sheets_of(int target) {
        lvector nodes;
        for (int node = 1; node <= work().node_count(); ++node)
            if (f_.on_front(node) && f_.parent_[node] == target) nodes.push(node);
        return nodes;
    }

private:
    pdedat& run_;
    nodefront3& f_;
    pad_line cells_{run_.pad(), "Total Cells ", 0};
};

/// A run for the sizes, a target, and a front whose faces get ids from 7 on in loading order.
struct front_fixture {
    /// A unit box, meshed coarsely: the run's sizes and settings.
    static constexpr const char* script =
        "coordinates cartesian3 select ngrid=2 order=1\nvariables u equations u: div(grad(u)) = 0\n"
        "extrusion z = 0, 1\nboundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to "
        "close\nend\n";

    script_run job{script};
    pdedat& run = job.run_until(run_state::analyze);
    compmesh target{&run, basis_id::tet4, true, false};
    std::unique_ptr<nodefront3> front;
    std::vector<std::unique_ptr<compmesh>> faces;

    /// With `shape`, the front takes its largest size from there; else it has none.
    explicit front_fixture(::domain* shape = nullptr) {
        target.coord_dimension = 3;
        front = std::make_unique<nodefront3>(run, target, shape);
    }
    void load(std::unique_ptr<compmesh> face, bool reverse) {
        front->activate_face(*face, 0, static_cast<int>(faces.size()) + 7, reverse);
        faces.push_back(std::move(face));
    }
    /// Loads the surface of the unit box, n × n squares a side on face nodes of size `size`, as the
    /// front's only face, and splits the front as growing does before its passes.
    void load_unit_box(int n, double size) {
        load(box_surface(run, {0, 0, 0}, {1, 1, 1}, n, size), false);
        front->bifurcate(false);
    }
};

/// A front over the surface of the unit box, 2 × 2 squares a side on face nodes of size 0.5, as
/// it stands before growing splits it, with a probe prepared on it.
struct probed_unit_box : front_fixture {
    front_probe probe{run, *front};
    probed_unit_box() {
        load(box_surface(run, {0, 0, 0}, {1, 1, 1}, 2, 0.5), false);
        probe.prepare();
    }
};
