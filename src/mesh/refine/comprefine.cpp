// The refinement driver, and the computational mesh's bookkeeping for splits of every dimension.
#include "mesh/refine/comprefine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "baselib/numeric/vecops.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "mesh/core/basisfun.h"
#include "mesh/generate/curved_cells.h"
#include "mesh/refine/corerefine.h"
#include "solve/pdedat.h"

namespace comprefine {

namespace {

/// Measures are clamped to a little more than two splits can remove.
constexpr double clamp_factor = 1.01 / (split_factor * split_factor);
constexpr double merge_level_growth = 1.5;  ///< from pass to pass
constexpr int cells_per_tick = 256;

/// The cells in ascending order of the measure that they had at the start of a pass.
struct ranking {
    explicit ranking(const dvector& measures)
        : measure{measures}, cells{vecops::sortix(measures)} {}
    double value(int rank) const { return measure[cells[rank]]; }

    dvector measure;
    lvector cells;
};

struct split_outcome {
    int splits = 0;
    double last_value = 0;  ///< the measure at which the pass stopped
};

int merge_cell(compmesh& mesh, int cell, double level) {
    switch (mesh.dimension) {
    case 1: return comprefine1::mergecell1(mesh, cell, level);
    case 2: return comprefine2::mergecell2(mesh, cell, level);
    default: return comprefine3::mergecell3(mesh, cell, level);
    }
}

bool split_cell(compmesh& mesh, int cell) {
    if (mesh.dimension < 3) return corerefine::subdivide(mesh, cell) > 0;
    return comprefine3::subdivide3(mesh, cell) > 0;
}

void tick(const compmesh& mesh, int rank) {
    if (rank % cells_per_tick == 0 && mesh.problem) mesh.problem->cpu_tick();
}

int merge_quiet_cells(compmesh& mesh, const ranking& order, double level) {
    int merges = 0;
    for (int rank = 1; rank <= order.cells.size() && order.value(rank) <= level; ++rank) {
        const int cell = order.cells[rank];
        if (!mesh.cell_is(cell, cell_flag::just_merged) && mesh.MEASURE[cell] < level)
            merges += merge_cell(mesh, cell, level);
    }
    return merges;
}

split_outcome split_worst_cells(compmesh& mesh, const ranking& order, double level,
                                int node_limit) {
    split_outcome outcome;
    for (int rank = order.cells.size(); rank >= 1; --rank) {
        outcome.last_value = order.value(rank);
        if (outcome.last_value < level || mesh.node_count() - mesh.dead_nodes > node_limit) break;
        const int cell = order.cells[rank];
        if (mesh.cell_active(cell) && !mesh.cell_is(cell, cell_flag::just_merged) &&
            mesh.MEASURE[cell] > level)
            outcome.splits += split_cell(mesh, cell);
        tick(mesh, rank);
    }
    return outcome;
}

/// Of a region's measure: a change by the unfolding after the splits larger than this is logged.
constexpr double reported_unfolding_share = 1e-3;

/// Splits keep the shape of curved cells, but a half can still be folded where its parent was
/// inside. Unfolding it moves boundary nodes off their faces, which moves measure between the
/// regions that meet there: the run's log says so when it is much.
void unfold_split_cells(compmesh& mesh) {
    const dvector before = region_measures(mesh);
    const unfolding result = unfold_cells(mesh);
    const dvector after = region_measures(mesh);
    int worst = 0;
    double change = 0;
    for (int region = 1; region <= std::min(before.size(), after.size()); ++region)
        if (before[region] > 0 &&
            std::abs(after[region] - before[region]) > change * before[region]) {
            change = std::abs(after[region] - before[region]) / before[region];
            worst = region;
        }
    if (!(change > reported_unfolding_share) || !mesh.problem || !mesh.domain) return;
    const regionrec& region = mesh.domain->regionlist[worst];
    const point3 p = worst <= result.worst_place.size() ? result.worst_place[worst] : point3{};
    mesh.problem->log_line(strformat(
        "Unfolding Refined Cells Changes the Measure\nof Region %d%s by %.2g%%\nnear (%g,%g,%g)!\n",
        region.base ? region.base : worst,
        region.layer ? strformat(" in Layer %d", region.layer).c_str() : "", 100 * change, p.x,
        p.y, p.z));
}

void compress_if_wasteful(compmesh& mesh) {
    const double share = mesh.problem ? mesh.problem->settings.deadshare : 0;
    if (mesh.dead_cells <= mesh.cell_count() * share &&
        mesh.dead_nodes <= mesh.node_count() * share)
        return;
    mesh.node_compress(mesh.ULIST);
    mesh.compress_cells();
}

/// One removed node's value against the restored cell's interpolant there: the node with weight
/// 1 and the interpolant's nodes with their weights negated.
struct interpolation_term {
    int node;
    double weight;
};
using interpolation_row = std::vector<interpolation_term>;

bool rows_within(const pdedat& run, const std::vector<interpolation_row>& rows, double level) {
    const dvector2& solution = run.state.solution;
    for (int k = 1; k <= run.field_count; ++k) {
        if (run.variables[k].mover_coordinate != 0) continue;
        const double limit = level * run.state.variable_range[k];
        for (const interpolation_row& row : rows) {
            double misfit = 0;
            for (const interpolation_term& term : row) misfit += term.weight * solution[k][term.node];
            if (!(std::abs(misfit) <= limit)) return false;
        }
    }
    return true;
}

/// A node of the halves of a split cell, and where it lies in the cell that a merge restores.
struct placed_node {
    int node;
    local_coords at;
};

/// Where each node of the halves lies in the restored cell, in local coordinates of its vertices
/// in the kept half's order, with `end` in place of `middle`: the halves' own local coordinates
/// mapped through their vertices, `middle` lying half-way between `start` and `end`.
std::vector<placed_node> place_half_nodes(const compmesh& mesh, int middle, int start, int end,
                                          int kept, int absorbed) {
    const basis_info& basis = basis_of(mesh.basis);
    std::array<int, 4> restored{};
    for (int q = 1; q <= basis.vertices; ++q)
        restored[q - 1] = mesh.NODIX(kept, q) == middle ? end : mesh.NODIX(kept, q);
    const auto corner = [&](int vertex) {
        local_coords at;
        for (int q = 1; q <= basis.vertices; ++q) {
            const int own = restored[q - 1];
            if (vertex == middle)
                at[q] = own == start || own == end ? 0.5 : 0;
            else
                at[q] = own == vertex ? 1 : 0;
        }
        return at;
    };
    std::vector<placed_node> placed;
    for (const int half : {kept, absorbed}) {
        std::array<local_coords, 4> corners;
        for (int p = 1; p <= basis.vertices; ++p) corners[p - 1] = corner(mesh.NODIX(half, p));
        for (int i = 1; i <= basis.nodes; ++i) {
            const local_coords& own = basisfun::node_coords(mesh.basis, i);
            local_coords at;
            for (int p = 1; p <= basis.vertices; ++p)
                for (int q = 1; q <= basis.vertices; ++q) at[q] += own[p] * corners[p - 1][q];
            placed.push_back({mesh.NODIX(half, i), at});
        }
    }
    return placed;
}

bool same_place(const local_coords& a, const local_coords& b) {
    constexpr double tolerance = 1e-9;
    for (int q = 1; q <= 4; ++q)
        if (std::abs(a[q] - b[q]) > tolerance) return false;
    return true;
}

}  // namespace

bool halves_keep_values(const compmesh& mesh, int middle, int kept, int absorbed) {
    const pdedat* run = mesh.problem;
    if (!run || !run->time_dependent) return true;
    const basis_info& basis = basis_of(mesh.basis);
    if (basis.dimension != mesh.dimension || basis.order < 1) return true;

    // The cut runs from `start`, the vertex of the kept half that the absorbed one lacks, through
    // `middle` to `end`, the absorbed half's own.
    const auto holds = [&](int cell, int node) {
        for (int p = 1; p <= basis.vertices; ++p)
            if (mesh.NODIX(cell, p) == node) return true;
        return false;
    };
    int start = 0, end = 0;
    for (int p = 1; p <= basis.vertices; ++p) {
        if (!holds(absorbed, mesh.NODIX(kept, p))) start = mesh.NODIX(kept, p);
        if (!holds(kept, mesh.NODIX(absorbed, p))) end = mesh.NODIX(absorbed, p);
    }
    if (start == 0 || end == 0 || !holds(kept, middle) || !holds(absorbed, middle)) return true;

    // The restored cell's nodes are nodes of the halves, at its own nodes' places; every other
    // node of the halves is one that the merge removes.
    const std::vector<placed_node> placed =
        place_half_nodes(mesh, middle, start, end, kept, absorbed);
    std::vector<int> restored(basis.nodes + 1, 0);
    for (int b = 1; b <= basis.nodes; ++b)
        for (const placed_node& candidate : placed)
            if (same_place(candidate.at, basisfun::node_coords(mesh.basis, b)))
                restored[b] = candidate.node;
    if (std::ranges::count(restored, 0) > 1) return true;

    std::vector<interpolation_row> rows;
    std::vector<int> removed;
    dvector values;
    for (const auto& [node, at] : placed) {
        if (std::ranges::find(restored, node) != restored.end() ||
            std::ranges::find(removed, node) != removed.end())
            continue;
        removed.push_back(node);
        basisfun::basis(at, values, mesh.basis);
        interpolation_row& row = rows.emplace_back(interpolation_row{{node, 1}});
        for (int b = 1; b <= basis.nodes; ++b)
            if (values[b] != 0) row.push_back({restored[b], -values[b]});
    }
    return rows_within(*run, rows, run->error_limits.xerrlim);
}

int refine(compmesh& mesh, double split_level, double merge_level, int node_limit,
           bool allow_merge) {
    const trace_scope trace{"comprefine::refine"};
    const scoped_value grid_debug{active_debug.grid,
                                  std::max(active_debug.grid, active_debug.refine)};
    std::optional<pad_line> progress;
    if (mesh.problem && mesh.problem->status_pad)
        progress.emplace(mesh.problem->pad(), "Refining Mesh");

    for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
        mesh.unmark_cell(cell, cell_flag::just_split);
        mesh.unmark_cell(cell, cell_flag::just_merged);
        mesh.MEASURE[cell] = std::min(mesh.MEASURE[cell], clamp_factor * split_level);
    }

