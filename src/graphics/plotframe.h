// The style of a class of plots: ticks, text sizes, pens and colour bands.
#pragma once

#include "graphics/drawlist.h"
#include "graphics/palette.h"

enum class color_mode { spectrum = 0, gray = 1, black = 2 };

struct plotframe {
    bool reverse_colors = false;  ///< The spectrum runs from magenta to red.
    int x_ticks = 5;              ///< Intervals asked of the tick chooser.
    int x_minor_ticks = 5;        ///< Minor ticks are drawn when above 0.
    int y_ticks = 5;
    int y_minor_ticks = 5;
    bool x_labels_vertical = false;
    bool y_labels_horizontal = true;
    int title_size = 30;  ///< Text lines per pane height.
    int label_size = 40;
    int font = font_family::times;
    int pen1 = palette::black;
    int pen2 = palette::gray50;
    int axis_pen = palette::blue;  ///< The frame box, the ticks and the backing box.
    int text_pen = palette::black;
    int pen5 = palette::white;
    int color_count = 32;  ///< At most 64 of the spectrum, 32 greys or 2 shades of black.
    int color_cycle = 32;
    int tick_type = 2;
    color_mode mode = color_mode::spectrum;
};
