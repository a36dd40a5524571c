// The frame style of one class of plots: tick layout, text sizes, pens and colour bands.
#pragma once

#include "graphics/drawlist.h"
#include "graphics/palette.h"

/// How bands and curves are coloured.
enum class colour_mode { colour = 0, grey = 1, black = 2 };

/// The shape of the tick marks on an axis.
enum class tick_type {
    inward = 0,
    inward_both_sides = 1,
    outward = 2,
    outward_both_sides = 3,
    inner_grid = 4,  ///< grid lines that stop one tick length inside the box
    outer_grid = 5,  ///< grid lines that reach one tick length outside the box
    reset = 6        ///< as an argument of `set_tick_type`: restore every tick default
};

/// Text sizes are given in lines per window height, pens as palette indices.
struct plotframe {
    bool reverse_colours = false;
    int x_tick_count = 5;   ///< intervals asked of the tick chooser
    int x_minor_ticks = 5;  ///< minor ticks are drawn when above 0
    int y_tick_count = 5;
    int y_minor_ticks = 5;
    bool x_labels_vertical = false;
    bool y_labels_horizontal = true;
    int title_size = 30;
    int label_size = 40;
    int font = font_family::times;
    int pen1 = palette::black;
    int pen2 = palette::gray50;
    int axis_pen = palette::blue;   ///< box outline and ticks
    int text_pen = palette::black;  ///< titles, tick labels and legends
    int pen5 = palette::white;
    int colour_count = 32;
    int colour_cycle = 32;
    tick_type ticks = tick_type::outward;
    colour_mode mode = colour_mode::colour;
};
