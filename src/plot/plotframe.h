// The classes of plots, and the settings of their frame styles.
#pragma once

#include "graphics/plotframe.h"

/// The classes of plots, in the order of the run's frame styles.
enum class plot_class { grid = 0, elevation, contour, surface, history, summary };
inline constexpr int plot_class_count = 6;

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
