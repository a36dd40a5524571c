// The grid report: a listing of all nodes and cells, for debugging.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh.h"

/// The statistics of a cell table.
struct coremesh::listing {
    int live = 0, dead = 0;
    double area = 0;
    // The limits start beyond any real ratio, so the first live cell sets both the minimum and the
    // maximum.
    double min_ratio = 1e300, max_ratio = -1e300, ratio_squares = 0;
    int min_cell = 0, max_cell = 0;

    void add(int cell, double cell_area, double ratio) {
        ++live;
        area += cell_area;
        ratio_squares += ratio * ratio;
        // The ratio and its cell are assigned together. Since the test is strict, the first of
        // several equal cells is the one reported.
        if (ratio < min_ratio) std::tie(min_ratio, min_cell) = std::pair{ratio, cell};
        if (ratio > max_ratio) std::tie(max_ratio, max_cell) = std::pair{ratio, cell};
    }
};

namespace {

constexpr int lines_per_pump = 256;
constexpr int cells_per_line = 10;
// One coordinate prints as ten characters and a blank.
constexpr int coordinate_width = 11;

// A header asks for a negative count when a cell has fewer columns than the fixed text allows for,
// such as 7 * (2 - 3) for two sides; unclamped, that would turn into a huge string length.
std::string blanks(int count) { return std::string(std::max(count, 0), ' '); }

void print_rule(std::FILE* out, int width) {
    std::fprintf(out, "%s\n", std::string(width, '-').c_str());
}

std::string real_text(double value) { return bstring::assign_real_default(value); }

}  // namespace

void coremesh::print(std::FILE* out, const std::string& title, int region) {
    std::fprintf(out, " %s  GRID REPORT   %s (%s)\n\n %d NODES   %d CELLS\n\n", title.c_str(),
                 basis_of(basis).name, basis_of(problem_basis).name, node_count(), cell_count());
    std::fprintf(out, " node  |%s | bdry |    scale   | image | ( #)  cells\n",
                 blanks(coordinate_width * coord_dimension).c_str());
    const int width = 9 + coordinate_width * coord_dimension + 57;
    print_rule(out, width);
    const auto in_region = [&](int cell) { return CELLREG.get(cell) == region; };
    int dead = 0;
    for (int node = 1; node <= node_count(); ++node) {
        // In a listing of one region a node counts if at least one of its cells lies in it. Dead
        // nodes are only counted here, as `print_node` writes nothing for them.
        if (region == 0 || std::ranges::any_of(nodecells[node], in_region)) {
            dead += !node_active(node);
            print_node(out, node);
        }
        if (node % lines_per_pump == 0) dialog::pump_events();
    }
    print_rule(out, width);
    debug_print("%6d DEAD NODES", dead);
    print_cells(out, region);
    if (region == 0) print_extra(out);
}

void coremesh::print_node(std::FILE* out, int node) {
    if (!node_active(node)) return;
    const int axes = std::max(coord_dimension, 1);
    std::fprintf(out, "%6d | ", node);
    for (int axis = 1; axis <= axes; ++axis)
        std::fprintf(out, "%10s ", real_text(POS[node][axis]).c_str());
    constexpr std::string_view letters = "ijefxp?";
    // Kinds past the table print as '?'. A negative kind becomes a huge number in the cast and
    // ends there too.
    const auto kind = std::min(static_cast<std::size_t>(NODEKIND[node]), letters.size() - 1);
    std::fprintf(out, "| %c%3d ", letters[kind], KINDEX[node]);
    // The column where the cell numbers begin, used to align the wrapped lines. The 13 covers the
    // kind and image column (7) and the count (6); with two axes and no extra text the indent is 9
    // + 22 + 13 = 44. `print_node_extra` writes its text while this sum is formed, so the
    // statement must stay between the two prints.
    const int indent = 9 + coordinate_width * axes + print_node_extra(out, node) + 13;
    const auto cells = nodecells[node];
    std::fprintf(out, "| (%2d)", cells.size());
    for (int i = 1; i <= cells.size(); ++i) {
        std::fprintf(out, "%7d", cells[i]);
        // The second test avoids an empty line after a list of exactly ten or twenty cells.
        if (i % cells_per_line == 0 && i < cells.size())
            std::fprintf(out, "\n%s", blanks(indent).c_str());
    }
    std::fputc('\n', out);
}

