#include "mesh/generate/nodefront3.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ranges>
#include <string>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "domain/plane/domain.h"
#include "graphics/displaypad.h"
#include "mesh/core/coremesh3.h"
#include "mesh/core/numbering.h"
#include "mesh/generate/cleanup3.h"
#include "mesh/generate/relaxer.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"

namespace {

constexpr int most_step_iterations = 200;
constexpr double parameter_decrement = 0.1, least_parameter = 0.11;
/// In a solid that holds thin strips with free ends, a front that the passes leave open has up to
/// this many more, at this parameter, each halving the blocking limit again. Beside the free ends
/// of two FEATURE lines 2e-4 apart under a layer 1 high at NGRID 3, nodes that the last pass
/// refused could advance past a face at the next halving: their four passes left 46 faces open,
/// which the rescue grew to 28,000 for minutes; three more leave 28, which it closes. Beside
/// strips whose outlines close round their ends the passes are as ever: three more there left a
/// neck between two circles open that four had left for the rescue to close.
constexpr int needle_passes = 3;
constexpr double needle_pass_parameter = 0.1;
/// What brief passes may look at, in front nodes for each face of the front they start from
/// (`pass_briefly`). The passes at the first cap of a thin strip's ends that closed looked at up to
/// 9,500 for each face, in every test (two that left their fronts open for the second cap, 10,700
/// and 11,100); beside strips 2e-5 to 3e-5 wide under layers 0.7 to 1 high they looked at 28,000
/// to 60,000 for one to three minutes, and none closed (two left 1,700 and 2,000 faces open).
/// A front that they leave so is not rescued: a rescue is measured by the passes before it, and
/// closes the few faces that they leave, not a brick half filled.
constexpr double brief_pass_cost = 20000;
/// A link-up cycle of the passes stalls where its closures and advances number under this share of
/// the front's active nodes, the front still holding more than `stalled_open_share` of the faces
/// that the passes started from (`end_stalled_passes`). At the lower cap of thin strips' ends, the
/// fronts that closed first stalled with 13 to 25% of their faces open (10,656 of 41,988 beside a
/// strip 2e-5 wide under a layer 0.7 high), and their later passes closed all but a hundred; three
/// of five that stayed open stalled with 32 to 37% (the other two with 25 to 26%, and their rescue
/// is left to refuse them), and one of them then crept on for thirty cycles of a few dozen
/// closures each, and four minutes of passes more, to leave 8,150 faces for a rescue that could
/// not close them.
constexpr double stalled_cycle_share = 0.01, stalled_open_share = 0.3;
constexpr double relax_tolerance = 0.01;
constexpr int cleaning_passes = 10;

}  // namespace

nodefront3::nodefront3(pdedat& run, compmesh& target, ::domain* shape)
    : nodefront{run, target, shape, no_distance},
      work_{std::make_unique<compmesh>(&run, basis_id::tri3, false, false)},
      shell_{target},
      first_cell_{target.cell_count() + 1} {
    work_->domain = shape;
    work_->coord_dimension = 3;
}

nodefront3::~nodefront3() = default;

/// A node that several faces list counts once for each, with the size that face gave it, so the
/// smallest of them sets the field there. One envelope serves as well as repeated sweeps: no node
/// can lower another's size twice. The lowered sizes go back into the field, as the cubes of the
/// border grid choose their nodes by them.
void nodefront3::build_scales() {
    std::vector<size_field::source> sources;
    for (int k = 1; k <= bounding_nodes_.size(); ++k)
        sources.push_back({target_.POS[bounding_nodes_[k]], bounding_sizes_[k]});
    sizes_ = size_field{std::move(sources), run_.settings.grow3};
    for (int k = 1; k <= bounding_nodes_.size(); ++k) {
        bounding_sizes_[k] = bspace_feature(target_.POS[bounding_nodes_[k]]);
        sizes_.lower(k - 1, bounding_sizes_[k]);
    }
    for (int node = 1; node <= work_->node_count(); ++node)
        if (on_front(node)) target_.SCALE[parent_[node]] = bspace_feature(at(node));
}