    int splits = 0, merges = 0;
    for (;;) {
        const ranking order{mesh.MEASURE};
        if (allow_merge) merges += merge_quiet_cells(mesh, order, merge_level);
        const split_outcome pass = split_worst_cells(mesh, order, split_level, node_limit);
        splits += pass.splits;
        merge_level *= merge_level_growth;
        if (pass.splits == 0 || !(merge_level <= 0.5 * pass.last_value)) break;
    }
    if (merges > 0) compress_if_wasteful(mesh);
    if (splits > 0 && mesh.curvegrid && mesh.domain) unfold_split_cells(mesh);
    return splits + merges;
}

int count_splits(const compmesh& mesh, double level) {
    return corerefine::count_splits(mesh, level, mesh.MEASURE);
}

}  // namespace comprefine

void compmesh::log_split(int cell, int high, int low) {
    if (split_log)
        SPLITNODE.push(cell, {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low)});
}

void compmesh::inherit_split(int cell, int new_cell) {
    XBASIS[new_cell] = XBASIS[cell];
    MEASURE[new_cell] = MEASURE[cell] *= comprefine::split_factor;
    mark_cell(cell, cell_flag::just_split);
    mark_cell(new_cell, cell_flag::just_split);
}

void compmesh::merge_measure(int kept, int absorbed) {
    MEASURE[kept] += MEASURE[absorbed];
    mark_cell(kept, cell_flag::just_merged);
    SPLITNODE.pop(kept);
}
