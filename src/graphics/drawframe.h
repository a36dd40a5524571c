// The drawing frame: the handle through which one piece of code draws one picture.
#pragma once

#include <array>
#include <vector>

#include "baselib/numeric/box.h"
#include "baselib/numeric/drotation.h"
#include "baselib/numeric/point.h"
#include "graphics/plotframe.h"
#include "graphics/plotwindow.h"

/// Bits of a mask of logarithmic axes.
namespace log_axis {
inline constexpr int none = 0, x = 1, y = 2, z = 4;
}

/// Refers to, and does not own, the list, the window and the style.
struct drawframe {
    /// Starts on the window's plot layer. Without a window the owner must set `list` itself.
    explicit drawframe(plotwindow* on = nullptr, plotframe* with = nullptr)
        : list{on ? &on->plotlayer(plot_layer) : nullptr},
          window{on},
          style{with},
          layer{on ? plot_layer : head_layer} {}

    drawlist* list;  ///< Where the primitives record.
    plotwindow* window;
    plotframe* style;
    int layer;

    // The world box, set by `grafcore::scaledrawing`: what the layer's unit square shows.
    point2 origin{};
    point2 extent{};

    // The axes of a plot. Plot coordinates are logarithms on a logarithmic axis.
    bool log_x = false;
    bool log_y = false;
    bool log_z = false;
    dbox data_box{};    ///< In user units.
    dbox mapped_box{};  ///< In plot coordinates; in 3-D, the square around the projected box.
    dbox frame_box{};   ///< The mapped box with its margins: the box for `grafcore::scaledrawing`.
    double mapped_width = 0;
    double mapped_height = 0;
    point2 mapped_center{};
    point2 text_size{};  ///< One line of text along x and along y, in plot coordinates.

    // The projection, set by `core3d::plotmap3`.
    drotation rotation;
    std::array<point3, 8> corners{};  ///< Of the display box: the bottom face, then the top face.
    std::array<point2, 8> projected_corners{};

    std::vector<pane_point> pane_points;  ///< Scratch space of the polygon primitives.

    int log_mask() const { return (log_x ? log_axis::x : 0) | (log_y ? log_axis::y : 0); }
};
