// Looking at the front: its picture during a pause, and the LINKCHECK test.
#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/text/bstring.h"
#include "domain/kits/bounds.h"
#include "graphics/core3d.h"
#include "graphics/dialog.h"
#include "graphics/drawframe.h"
#include "graphics/grafcore.h"
#include "graphics/palette.h"
#include "mesh/core/coremesh2.h"
#include "mesh/generate/nodefront3.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"

namespace {

const nodefront3* front_on_show = nullptr;
/// The nodes that `show_shell_nodes` marks, and whether it joins the middle two.
std::array<int, 4> shell_marks{};
bool shell_marks_edge = false;

/// How far outside a cell, in its barycentric coordinates, a front node still counts as inside.
///
/// Measured against the cell's face planes, the inside test gives six times the cell's volume times
/// minus its smallest barycentric coordinate; divided by that volume and multiplied by the cell's
/// mean edge h, it becomes a length that scales with the cell, and its bound of a thousandth of h
/// is this margin. Neither the unscaled measure (a volume) nor the plain distance from the planes
/// will do: planes moved out by a fixed length meet far beyond a flat cell, and would report nodes
/// well clear of it.
constexpr double inside_margin = 0.001;

}  // namespace

std::unique_ptr<compmesh> nodefront3::shell_mesh() const {
    auto mesh = std::make_unique<compmesh>(&run_, basis_id::tri3, false, false);
    mesh->domain = domain_;
    mesh->coord_dimension = 3;
    if (!loaded_) {
        for (int node = 1; node <= work_->node_count(); ++node) mesh->new_node(work_->POS[node]);
        for (int cell = 1; cell <= work_->cell_count(); ++cell)
            if (work_->cell_active(cell))
                mesh->new_cell(
                    {work_->NODIX(cell, 1), work_->NODIX(cell, 2), work_->NODIX(cell, 3)},
                    work_->CELLREG[cell]);
        coremesh2::resolve_nabors2(*mesh);
        return mesh;
    }
    lvector copy_of(target_.node_count());
    const auto copy = [&](int node) {
        return copy_of[node] ? copy_of[node] : copy_of[node] = mesh->new_node(target_.POS[node]);
    };
    for (int f = 1; f <= shell_.size(); ++f)
        if (const auto [a, b, c] = shell_[f].nodes; shell_[f].live)
            mesh->new_cell({copy(a), copy(b), copy(c)}, shell_[f].id);
    coremesh2::resolve_nabors2(*mesh);
    return mesh;
}

void nodefront3::show_shell() const {
    // The front is the working mesh while growing, and the shell once a rescue has loaded it.
    std::vector<triangle> faces;
    if (loaded_) {
        for (int f = 1; f <= shell_.size(); ++f)
            if (shell_[f].live) faces.push_back(shell_[f].nodes);
    } else {
        for (int cell = 1; cell <= work_->cell_count(); ++cell)
            if (work_->cell_active(cell))
                faces.push_back(
                    {work_->NODIX(cell, 1), work_->NODIX(cell, 2), work_->NODIX(cell, 3)});
    }
    const auto position = [&](int node) { return loaded_ ? target_.POS[node] : work_->POS[node]; };
    const auto size = [&](int node) { return target_.SCALE[loaded_ ? node : parent_[node]]; };
    const auto on_front = [&](int node) {
        if (node <= 0) return false;
        if (loaded_) return !shell_.faces_at(node).empty();
        return node <= work_->node_count() && work_->node_active(node) &&
               !work_->nodecells[node].empty();
    };
    // A marked node may have left the front, as the corners of a taco that closed a cavity do.
    const auto exists = [&](int node) {
        return node > 0 && node <= (loaded_ ? target_.node_count() : work_->node_count());
    };
    const bool marked = exists(marked_node_);
    const bool any_mark = marked || std::ranges::any_of(shell_marks, exists);
    boundsrec view_box;
    const auto widen_around = [&](int node) {
        const point3 p = position(node);
        view_box.box.merge(dbox3{p, p}.widened(size(node)));
    };
    if (marked) {
        widen_around(marked_node_);
    } else if (any_mark) {
        for (const int node : shell_marks)
            if (exists(node)) widen_around(node);
    } else {
        for (const triangle& face : faces)
            for (const int node : face) view_box.box.extend(position(node));
    }
    drawframe frame = doplot::status_frame(run_);
    grafcore::clear_frame(frame);
    const dbox3 box = view_box.box;
    if (box.min.x > box.max.x) return;
    const dbox3 labelled{box.min - box.size(), box.max + box.size()};

    adjust_bounds(view_box);
    view3d& view = run_.plots->mesh_view;
    core3d::get_eyepoint(view, view_box, true);
    core3d::plotmap3(frame, view_box, view, log_axis::none, true, true);
    grafcore::scaledrawing(frame, frame.frame_box, true);
    core3d::backing_box(frame, box.xy(), box.min.z, box.max.z, "X", "Y", "Z");
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::setcolor(frame, any_mark ? palette::gray50 : palette::blue);
    std::set<std::pair<int, int>> drawn;
    for (const triangle& face : faces)
        for (int k = 0; k < 3; ++k)
            if (drawn.insert(std::minmax(face[k], face[(k + 1) % 3])).second)
                grafcore::drawline3(frame, position(face[k]), position(face[(k + 1) % 3]));

    grafcore::setcolor(frame, palette::red);
    const auto line = [&](int from, int to) {
        if (exists(from) && exists(to)) grafcore::drawline3(frame, position(from), position(to));
    };
    if (marked) {
        const point3 p = position(marked_node_);
        grafcore::printtext3(frame, p, strformat("%d", marked_node_));
        lvector ring;
        for (const triangle& face : faces)
            if (std::ranges::count(face, marked_node_))
                for (const int node : face)
                    if (node != marked_node_) ring.push_unique(node);
        for (const int node : ring) {
            line(marked_node_, node);
            grafcore::printtext3(frame, position(node), strformat("%d", node));
        }
        if (step_flag_) {
            const point3 target =
                !loaded_ && marked_node_ <= target_point_.size() ? target_point_[marked_node_] : p;
            if (is_finite(target) && target != p) {
                grafcore::setcolor(frame, palette::green);
                grafcore::drawline3(frame, p, target);
                grafcore::setcolor(frame, palette::red);
            }
        }
    }
    const auto [m1, m2, m3, m4] = shell_marks;
    for (const int middle : {m2, m3})
        if (on_front(middle)) {
            line(m1, middle);
            line(m4, middle);
        }
    if (shell_marks_edge) line(m2, m3);
    line(m1, m4);

    grafcore::setcolor(frame, palette::black);
    std::set<int> labels;
    for (const triangle& face : faces)
        for (const int node : face)
            if (labels.insert(node).second && labelled.contains(position(node)))
                grafcore::printtext3(frame, position(node), strformat("%d", node));
    grafcore::redraw(frame);
}

