/*
 * Draws the surroundings of chosen mesh nodes in 3D while pause_box shows a message. A trap
 * function fills the shared trap state, plot3 draws from it, and it is emptied afterwards because
 * it points to a mesh that it does not own. The view and the frame come from the run given to
 * set_run, which must therefore come first. Separately, whole_mesh_view objects keep a drawing
 * function in force for plotall.
 */
#include "plot/debugmesh.h"

#include <utility>

#include "baselib/runtime/scope_guard.h"
#include "domain/kits/bounds.h"
#include "graphics/core3d.h"
#include "graphics/dialog.h"
#include "graphics/grafcore.h"
#include "graphics/plotpanel.h"
#include "mesh/core/coremesh.h"
#include "plot/plot_state.h"
#include "solve/pdedat.h"

namespace debugmesh {
namespace {

constexpr int near_label_size = 50;
constexpr int trap_label_size = 40;

struct trap_state {
    const coremesh* mesh = nullptr;
    // 0 when the trap is a list of nodes.
    int cell = 0;
    lvector nodes;
    bool pairwise = false;
};

// Not owned; while it is null, plot3 draws nothing.
pdedat* drawing_run = nullptr;
trap_state trap;
std::function<void()> whole_mesh_drawing;

// The state is emptied even if the drawing or the pause throws. It stays set during pause_box, so
// plot3 can draw the same trap again meanwhile.
void open_trap(trap_state state, const std::string& message) {
    const scope_exit closer{reset};
    trap = std::move(state);
    plot3();
    pause_box(message);
}

/// The other nodes of the cells around the trap's nodes.
lvector near_nodes() {
    lvector all, around;
    for (const int node : trap.nodes) {
        trap.mesh->near_nodes(around, node);
        all.merge_unique(around);
    }
    // Keeps plot3 from labelling the trap's own nodes twice.
    all.remove_if([](int node) { return trap.nodes.contains(node); });
    return all;
}

void map_trap(drawframe& frame, const lvector& near) {
    boundsrec bounds;
    for (const int node : trap.nodes) bounds.box.extend(trap.mesh->POS[node]);
    // A single point has no size to scale the picture by.
    if (bounds.box.min == bounds.box.max) {
        for (const int node : near) bounds.box.extend(trap.mesh->POS[node]);
    }
    if (bounds.box.min == bounds.box.max) bounds.box = bounds.box.widened(1);
    // Copied before the bounds are adjusted, so that the backing box keeps the extent found above.
    const dbox3 box = bounds.box;
    adjust_bounds(bounds);
    core3d::plotmap3(frame, bounds, drawing_run->plots->mesh_view, log_axis::none, true, true);
    grafcore::scaledrawing(frame, frame.frame_box, true);
    core3d::backing_box(frame, box.xy(), box.min.z, box.max.z, "PX", "PY", "PZ");
}

// The trap's own cell and the joined pairs come last, in red, to lie over the rest. The
// surrounding cells are red only when there is neither.
void draw_cells(drawframe& frame) {
    const coremesh& mesh = *trap.mesh;
    const bool pairs = trap.pairwise && trap.nodes.size() > 1;
    grafcore::setcolor(frame, trap.cell != 0 || pairs ? palette::gray75 : palette::red);
    for (const int node : trap.nodes) {
        for (const int cell : mesh.nodecells[node]) drawcell3(frame, mesh, cell);
    }
    if (trap.cell != 0) {
        grafcore::setcolor(frame, palette::green);
        for (const int other : mesh.NABOR.row(trap.cell)) drawcell3(frame, mesh, other);
    }
    grafcore::setcolor(frame, palette::red);
    drawcell3(frame, mesh, trap.cell);
    for (int i = 1; pairs && i < trap.nodes.size(); ++i) {
        for (int j = i + 1; j <= trap.nodes.size(); ++j) {
            grafcore::drawline3(frame, mesh.POS[trap.nodes[i]], mesh.POS[trap.nodes[j]]);
        }
    }
}

void label_nodes(drawframe& frame, const lvector& nodes, int size) {
    grafcore::textcenter(frame, 0.5, 0.5);
    grafcore::textfont(frame, font_family::times, size, font_style::plain, 0);
    for (const int node : nodes)
        grafcore::printtext3(frame, trap.mesh->POS[node], std::to_string(node));
}

}  // namespace

void set_run(pdedat* run) { drawing_run = run; }

void trap_cell(const coremesh& mesh, int cell, const std::string& message) {
    lvector vertices;
    for (int k = 1; k <= mesh.sides(); ++k) vertices.push_unique(mesh.NODIX(cell, k));
    open_trap({&mesh, cell, vertices, false}, message);
}

void trap_cells(const coremesh& mesh, std::initializer_list<int> nodes, bool pairwise,
                const std::string& message) {
    lvector distinct;
    distinct.merge_unique(nodes);
    open_trap({&mesh, 0, distinct, pairwise}, message);
}

bool trap_open() { return trap.mesh != nullptr; }

void plot3() {
    if (trap.nodes.empty() || !drawing_run) return;
    plotwindow* window = current_panel().setplot(mesh_pane, true);
    if (!window) return;
    drawframe frame{window, &drawing_run->plots->frame(plot_class::grid)};
    const lvector near = near_nodes();
    map_trap(frame, near);
    draw_cells(frame);
    label_nodes(frame, near, near_label_size);
    label_nodes(frame, trap.nodes, trap_label_size);
    grafcore::redraw(frame);
}

// A missing node is bridged: a chain of nodes 5, 0, 9 gives one line from 5 to 9. Cell numbers
// below 1 draw nothing, so draw_cells can pass on a cell of 0 or a neighbour link that is not
// positive.
void drawcell3(drawframe& frame, const coremesh& mesh, int cell) {
    if (cell < 1 || mesh.dimension != 3) return;
    for (int edge = 1; edge <= 6; ++edge) {
        // The mesh is faulty or unfinished: some of its nodes may be missing.
        int previous = 0;
        for (const int position : numbering::edge_chain(mesh.basis, edge)) {
            const int node = mesh.NODIX(cell, position);
            if (node == 0) continue;
            if (previous != 0) grafcore::drawline3(frame, mesh.POS[previous], mesh.POS[node]);
            previous = node;
        }
    }
}

void reset() { trap = {}; }

// Views nest: each keeps the function it displaces and its destructor puts that back, so they must
// end in the reverse order of their creation.
whole_mesh_view::whole_mesh_view(std::function<void()> draw)
    : hidden_{std::exchange(whole_mesh_drawing, std::move(draw))} {}

whole_mesh_view::~whole_mesh_view() { whole_mesh_drawing = std::move(hidden_); }

bool whole_mesh_on_view() { return static_cast<bool>(whole_mesh_drawing); }

void plotall() {
    if (whole_mesh_drawing) whole_mesh_drawing();
}

}  // namespace debugmesh
