// The cavities that the front's passes leave open.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/scope_guard.h"
#include "domain/kits/bounds.h"
#include "graphics/dialog.h"
#include "mesh/generate/nodefront3.h"
#include "mesh/generate/symmetric3.h"
#include "solve/pdedat.h"

namespace {

constexpr std::size_t small_cavity = 8;   ///< triangles
constexpr std::size_t largest_star = 80;  ///< a larger cavity goes back to the front
constexpr int rescue_rounds = 24;
/// What the rescue may cost, in front steps, as a multiple of what the brick's passes took. The
/// open faces may grow many times over for a dozen rounds before a rescue closes (a wall far
/// thinner than the cells closes after its open faces grew from 90 to over 10,000), while a
/// round on another front can creep for minutes without closing: the steps, not the rounds
/// or the open faces, tell the one from the other.
constexpr int rescue_cost = 4;
/// So too, where another attempt would mesh the brick otherwise. Against the lifted mesh of a steep
/// lid the rescues that closed took 1 to 1.6% of the passes' steps; those that did not crept on
/// for minutes, their open faces growing from 418 to 3,560, or to over 10,000.
constexpr double brief_rescue_cost = 0.25;
/// So too, where another attempt would mesh the brick otherwise, as a multiple of what the passes'
/// searches looked at. Beside the capped ends of a thin strip, the rescues that closed looked at up
/// to 0.066 times (one, 1.5 times, after 26 s); one that did not looked at 1.2 times in 22 s before
/// a round that looked at 4.8 times more, for two minutes, without closing.
constexpr double brief_search_cost = 0.25;
/// The fewest nodes of the passes' searches by which a rescue's are measured (`search_cost_`):
/// some 0.02 s of a step's searches.
constexpr long long least_rescue_searches = 200'000;
constexpr int widenings_per_round = 4;
/// The height of a star's centre over every face, in that face's size: asked for in the first
/// round, and this factor less in each later one.
constexpr double first_height = 0.05, height_factor = 0.6;
/// The step lengths that the front tries in turn on a cavity that has been dug out.
constexpr std::array step_shares{0.8, 0.6, 0.45, 0.3, 0.7, 0.2, 0.5, 0.1, 0.35, 0.04, 0.15, 0.01};

point3 centroid(const front_shell& shell, const std::vector<int>& cavity) {
    lvector nodes;
    for (const int f : cavity)
        for (const int node : shell[f].nodes) nodes.push_unique(node);
    point3 sum;
    for (const int node : nodes) sum += shell.at(node);
    return sum / nodes.size();
}

double relative_height(const front_shell::face& face, point3 p) {
    return face.plane.distance(p) / std::sqrt(face.plane.A);
}

double lowest_height(const front_shell& shell, const std::vector<int>& cavity, point3 p) {
    double lowest = no_distance;
    for (const int f : cavity) lowest = std::min(lowest, relative_height(shell[f], p));
    return lowest;
}

/// The point whose lowest relative height is greatest. Newton steps minimise the convex sum of
/// exp(−sharpness · height), which tends to that point as the sharpness grows.
point3 best_centre(const front_shell& shell, const std::vector<int>& cavity) {
    point3 p = centroid(shell, cavity), best = p;
    for (double sharpness = 2; sharpness < 1e7; sharpness *= 2)
        for (int iteration = 0; iteration < 3; ++iteration) {
            const double lowest = lowest_height(shell, cavity, p);
            symmetric3 curvature;
            point3 slope;
            for (const int f : cavity) {
                const point3 gradient = shell[f].plane.N / std::sqrt(shell[f].plane.A);
                const double weight = std::exp(sharpness * (lowest - relative_height(shell[f], p)));
                slope += gradient * weight;
                curvature.add(sharpness * (weight + 1e-6), gradient);
            }
            const point3 step = curvature.solve(slope);
            if (!is_finite(step)) return best;
            p += step;
            if (lowest_height(shell, cavity, p) > lowest_height(shell, cavity, best)) best = p;
        }
    return best;
}

bool is_intact(const front_shell& shell, const std::vector<int>& cavity) {
    return std::ranges::all_of(cavity, [&](int f) { return shell[f].live; });
}

}  // namespace

