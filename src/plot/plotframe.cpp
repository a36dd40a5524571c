/*
 * Fills in a frame style, taking defaults from the member initialisers of a freshly built
 * `plotframe`, so that they are kept in one place. `initframe` overwrites the whole style and so
 * has to come before the other setters.
 */
#include "plot/plotframe.h"

namespace plotcore {

void initframe(plotframe& style) { style = plotframe{}; }

void default_ticks(plotframe& style) {
    constexpr plotframe defaults;
    style.x_tick_count = defaults.x_tick_count;
    style.x_minor_ticks = defaults.x_minor_ticks;
    style.y_tick_count = defaults.y_tick_count;
    style.y_minor_ticks = defaults.y_minor_ticks;
    style.x_labels_vertical = defaults.x_labels_vertical;
    style.y_labels_horizontal = defaults.y_labels_horizontal;
    style.ticks = defaults.ticks;
}

void set_tick_type(plotframe& style, tick_type type) {
    // `reset` is a request rather than a tick style: it also puts back the tick counts and label
    // directions, which the other types leave alone.
    if (type == tick_type::reset) {
        default_ticks(style);
    } else {
        style.ticks = type;
    }
}

void set_label_size(plotframe& style, int title, int label) {
    constexpr plotframe defaults;
    style.title_size = title < 1 ? defaults.title_size : title;
    style.label_size = label < 1 ? defaults.label_size : label;
}

void set_frame_colors(plotframe& style, int pen1, int pen2, int axis_pen, int text_pen, int pen5,
                      int count) {
    style.pen1 = pen1;
    style.pen2 = pen2;
    style.axis_pen = axis_pen;
    style.text_pen = text_pen;
    style.pen5 = pen5;
    style.colour_count = style.colour_cycle = count;
}

void set_frame_font(plotframe& style, int font) { style.font = font; }

}  // namespace plotcore

void plot::fixcolors(plotframe& style, colour_mode mode, int colour_cycle, bool reverse) {
    // Indexed by the value of `mode`, so the entries have to follow the order of `colour_mode`.
    constexpr int colours_of_mode[] = {palette::spectrum_steps, palette::gray_steps, 2};
    const int line_pen = mode == colour_mode::black ? palette::black : palette::gray50;
    plotcore::set_frame_colors(style, palette::black, line_pen, line_pen, palette::black,
                               palette::white, colours_of_mode[static_cast<int>(mode)]);
    // Has to come after `set_frame_colors`, which makes the cycle equal to the colour count.
    style.colour_cycle = colour_cycle;
    style.mode = mode;
    style.reverse_colours = reverse;
}