/// Both grids span the live front with cubes of its largest size; an empty front has neither.
void nodefront3::build_boxes() {
    const auto start = timeutil::cpu_msec();
    dbox3 bounds = dbox3::empty();
    double largest = 0;
    for (int node = 1; node <= work_->node_count(); ++node)
        if (on_front(node)) {
            bounds.extend(at(node));
            largest = std::max(largest, target_.SCALE[parent_[node]]);
        }
    border_boxes_.release();
    if (largest > 0) border_boxes_.create(bounds, largest, 0);
    if (run_.debug.grid3) {
        debug_print(" %d BORDERNODES\n", bounding_nodes_.size());
        debug_print("BORDERBOX TIME = %d MS\n", timeutil::cpu_msec(start));
    }
    build_front_boxes();
}

/// A bounding node counts in the cube that holds it, and in those at whose centre it lowers the
/// size.
double nodefront3::bspace_feature(point3 p) const {
    if (border_boxes_.empty()) return sizes_.at(p, largest_size_);
    const point3 centre = border_boxes_.centre(border_boxes_.box_index(p));
    const dbox3 cube = dbox3{centre, centre}.widened(border_boxes_.delta() / 2);
    const double grow = run_.settings.grow3;
    return sizes_.at(p, largest_size_, [&](const size_field::source& node) {
        return distance(centre, node.point) * grow + node.size < largest_size_ ||
               cube.contains(node.point);
    });
}

/// The length of a step: the geometric mean of the sizes at its two ends.
double nodefront3::iterate_scale(point3 p, point3 direction, double size) const {
    double far_size = size;
    for (int i = 0; i < most_step_iterations; ++i) {
        const double step = std::sqrt(far_size * size);
        const double before =
            std::exchange(far_size, (bspace_feature(p + direction * step) + far_size) / 2);
        if (std::abs(far_size - before) <= 0.1 * step) break;
    }
    return std::sqrt(size * far_size);
}

int nodefront3::new_inner_node(point3 p) {
    const int node = target_.new_node(p, region_);
    target_.SCALE[node] = bspace_feature(p);
    return node;
}

void nodefront3::breathe() {
    if (steps_++ % tick_interval != 0) return;
    cells_line_->update_num(target_.cell_count());
    run_.cpu_tick();
}

bool nodefront3::growfront3(int brick, int layer, const pad_line& cells) {
    const trace_scope trace{"nodefront3::growfront3"};
    // The shell views look from where the script asked, whatever the user turned the mesh to.
    if (run_.plots) run_.plots->mesh_view = run_.plots->default_view;
    region_ = brick;
    cells_line_ = &cells;
    blocking_limit_ = 1;
    left_open_ = false;
    refusal_.clear();
    unfilled_at_.reset();
    stalled_ = false;
    steps_began_ = steps_;
    searched_began_ = searched_;
    build_scales();
    build_boxes();
    inside_ = volume_inside(*work_);
    const bool empty = std::ranges::none_of(std::views::iota(1, work_->node_count() + 1),
                                            [&](int node) { return on_front(node); });
    if (empty) return !stop_requested();
    parameter_ = run_.settings.excluderange;
    if (run_.settings.sheetlinks) sheet_links();
    first_faces_ = 0;
    for (int cell = 1; cell <= work_->cell_count(); ++cell)
        first_faces_ += work_->cell_active(cell);
    return grow_on(layer);
}

