// The picture of one pane: three drawing-command lists and where in the pane each one goes.
#pragma once

#include <array>
#include <string>

#include "graphics/drawlist.h"

/// The layers of a pane, in the order in which they are painted.
inline constexpr int head_layer = 0;  ///< The whole pane: head lines and labels.
inline constexpr int plot_layer = 1;  ///< The plot area: the picture itself.
inline constexpr int side_layer = 2;  ///< The side area: legends and level tables.

/// The pane in which meshes and domains are shown while they are built.
inline constexpr int mesh_pane = 0;

/// Which drawing a pane shows. Exports are named by it, and a rotation draws it again.
struct mode_words {
    int request = 0;   ///< Number of the plot request; 0 for the mesh and domain views.
    int mode = 0;      ///< Eigenmode; 0 in a problem without modes.
    int sequence = 0;  ///< How often the request has been drawn.
};

struct plotwindow {
    /// Bit k of a mask stands for layer k.
    static constexpr unsigned all_layers = 7;

    /// An empty pane with its default caption, masks and mode words.
    explicit plotwindow(int pane_number = 1);

    int pane;
    std::string caption;
    mode_words words;
    std::array<drawlist, 3> lists;
    unsigned layer_mask = all_layers;  ///< The layers that the next display will show.
    unsigned shown_mask = 0;           ///< The layers on view; 0 keeps the pane out of the layout.
    double shape = 4.0 / 3;            ///< Width over height of the whole pane.

    /// The list of layer 1 or 2; any other number gives that of layer 0.
    drawlist& plotlayer(int layer);

    /// The part of the pane that a layer's unit square fills.
    pane_box area(int layer) const;

    bool shows(int layer) const { return layer == head_layer || (shown_mask >> layer & 1) != 0; }

    /// Empties the three lists.
    void clear();
};

namespace plotpane {

/// Width over height of a layer's area on the screen; 1 without a window.
double getwindowaspect(const plotwindow* window, int layer);

}  // namespace plotpane