void coremesh::print_cells(std::FILE* out, int region) {
    std::fprintf(out, "\n\n %d %s CELLS\n\n", cell_count(), basis_of(basis).name);
    // The fixed text has room for two nodes, two ids and three neighbours; each one more widens
    // its column by the 7 or 4 characters that `print_cell` uses per number.
    const std::string header = " cell  |      nodes    " + blanks(7 * (nodes_per_cell - 2)) +
                               "| reg mat |     bdy " + blanks(4 * (sides() - 2)) +
                               "| g  |       neighbors     " + blanks(7 * (sides() - 3));
    const int width = static_cast<int>(header.size());
    std::fprintf(out, "%s | area\n", header.c_str());
    print_rule(out, width + 19);
    listing totals;
    for (int cell = 1; cell <= cell_count(); ++cell) {
        if (region == 0 || CELLREG[cell] == region) print_cell(out, cell, totals);
        if (cell % lines_per_pump == 0) dialog::pump_events();
    }
    print_rule(out, width + 19);
    debug_print("%6d DEAD CELLS", totals.dead);
    std::fprintf(out, "%*s | %10s\n", width - 17, " ", real_text(totals.area).c_str());
    // The root of the mean square: ratios 1 and 3 give sqrt(10 / 2), about 2.24. Without live
    // cells it is 0 rather than a division by zero.
    const double rms = totals.live > 0 ? std::sqrt(totals.ratio_squares / totals.live) : 0;
    debug_print("AREA MIN(%d)=%g MAX(%d)=%g RMS(%d)=%g\n", totals.min_cell, totals.min_ratio,
                totals.max_cell, totals.max_ratio, totals.live, rms);
    std::fputs("\n\n", out);
}

void coremesh::print_cell(std::FILE* out, int cell, listing& totals) {
    // A number outside the table is reported here, before the row accesses below can use it.
    if (!CELLFLAGS.has(cell)) {
        std::fprintf(out, "%6d | ILLEGAL\n", cell);
        return;
    }
    if (!cell_active(cell)) {
        ++totals.dead;
        return;
    }
    // The cell is loaded into the mesh's own work space, so printing overwrites whatever `work[2]`
    // held.
    load_cell(work[2].element, cell);
    const double area = work[2].at.cell_area(coord_dimension);
    std::fprintf(out, "%6d |", cell);
    for (const int node : NODIX.row(cell)) std::fprintf(out, "%7d", node);
    std::fprintf(out, " | %3d %3d |", CELLREG[cell], CELLMAT[cell]);
    for (const int id : BDID.row(cell)) std::fprintf(out, "%4d", id);
    std::fprintf(out, " | g%1d |", cell_order(cell));
    for (const int nabor : NABOR.row(cell)) std::fprintf(out, "%7d", nabor);
    std::fprintf(out, " | %10s", real_text(area).c_str());
    print_cell_extra(out, cell);
    std::fputc('\n', out);
    totals.add(cell, area, cell_size_ratio(cell, area));
}

void coremesh::print_cell1(std::FILE* out, int cell) {
    // A throwaway tally, needed only because `print_cell` adds to one.
    listing totals;
    print_cell(out, cell, totals);
}

// Lists the cells in stored order on one unwrapped line, even for a node that is not active.
void coremesh::print_nodecells(std::FILE* out, int node) const {
    std::fputs(" NODECELLS:", out);
    for (const int cell : nodecells[node]) std::fprintf(out, "%6d", cell);
    std::fputc('\n', out);
}