void nodefront3::build_chains(vector1<lvector>& node_sets, vector1<lvector>& cell_sets) {
    node_sets.clear();
    cell_sets.clear();
    lvector node_chain(work_->node_count()), cell_chain(work_->cell_count());
    bool nodes_overlap = false, cells_overlap = false;
    // Whether the item joins this chain; an item of another chain is reported.
    const auto joins = [](lvector& chain_of, int item, int chain, const char* format,
                          bool& overlap) {
        if (chain_of[item] == 0) return (chain_of[item] = chain) != 0;
        if (chain_of[item] != chain) {
            debug_print(format, item, chain_of[item], chain);
            overlap = true;
        }
        return false;
    };
    lvector ring;
    for (int first = 1; first <= work_->node_count(); ++first) {
        if (first % 4096 == 0) dialog::pump_events();
        if (!work_->node_active(first) || node_chain[first]) continue;
        const int chain = node_sets.size() + 1;
        lvector nodes{first}, cells;
        node_chain[first] = chain;
        // The list grows while it is swept, so one sweep reaches the whole piece.
        for (int i = 1; i <= nodes.size(); ++i) {
            work_->near_nodes2(ring, nodes[i]);
            for (const int other : ring)
                if (joins(node_chain, other, chain, "NODE %d IS IN CHAINS %d AND %d\n",
                          nodes_overlap))
                    nodes.push(other);
            for (const int cell : work_->nodecells[nodes[i]])
                if (work_->cell_active(cell) &&
                    joins(cell_chain, cell, chain, "CELL %d IS IN CHAINS %d AND %d\n",
                          cells_overlap))
                    cells.push(cell);
        }
        node_sets.push(nodes);
        cell_sets.push(cells);
    }
    if (nodes_overlap) pause_box("NODESET OVERLAP!");
    if (cells_overlap) pause_box("CELLSET OVERLAP!");
}

/// A closed cavity of a few front cells is filled by the cells from a point inside it to each of
/// them, if that point stands well above all of them.
void nodefront3::fill_small_cavities() {
    vector1<lvector> node_sets, cell_sets;
    build_chains(node_sets, cell_sets);
    for (int chain = 1; chain <= cell_sets.size(); ++chain) {
        const lvector& cells = cell_sets[chain];
        const lvector& nodes = node_sets[chain];
        if (cells.empty() || cells.size() > static_cast<int>(small_cavity)) continue;
        point3 centre;
        double size = 0;
        for (const int node : nodes) {
            centre += at(node) / nodes.size();
            size += target_.SCALE[parent_[node]] / nodes.size();
        }
        if (!is_star_centre(cells, centre)) continue;
        enclosed_.clear();
        for (const int cell : cells) enclosed_.push_back(cell_over(cell, centre));
        if (swallows_front(enclosed_)) continue;
        const int middle = target_.new_node(centre, region_);
        target_.SCALE[middle] = size;
        for (const int cell : cells) {
            const int made =
                target_.new_cell3(parent_[work_->NODIX(cell, 1)], parent_[work_->NODIX(cell, 2)],
                                  parent_[work_->NODIX(cell, 3)], middle, region_);
            target_.BDID(made, 4) = static_cast<std::uint16_t>(work_->CELLREG[cell]);
            for (int k = 1; k <= 3; ++k) work_->delete_nodecell(work_->NODIX(cell, k), cell);
            work_->delete_cell(cell);
        }
        for (const int node : nodes)
            if (work_->nodecells[node].empty()) work_->delete_node(node);
    }
}

/// Whether every cell of a cavity sees the point well, and no edge of the cavity is held twice in
/// one direction (where the cavity touches itself, the point would get two cells on one face).
bool nodefront3::is_star_centre(const lvector& cells, point3 centre) const {
    std::set<std::pair<int, int>> edges;
    for (const int cell : cells) {
        if (!(patches_[cell].distance(centre) / std::sqrt(patches_[cell].A) >= first_height))
            return false;
        for (int k = 1; k <= 3; ++k)
            if (!edges
                     .emplace(parent_[work_->NODIX(cell, k)],
                              parent_[work_->NODIX(cell, k % 3 + 1)])
                     .second)
                return false;
    }
    return true;
}