bool nodefront3::grow_on(int layer) {
    if (pass_briefly_)
        last_search_ = searched_ + static_cast<long long>(brief_pass_cost * first_faces_);
    {
        const scoped_value passing{passing_, true};
        run_passes();
    }
    const bool passes_spent = (searched_ >= last_search_ || stalled_) && front_is_open();
    last_search_ = std::numeric_limits<long long>::max();
    if (passes_spent) rescue_cut_short_ = true;
    if (stop_requested()) return false;
    for (int cell = 1; cell <= work_->cell_count(); ++cell) face_data(cell);
    fill_small_cavities();
    if (front_is_open() && !passes_spent) {
        load_shell();
        rescue();
    }
    front_boxes_.release();
    target_.compress_cells();
    run_.cpu_tick();
    // A front that vanished over cells that overlap, or that left a hole, fails as an open one;
    // one that passes left open unrescued is open still.
    const bool closed = loaded_ ? shell_.live_count() == 0 : !front_is_open();
    if (closed && fills(target_, first_cell_, inside_)) return !stop_requested();
    if (closed) {
        debug_print("CELLS OF REGION %d DO NOT FILL ITS SHELL\n", region_);
        unfilled_at_ = unfilled_place(target_, first_cell_);
    }
    left_open_ = true;
    // A front stopped for its searches stands wherever it had come to: the place where an earlier
    // mesh's front stayed open is told instead; so too where that mesh is the one to mend.
    const std::optional<open_front> told =
        stopped_at_search_limit() ? told_if_limited_ : told_if_open_;
    if (told) layer = told->layer;
    std::string message = strformat(
        "Mesh Construction Has Failed\nin Layer %d Region %d!\n"
        "(this will leave holes in the mesh)",
        layer, told ? told->region : domain_ ? domain_->regionlist[region_].base : region_);
    if (const std::optional<point3> p = told ? told->place : open_place()) {
        const ::domain* plan = run_.domain && layer >= 1 && layer <= run_.domain->layers.size()
                                   ? &run_.domain->layers[layer]
                                   : nullptr;
        if (!told && unfilled_at_)
            message += strformat("\nThe front has closed, but the cells near (%g, %g, %g)\n"
                                 "overlap or leave a hole: %s",
                                 p->x, p->y, p->z,
                                 thin_strips_ ? "the domain holds a strip far thinner than the "
                                                "cells; a wider strip, a lower layer or a larger "
                                                "NGRID may mend it."
                                              : "a larger NGRID, or a MESH_SPACING there, may give "
                                                "cells small enough to mend it.");
        else if (target_.node_count() >= run_.settings.nodelimit)
            message += strformat("\nThe front is still open near (%g, %g, %g):\nthe mesh has "
                                 "reached NODELIMIT, which a larger one lifts.",
                                 p->x, p->y, p->z);
        else if (thin_strips_ && !(plan && plan->thin_lens_near(p->xy())))
            message += strformat("\nThe front is still open near (%g, %g, %g):\nthe domain holds "
                                 "a strip far thinner than the cells; a wider strip, a lower "
                                 "layer or a larger NGRID may let it close.",
                                 p->x, p->y, p->z);
        else
            message += open_place_advice(*p, plan);
    }
    refusal_ = message;
    show_shell_message(message, !rehearsing());
    return !stop_requested();
}

std::optional<point3> nodefront3::open_place() const {
    if (unfilled_at_) return unfilled_at_;
    if (loaded_) {
        for (int f = 1; f <= shell_.size(); ++f)
            if (shell_[f].live) return shell_.at(shell_[f].nodes[0]);
        return std::nullopt;
    }
    for (int cell = 1; cell <= work_->cell_count(); ++cell)
        if (work_->cell_active(cell)) return at(work_->NODIX(cell, 1));
    return std::nullopt;
}