bool nodefront3::redraw_shell() {
    if (front_on_show) front_on_show->show_shell();
    return front_on_show != nullptr;
}

void nodefront3::show_shell_pause(int node, const std::string& message, bool force) {
    const scoped_value mark{marked_node_, node};
    const scoped_value<const nodefront3*> shown{front_on_show, this};
    show_shell();
    if (force || process_debug.linkhalt) pause_box(message);
}

void nodefront3::show_shell_message(const std::string& message, bool force) {
    const scoped_value<const nodefront3*> shown{front_on_show, this};
    show_shell();
    if (force) pause_box(message);
}

void nodefront3::show_shell_nodes(std::array<int, 4> marks, const std::string& message,
                                  bool with_edge, bool force) {
    const scoped_value shown_marks{shell_marks, marks};
    const scoped_value shown_edge{shell_marks_edge, with_edge};
    const scoped_value<const nodefront3*> shown{front_on_show, this};
    show_shell();
    if (force || process_debug.linkhalt) pause_box(message);
}

/// Reports each live front node that lies inside a cell of the brick, once.
void nodefront3::link_check(const char* label, int marked) {
    // Front nodes by their own numbers, beside their targets: every one is tested against every
    // cell, as a cell may be wider than any search around it would look.
    lvector suspects;
    if (loaded_) {
        for (int f = 1; f <= shell_.size(); ++f)
            if (shell_[f].live)
                for (const int node : shell_[f].nodes) suspects.push(node);
        std::ranges::sort(suspects);
        suspects.resize(static_cast<int>(std::unique(suspects.begin(), suspects.end()) -
                                         suspects.begin()));
    } else {
        for (int node = 1; node <= work_->node_count(); ++node)
            if (work_->node_active(node)) suspects.push(node);
    }
    for (int cell = first_cell_; cell <= target_.cell_count(); ++cell) {
        if (!target_.cell_active(cell)) continue;
        const auto nodes = target_.NODIX.row(cell);
        std::array<planed, 4> walls;
        dbox3 box = dbox3::empty();
        for (int k = 1; k <= 4; ++k) {
            const auto [a, b, c] = target_.face_vertices(cell, k);
            walls[k - 1] = planed::params(target_.POS[a], target_.POS[b], target_.POS[c]);
            box.extend(target_.cell_point(cell, k));
        }
        // A point whose barycentric coordinates are all above -0.001 lies within 0.003 of the
        // cell's widest extent outside its box; the box only saves tests.
        const point3 size = box.size();
        box = box.widened(0.01 * std::max({size.x, size.y, size.z}));
        for (const int node : suspects) {
            const int target = loaded_ ? node : parent_[node];
            const point3 p = target_.POS[target];
            if (!box.contains(p) || target_.find_node(cell, target) ||
                target_.incell(cell, p) >= inside_margin ||
                !reported_links_.emplace(node, cell).second)
                continue;
            const std::string message =
                strformat("%s ILLEGAL LINK!\nNODE %d(P%d) IS INSIDE CELL %d\n(%d,%d,%d,%d)", label,
                          node, target, cell, nodes[0], nodes[1], nodes[2], nodes[3]);
            debug_print("\n%s\nPLANE DISTANCES=(%g,%g,%g,%g)\n", message.c_str(),
                        walls[0].distance(p), walls[1].distance(p), walls[2].distance(p),
                        walls[3].distance(p));
            for (const int corner : nodes.first(4))
                debug_print(" %5d(%g,%g,%g)", corner, target_.POS[corner].x, target_.POS[corner].y,
                            target_.POS[corner].z);
            debug_print("\n");
            show_shell_pause(marked, message, false);
        }
    }
}
