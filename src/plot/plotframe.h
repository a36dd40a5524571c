// The frame style of one class of plots: tick layout, text sizes, pens and colour bands.
#pragma once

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

/// The classes of plots, in the order of the run's frame styles.
enum class plot_class { grid = 0, elevation, contour, surface, history, summary };
inline constexpr int plot_class_count = 6;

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
    int font = 1;
    int pen1 = 0;
    int pen2 = 11;
    int axis_pen = 8;  ///< box outline and ticks
    int text_pen = 0;  ///< titles, tick labels and legends
    int pen5 = 1;
    int colour_count = 32;
    int colour_cycle = 32;
    tick_type ticks = tick_type::outward;
    colour_mode mode = colour_mode::colour;
};

namespace plotcore {

/// Restores the default ticks, text sizes, pens and font.
void initframe(plotframe& style);
void default_ticks(plotframe& style);
void set_tick_type(plotframe& style, tick_type type);
/// A size below 1 selects its default.
void set_label_size(plotframe& style, int title, int label);
void set_frame_colors(plotframe& style, int pen1, int pen2, int axis_pen, int text_pen, int pen5,
                      int count);
void set_frame_font(plotframe& style, int font);

}  // namespace plotcore

namespace plot {

/// Sets the pens and the number of band colours for a colour mode. `reverse` runs the spectrum
/// from magenta up to red (THERMAL_COLORS).
void fixcolors(plotframe& style, colour_mode mode, int colour_cycle, bool reverse);

}  // namespace plot