/// Each pass asks for less room around new edges and nodes than the one before.
void nodefront3::run_passes() {
    parameter_ = run_.settings.excluderange;
    blocking_limit_ = 1;
    // False once the front has closed, its searches are spent or the run was stopped.
    const auto pass = [&] {
        linkup();
        if (!stalled_ && !stop_requested() && chopup() > 0) linkup();
        // Brief passes that have spent their searches, and stalled ones, leave the front as it
        // stands, and so do passes that have spent the whole growth's: past that bound no link-up
        // closes a face, and the repairs between them, each searching the front, only cost.
        // Beside a thin T's stem, an outer region's passes so looked at 3.3 billion nodes on a
        // bound of one billion.
        if (!front_is_open() || stop_requested() || searched_ >= last_search_ || stalled_ ||
            past_search_limit())
            return false;
        const auto start = timeutil::cpu_msec();
        merge_sheets();
        pull_apart();
        if (past_search_limit()) return false;
        stretch();
        if (past_search_limit()) return false;
        pull_apart();
        if (run_.debug.grid3)
            debug_print("PULL_APART/STRETCH TIME = %d MS\n", timeutil::cpu_msec(start));
        linkup();
        parameter_ -= parameter_decrement;
        blocking_limit_ /= 2;
        return true;
    };
    do {
        if (!pass()) return;
    } while (parameter_ > least_parameter && front_is_open());
    if (!free_ends_) return;
    for (int more = 0; more < needle_passes && front_is_open(); ++more) {
        parameter_ = std::max(parameter_, needle_pass_parameter);
        if (!pass()) return;
    }
}

bool nodefront3::front_is_open() const {
    for (int cell = 1; cell <= work_->cell_count(); ++cell)
        if (work_->cell_active(cell)) return true;
    return false;
}

int nodefront3::open_faces() const {
    int faces = 0;
    for (int cell = 1; cell <= work_->cell_count(); ++cell) faces += work_->cell_active(cell);
    return faces;
}

bool nodefront3::stalls(int successes) const {
    return end_stalled_ && passing_ && successes < stalled_cycle_share * active_nodes_ &&
           open_faces() > stalled_open_share * first_faces_;
}

void nodefront3::relax_remade(const compmesh3::cleaner& repair) {
    if (run_.settings.relax3 != 3) return;
    // A late pass repairs a few cells of a large brick: their corners are all that is swept.
    relaxer::relax3(target_, relax_tolerance, repair.remade_inner_nodes());
}

int nodefront3::relax_hooks3() {
    const trace_scope trace{"mesh3::relax_hooks3"};
    const auto start = timeutil::cpu_msec();
    const pad_line progress{run_.pad(), "Cleaning Mesh"};
    int total = 0;
    compmesh3::leg_memory judged;
    // A node's size follows from its place alone: only the nodes that have moved, or been made,
    // since the last pass are sized again.
    dpoint3vector sized_at;
    tfvector sized;
    try {
        compmesh3::do_relax3(target_, relax_tolerance, run_.settings.relax3, region_);
        for (int pass = 0, repairs = 1; pass < cleaning_passes && repairs > 0; ++pass) {
            sized.resize(target_.node_count());
            for (int node = 1; node <= target_.node_count(); ++node) {
                const bool inner = target_.node_active(node) && target_.node_interior(node) &&
                                   target_.KINDEX[node] == region_;
                if (inner && !(sized[node] && node <= sized_at.size() &&
                               target_.POS[node] == sized_at[node]))
                    target_.SCALE[node] = bspace_feature(target_.POS[node]);
                sized[node] = inner;
            }
            sized_at = target_.POS;
            compmesh3::cleaner repair{target_, region_, &judged};
            // The region has been relaxed as a whole; a repair changes the cells of the corners
            // of the cells it makes and of no other node, so only those nodes are moved again:
            // after the flat cells' repairs, before the legs are judged, and after the legs'
            // repairs.
            const int flat = repair.scan_flat_cells();
            if (flat > 0) relax_remade(repair);
            const int legs = repair.scan_legs3(1.4 - 0.025 * pass);
            if (legs > 0) relax_remade(repair);
            if (stop_requested()) return 0;
            run_.cpu_tick();
            repairs = flat + legs;
            total += repairs;
        }
    } catch (const rt_exception&) {
        // The user has been told; the brick keeps the cells that the repairs so far have made.
        return 0;
    }
    // The nodes keep their numbers: the faces of later bricks name them.
    if (total > 0) target_.compress_cells();
    if (run_.debug.grid3) debug_print("RELAX_HOOKS3 TIME = %d MS\n", timeutil::cpu_msec(start));
    return total;
}