/// Joins every face of the cavity to a new node at `centre`, if that stands well above all of them.
bool nodefront3::fill_star(const std::vector<int>& cavity, point3 centre, double least_height) {
    if (!(lowest_height(shell_, cavity, centre) >= least_height)) return false;
    // Where a cavity touches itself along an edge, that edge would get two faces to the centre.
    std::set<std::pair<int, int>> edges;
    for (const int f : cavity)
        for (int k = 0; k < 3; ++k)
            if (!edges.emplace(shell_[f].node(k), shell_[f].node(k + 1)).second) return false;
    enclosed_.clear();
    for (const int f : cavity) {
        const auto [a, b, c] = shell_[f].nodes;
        enclosed_.push_back({{shell_.at(a), shell_.at(b), shell_.at(c), centre}, {a, b, c, 0}});
    }
    if (swallows_front(enclosed_)) return false;
    const int node = new_inner_node(centre);
    for (const int f : cavity) {
        const auto [a, b, c] = shell_[f].nodes;
        shell_.add_cell({a, b, c, node}, region_);
    }
    return true;
}

/// The cell of this brick that a front triangle belongs to; 0 for one of the brick's own faces.
int nodefront3::cell_behind(int face) const {
    const auto [a, b, c] = shell_[face].nodes;
    return shell_[face].id ? 0 : target_.common_cell3(a, b, c);
}

/// Takes back the cells whose faces `centre` cannot see well; false when there are none.
bool nodefront3::widen(const std::vector<int>& cavity, point3 centre, double least_height) {
    lvector cells;
    for (const int f : cavity)
        if (!(relative_height(shell_[f], centre) >= least_height))
            cells.push_unique(cell_behind(f));
    for (const int cell : cells) shell_.remove_cell(cell);
    return !cells.empty();
}

void nodefront3::dig_around(const std::vector<int>& cavity) {
    std::set<int> cells;
    for (const int f : cavity)
        for (const int node : shell_[f].nodes)
            for (const int cell : target_.nodecells[node])
                if (cell >= first_cell_) cells.insert(cell);
    for (const int cell : cells) shell_.remove_cell(cell);
}

/// A cavity is widened until one point sees all of it. Failing that, the cells around it are taken
/// back and the front has another try, with another step length. Cells are taken back on the
/// shell, which knows the target's faces; the front grows again on a working mesh made from it.
///
/// A brief rescue (`rescue_briefly`, `search_briefly`) says where it stopped for its budget with
/// its front still open (one that ends within its budget ends as a longer one would have).
void nodefront3::rescue() {
    double least_height = first_height;
    const double cost = rescue_briefly_ ? brief_rescue_cost : rescue_cost;
    const long long budget =
        static_cast<long long>(steps_) + static_cast<long long>(cost * (steps_ - steps_began_));
    last_step_ = static_cast<int>(std::min<long long>(budget, std::numeric_limits<int>::max()));
    // A small brick's passes look at too few nodes to measure its rescue by: the rescues that
    // closed on bricks of a few thousand steps looked at up to 3.4 times as many.
    const long long searched = std::max(searched_ - searched_began_, least_rescue_searches);
    const double search_cost = search_briefly_ ? brief_search_cost : search_cost_;
    last_search_ = searched_ + static_cast<long long>(search_cost * static_cast<double>(searched));
    const auto lift_limit = scope_exit([&] {
        if ((rescue_briefly_ || search_briefly_) && !within_budget() && shell_.live_count() > 0)
            rescue_cut_short_ = true;
        last_step_ = std::numeric_limits<int>::max();
        last_search_ = std::numeric_limits<long long>::max();
    });
    for (int round = 0; round < rescue_rounds && shell_.live_count() > 0 && !stop_requested();
         ++round) {
        if (run_.debug.grid3) debug_print("RESCUE %d FACES=%d\n", round, shell_.live_count());
        // Digging out and growing again can open more than it closes, and cost more each round.
        if (!within_budget()) return;
        for (int widening = 0; widening <= widenings_per_round; ++widening)
            for (const std::vector<int>& cavity : shell_.build_chains()) {
                if (cavity.size() > largest_star || !is_intact(shell_, cavity)) continue;
                const point3 centre = best_centre(shell_, cavity);
                if (!fill_star(cavity, centre, least_height) && widening < widenings_per_round)
                    widen(cavity, centre, least_height);
                breathe();
            }
        if (round + 1 == rescue_rounds) return;
        for (const std::vector<int>& cavity : shell_.build_chains()) dig_around(cavity);
        shell_.refresh();
        unload_shell();
        step_share_ = step_shares[round % step_shares.size()];
        parameter_ = run_.settings.excluderange;
        for (const double limit : {1.0, 0.5, 0.25}) {
            blocking_limit_ = limit;
            linkup();
            parameter_ *= 0.6;
        }
        for (int cell = 1; cell <= work_->cell_count(); ++cell) face_data(cell);
        fill_small_cavities();
        load_shell();
        least_height *= height_factor;
    }
}
