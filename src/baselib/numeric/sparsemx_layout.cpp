// Numbering of unknowns: block maps and band-narrowing.
#include <algorithm>
#include <functional>
#include <numeric>
#include <utility>

#include "baselib/numeric/sparsemx.h"
#include "baselib/runtime/errors.h"

namespace sparsex {
namespace {

constexpr int rows_per_tick = 4096;
/// A walk over the rows in another order than theirs asks for the row so many places ahead: the
/// rows it meets lie far apart in a large matrix.
constexpr int prefetch_distance = 4;

/// Appends the unvisited nodes that `start` reaches, level by level, the neighbours of each node by
/// rising degree.
void breadth_first(const sparsemx& graph, int start, tfvector& visited, lvector& order,
                   const std::function<void()>& tick) {
    const auto degree_then_number = [&](int node) {
        return std::pair{graph.columns(node).size(), node};
    };
    visited[start] = true;
    for (int head = order.push(start); head <= order.size(); ++head) {
        if (tick && head % rows_per_tick == 0) tick();
        const int known = order.size();
        if (head + prefetch_distance <= known)
            graph.prefetch_columns(order[head + prefetch_distance]);
        for (const int next : graph.columns(order[head]))
            if (!std::exchange(visited[next], true)) order.push(next);
        std::ranges::sort(order.begin() + known, order.end(), {}, degree_then_number);
    }
}

}  // namespace

int resize_map(bigmatx& map, const lvector& block_sizes) {
    map.resize(block_sizes.size());
    int total = 0;
    for (int k = 1; k <= map.size(); ++k) {
        map[k].resize(block_sizes[k]);
        std::iota(map[k].begin(), map[k].end(), total + 1);
        total += block_sizes[k];
    }
    return total;
}

renumbering bandmin(const sparsemx& coupling, const std::function<void()>& tick) {
    const int n = coupling.rows();
    renumbering result{lvector(n), {}};
    lvector& order = result.old_of_new;
    tfvector visited(n);
    lvector probe;
    for (int node = 1; node <= n; ++node) {
        if (coupling.columns(node).empty()) exec_err("UNLINKED NODE");
        // A first sweep finds a node at the far end of the component, where the numbering starts.
        while (!visited[node]) {
            probe.clear();
            breadth_first(coupling, node, visited, probe, tick);
            for (const int reached : probe) visited[reached] = false;
            breadth_first(coupling, probe.back(), visited, order, tick);
        }
    }
    std::reverse(order.begin(), order.end());
    for (int i = 1; i <= n; ++i) result.new_of_old[order[i]] = i;
    return result;
}

void replicate(sparsemx& global, bigmatx& map, const sparsemx& coupling, const renumbering& order,
               int nodal_blocks, int extra_rows, const std::function<void()>& tick) {
    replicate(global, map, coupling, order, nodal_blocks, extra_rows, tick, {});
}

void replicate(sparsemx& global, bigmatx& map, const sparsemx& coupling, const renumbering& order,
               int nodal_blocks, int extra_rows, const std::function<void()>& tick,
               const std::function<bool(int, int)>& couples) {
    const int n = coupling.rows();
    const bool renumbered = !order.new_of_old.empty();
    if (map.size() < nodal_blocks || (renumbered && order.new_of_old.size() != n))
        MB::uncle("COUNT MISMATCH");
    for (int k = 1; k <= nodal_blocks; ++k) {
        if (map[k].size() != n) MB::uncle("COUNT MISMATCH");
        for (int node = 1; node <= n; ++node)
            map[k][node] = (k - 1) * n + (renumbered ? order.new_of_old[node] : node);
    }
    if (nodal_blocks == 1 && extra_rows == 0 && !renumbered) return global.image(coupling);

    // Each node couples with as many nodes in every block it meets as in the coupling matrix.
    std::size_t pairs = 0;
    for (int k = 1; k <= nodal_blocks; ++k)
        for (int j = 1; j <= nodal_blocks; ++j) pairs += !couples || couples(k, j);
    const auto entries = pairs * static_cast<std::size_t>(coupling.entry_count());
    global.set_pattern(
        nodal_blocks * n + extra_rows,
        [&](int row, lvector& columns) {
            if (tick && row % rows_per_tick == 0) tick();
            if (row > nodal_blocks * n) return;
            const int block = (row - 1) / n + 1;
            const int place = (row - 1) % n + 1;
            if (renumbered && place + prefetch_distance <= n)
                coupling.prefetch_columns(order.old_of_new[place + prefetch_distance]);
            const auto neighbours = coupling.columns(renumbered ? order.old_of_new[place] : place);
            for (int k = 1; k <= nodal_blocks; ++k)
                if (!couples || couples(block, k))
                    for (const int node : neighbours) columns.push(map[k][node]);
        },
        entries);
}

}  // namespace sparsex
