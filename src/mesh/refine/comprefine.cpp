// The refinement driver, and the computational mesh's bookkeeping for splits of every dimension.
#include "mesh/refine/comprefine.h"

#include <algorithm>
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
#include "mesh/core/numbering.h"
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

/// The node in the middle of a quadratic cell's side or edge between two of its vertices.
int side_node(const compmesh& mesh, int cell, int from, int to) {
    const int vertices = mesh.dimension + 1;
    int i = 0, j = 0;
    for (int p = 1; p <= vertices; ++p) {
        if (mesh.NODIX(cell, p) == from) i = p;
        if (mesh.NODIX(cell, p) == to) j = p;
    }
    if (mesh.dimension == 1) return mesh.NODIX(cell, 3);
    if (mesh.dimension == 2) return mesh.NODIX(cell, 3 + (6 - i - j));
    for (int edge = 1; edge <= 6; ++edge) {
        const position_list& ends = numbering::tet_edge(edge);
        if ((ends[1] == i && ends[2] == j) || (ends[1] == j && ends[2] == i))
            return mesh.NODIX(cell, 4 + edge);
    }
    return 0;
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

}  // namespace

bool halves_keep_values(const compmesh& mesh, int middle, int kept, int absorbed) {
    const pdedat* run = mesh.problem;
    const bool linear = mesh.basis == basis_id::lin2 || mesh.basis == basis_id::tri3 ||
                        mesh.basis == basis_id::tet4;
    const bool quadratic = mesh.basis == basis_id::lin3 || mesh.basis == basis_id::tri6 ||
                           mesh.basis == basis_id::tet10;
    if (!run || !run->time_dependent || !(linear || quadratic)) return true;
    const double level = run->error_limits.xerrlim;

    // The cut runs from `start` (in the kept half) through `middle` to `end` (in the absorbed
    // half); the halves share the other vertices of the restored cell.
    const int vertices = mesh.dimension + 1;
    const auto holds = [&](int cell, int node) {
        for (int p = 1; p <= vertices; ++p)
            if (mesh.NODIX(cell, p) == node) return true;
        return false;
    };
    int start = 0, end = 0;
    std::vector<int> apexes;
    for (int p = 1; p <= vertices; ++p) {
        const int vertex = mesh.NODIX(kept, p), other = mesh.NODIX(absorbed, p);
        if (vertex != middle && !holds(absorbed, vertex)) start = vertex;
        if (vertex != middle && holds(absorbed, vertex)) apexes.push_back(vertex);
        if (other != middle && !holds(kept, other)) end = other;
    }
    if (start == 0 || end == 0) return true;
    if (linear) return rows_within(*run, {{{middle, 1}, {start, -0.5}, {end, -0.5}}}, level);

    // A quadratic cell's interpolant at the middle of a half of the cut, a quarter of the way
    // along it, and at the middle of the line from the cut's middle to a shared vertex.
    std::vector<interpolation_row> rows{
        {{side_node(mesh, kept, middle, start), 1}, {start, -0.375}, {middle, -0.75}, {end, 0.125}},
        {{side_node(mesh, absorbed, middle, end), 1}, {end, -0.375}, {middle, -0.75}, {start, 0.125}}};
    for (const int apex : apexes)
        rows.push_back({{side_node(mesh, kept, middle, apex), 1},
                        {start, 0.125},
                        {end, 0.125},
                        {middle, -0.25},
                        {side_node(mesh, kept, start, apex), -0.5},
                        {side_node(mesh, absorbed, end, apex), -0.5}});
    return rows_within(*run, rows, level);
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
