/*
 * Sets up a pane's window and answers where each layer lies in it, with the Mesh pane as the
 * exception throughout.
 */
#include "graphics/plotwindow.h"

namespace {

constexpr pane_box plot_area{{0.02f, 0.097f}, {0.66f, 0.95f}};
constexpr pane_box side_area{{0.67f, 0.1f}, {0.97f, 0.93f}};

}  // namespace

plotwindow::plotwindow(int pane_number)
    : pane{pane_number},
      caption{"Plot" + std::to_string(pane_number)},
      words{.request = pane_number} {
    if (pane == mesh_pane) {
        caption = "Mesh";
        layer_mask = shown_mask = 1u << head_layer | 1u << plot_layer;
        shape = 1;
    }
}

drawlist& plotwindow::plotlayer(int layer) {
    // Out-of-range numbers fall back to the head list, so the index is always valid.
    return lists[layer == plot_layer || layer == side_layer ? layer : head_layer];
}

pane_box plotwindow::area(int layer) const {
    if (layer == plot_layer && pane != mesh_pane) return plot_area;
    return layer == side_layer ? side_area : whole_pane;
}

void plotwindow::clear() {
    for (drawlist& list : lists) list.clear();
}

double plotpane::getwindowaspect(const plotwindow* window, int layer) {
    if (!window) return 1;
    const pane_box area = window->area(layer);
    // For the plot area this is 4/3 * 0.64 / 0.853, or about 1, so the area is practically square.
    return window->shape * (area.max.x - area.min.x) / (area.max.y - area.min.y);
}
