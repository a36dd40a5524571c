/*
 * Maps a box of user values onto a drawing frame and draws the two axes around it. plotmap, or
 * border_map which calls it, comes first: it settles which axes are logarithmic and stores the
 * mapped box, the margins and the text size in the frame. draw_axes then works from those stored
 * values and computes no mapping of its own. One painter serves both axes by thinking in
 * directions along and across, so x and y differ only in a few choices of angle, alignment and
 * style setting.
 */
#include "plot/axes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "baselib/runtime/debug.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/grafcore.h"
#include "plot/ticks.h"

namespace plotcore {
namespace {

// These values also index the coordinates of points and boxes, and their sum less one axis gives
// the other.
constexpr int x_axis = 1, y_axis = 2;
constexpr double border_fraction = 0.05;
/// An axis is at least this fraction of its largest magnitude long.
constexpr double least_relative_extent = 1e-9;
constexpr int largest_font_size = 255;
// Tick marks, in text lines across the axis.
constexpr double long_tick = 0.4;   // at the labelled values of a linear axis
constexpr double short_tick = 0.2;  // between them, and all those of a logarithmic axis
/// A logarithmic axis is ticked as if it asked for so many intervals.
constexpr int log_axis_intervals = 5;
/// Significant digits of the labels of a linear axis.
constexpr int label_digits = 6;

// Starts from a box of one corner and grows it to the other, so corners (3, 1) and (0, 5) become
// (0, 1) and (3, 5). The callers rely on min being the lower end of each axis.
dbox ordered(const dbox& box) {
    dbox result{box.min, box.min};
    result.extend(box.max);
    return result;
}

bool is_logarithmic(const drawframe& frame, int axis) {
    return axis == x_axis ? frame.log_x : frame.log_y;
}

/// What `plotmap` says of an axis that cannot be logarithmic, in a box and in the debug stream.
struct log_refusal {
    const char* box;
    const char* debug;
};
constexpr log_refusal x_refusal{"Negative X reverts to linear scale",
                                "Negative X reverts to linear scale\n"};
constexpr log_refusal y_refusal{"Negative Y reverts to linear scale",
                                "Negative Y reverts to linear scale\n"};

// An axis that was not asked to be logarithmic passes through silently. A minimum of exactly 0 is
// refused like a negative one, since it has no finite logarithm.
bool grant_logarithm(bool wanted, double minimum, const log_refusal& refusal) {
    if (!wanted || minimum > 0) return wanted;
    warningmsg("Error", refusal.box);
    debug_print("%s", refusal.debug);
    return false;
}

// Keeps later divisions and tick spacing away from a zero length. From 5 to 5 the result is 5e-9,
// and from 0 to 0, where the relative bound vanishes too, it is 1. The arguments are plot
// coordinates, so a logarithmic axis from 1 to 1 arrives here as 0 to 0.
double usable_extent(double from, double to) {
    const double extent =
        std::max(to - from, least_relative_extent * std::max(std::abs(from), std::abs(to)));
    return extent > 0 ? extent : 1;
}

/// Adds the margins for titles and labels to the mapped box and makes that the world box.
void scale_with_axes(drawframe& frame, bool equal_scale) {
    const plotframe& style = *frame.style;
    const double title = 1.0 / style.title_size;
    const double label = 1.0 / style.label_size;
    // Margins are fractions of the mapped box: two title lines plus two label lines, or four where
    // labels stand end-on to the axis and need more depth. With sizes 20 and 25 that is 0.1 + 0.08
    // = 0.18, or 0.26 end-on.
    double left = 2 * title + (style.y_labels_horizontal || frame.log_y ? 4 : 2) * label;
    double bottom = 2 * title + (style.x_labels_vertical || frame.log_x ? 4 : 2) * label;
    // Unequal margins would stretch one axis, and circles with it.
    if (equal_scale) left = bottom = std::max(left, bottom);
    const point2 size{frame.mapped_width, frame.mapped_height};
    // Titles and labels stand only at the left and bottom, so the other two sides get a single
    // title line.
    frame.frame_box = {frame.mapped_box.min - point2{left * size.x, bottom * size.y},
                       frame.mapped_box.max + size * title};
    // One title line measured in the plot units of each axis. The painter takes its distances from
    // this, so it must be set before any axis is drawn.
    frame.text_size = size * title;
    grafcore::scaledrawing(frame, frame.frame_box, true);
}

/// Draws the ticks and labels of one axis; `along` is that axis and `across` the other one.
class axis_painter {
public:
    axis_painter(drawframe& frame, int axis)
        : frame_{frame},
          style_{*frame.style},
          along_{axis},
          across_{x_axis + y_axis - axis},
          line_{frame.text_size[across_]} {}

    void draw(std::string_view title) {
        grafcore::settextcolor(frame_, style_.text_pen);
        grafcore::setcolor(frame_, style_.axis_pen);
        write_title(title);
        // Comes after the title, which selects its own font and alignment; the ticks' labels are
        // then all written with this one.
        choose_label_font();
        if (is_logarithmic(frame_, along_)) {
            draw_logarithmic();
        } else {
            draw_linear();
        }
    }

private:
    double start() const { return frame_.mapped_box.min[along_]; }
    double end() const { return frame_.mapped_box.max[along_]; }

    point2 at(double along, double across) const {
        return along_ == x_axis ? point2{along, across} : point2{across, along};
    }

    /// The point so many text lines outside the box.
    point2 outside(double along, double lines) const {
        return at(along, frame_.mapped_box.min[across_] - lines * line_);
    }

    void write_title(std::string_view title) {
        const bool horizontal = along_ == x_axis;
        // The y title is turned, so its letters extend from the baseline towards the frame's edge.
        // Its baseline therefore sits one line further in, leaving the same gap of 0.2 lines.
        const double baseline = frame_.frame_box.min[across_] + (horizontal ? 0.2 : 1.2) * line_;
        set_font(frame_, style_.title_size, horizontal ? 0 : 90);
        grafcore::textcenter(frame_, 0.5, 0);
        grafcore::printtext(frame_, at(frame_.mapped_center[along_], baseline), title);
    }

    void choose_label_font() {
        const bool horizontal = along_ == x_axis;
        // Labels of a logarithmic axis are end-on whatever the style says, which matches the wider
        // margin reserved for them.
        const bool end_on = is_logarithmic(frame_, along_) ||
                            (horizontal ? style_.x_labels_vertical : style_.y_labels_horizontal);
        // End-on text is turned on the x axis and upright on the y axis; text running along the
        // axis is the reverse.
        set_font(frame_, style_.label_size, end_on == horizontal ? 90 : 0);
        if (end_on) {
            grafcore::textcenter(frame_, 1, 0.5);
        } else {
            grafcore::textcenter(frame_, 0.5, horizontal ? 1 : 0);
        }
    }

    void write_label(double position, std::string_view text) {
        grafcore::printtext(frame_, outside(position, 0.5), text);
    }

    /// A mark of `lines` text lines on the near side of the box and, by type, on the far side.
    void minor_tick(double position, double lines) {
        const point2 near = at(position, frame_.mapped_box.min[across_]);
        const point2 far = at(position, frame_.mapped_box.max[across_]);
        const tick_type type = style_.ticks;
        const bool inward = type == tick_type::inward || type == tick_type::inward_both_sides ||
                            type == tick_type::inner_grid;
        // A displacement purely across the axis, positive into the box. Subtracting it at the far
        // side mirrors the mark, so both sides point inward or both outward.
        const point2 mark = at(0, (inward ? lines : -lines) * line_);
        grafcore::drawline(frame_, near, near + mark);
        if (type != tick_type::inward && type != tick_type::outward) {
            grafcore::drawline(frame_, far, far - mark);
        }
    }

    /// Like a minor tick, except that the grid types draw a line across the box.
    void major_tick(double position, double lines) {
        const tick_type type = style_.ticks;
        if (type != tick_type::inner_grid && type != tick_type::outer_grid) {
            return minor_tick(position, lines);
        }
        const double overhang = (type == tick_type::outer_grid ? lines : -lines) * line_;
        grafcore::drawline(frame_, at(position, frame_.mapped_box.min[across_] - overhang),
                           at(position, frame_.mapped_box.max[across_] + overhang));
    }

    /// Large and small numbers are labelled by their mantissas, beside one note of the exponent.
    void label_linear(const tickspec& ticks) {
        const bool noted = ticks.exponent < -1 || ticks.exponent > 2;
        if (noted) {
            grafcore::printtext(frame_, outside(end(), along_ == x_axis ? 2 : 3),
                                strformat("e%d", ticks.exponent));
        }
        // With exponent 3 and step 2, the indices 1 to 3 are labelled 2, 4 and 6 beside the note
        // e3. Without a note the labels are the positions themselves.
        for (int i = ticks.first; i <= ticks.last; ++i) {
            write_label(ticks.position(i),
                        short_number(noted ? i * ticks.step : ticks.position(i), label_digits));
        }
    }

    void draw_linear() {
        const bool horizontal = along_ == x_axis;
        const tickspec ticks =
            ticker(start(), end(), horizontal ? style_.x_tick_count : style_.y_tick_count);
        label_linear(ticks);

        const bool with_minor = (horizontal ? style_.x_minor_ticks : style_.y_minor_ticks) > 0;
        const double tolerance = 0.01 * frame_.text_size[along_];
        // Begins one interval early when there are subdivisions, because minor ticks may fall
        // between the start of the axis and the first labelled value. The major tick of that extra
        // interval is dropped by the test on its position.
        for (int i = ticks.first - (ticks.minor > 0); i <= ticks.last; ++i) {
            const double position = ticks.position(i);
            if (position > start() - tolerance) major_tick(position, long_tick);
            for (int k = 1; with_minor && k < ticks.minor; ++k) {
                // The position of index 1 serves as the length of one interval. If it is 2 with 4
                // subdivisions, the marks after 0 are at 0.5, 1 and 1.5, and an axis starting at 1
                // keeps the last two.
                const double minor = position + k * ticks.position(1) / ticks.minor;
                if (minor > start() - tolerance && minor < end() + tolerance) {
                    minor_tick(minor, short_tick);
                }
            }
        }
    }

    void draw_logarithmic() {
        const tickspec ticks = logticker(start(), end(), log_axis_intervals);
        const double tolerance = 1e-9 * (end() - start());
        for (int decade = ticks.first; decade <= ticks.last; ++decade) {
            for (const int mantissa : log_mantissas(ticks.level)) {
                // Positions are natural logarithms although decades count powers of ten: decade 2
                // with mantissa 5 gives ln 500, about 6.215.
                const double position = decade * std::numbers::ln10 + std::log(mantissa);
                // The first and last decades may reach beyond the axis. The small tolerance keeps
                // a tick at the very end that rounding has pushed just outside.
                if (position < start() - tolerance || position > end() + tolerance) continue;
                if (mantissa == 1) {
                    write_label(position, strformat("1e%d  ", decade));
                    // Only whole decades go through the major tick, so the grid styles rule lines
                    // there and not at the mantissas between.
                    major_tick(position, short_tick);
                } else {
                    write_label(position, std::to_string(mantissa));
                    minor_tick(position, short_tick);
                }
            }
        }
    }

    drawframe& frame_;
    const plotframe& style_;
    int along_;
    // Must stay declared before line_, whose initializer uses it as an index; members are
    // initialized in order of declaration.
    int across_;
    double line_;  ///< one text line across the axis, in plot coordinates
};

}  // namespace

point2 plot_coordinates(const drawframe& frame, point2 p) {
    // Reads the flags that plotmap has granted, so it is meaningful only once they are set. A
    // logarithmic axis needs a positive coordinate.
    return {frame.log_x ? std::log(p.x) : p.x, frame.log_y ? std::log(p.y) : p.y};
}

dbox plot_coordinates(const drawframe& frame, const dbox& box) {
    return {plot_coordinates(frame, box.min), plot_coordinates(frame, box.max)};
}

void plotmap(drawframe& frame, const dbox& box, int log_axes, bool equal_scale) {
    const dbox data = ordered(box);
    frame.log_x = grant_logarithm(log_axes & log_axis::x, data.min.x, x_refusal);
    frame.log_y = grant_logarithm(log_axes & log_axis::y, data.min.y, y_refusal);

    const dbox mapped = plot_coordinates(frame, data);
    point2 size{usable_extent(mapped.min.x, mapped.max.x),
                usable_extent(mapped.min.y, mapped.max.y)};
    // A linear and a logarithmic axis have no common unit, so equal scaling is applied only when
    // both are of the same kind.
    if (equal_scale && frame.log_x == frame.log_y) size.x = size.y = std::max(size.x, size.y);
    frame.mapped_center = mapped.centre();
    frame.mapped_width = size.x;
    frame.mapped_height = size.y;
    // Rebuilt around the centre, so that any widening is shared equally by both ends.
    frame.mapped_box = {frame.mapped_center - size / 2, frame.mapped_center + size / 2};

    frame.data_box = frame.mapped_box;
    // Converts the widened box back to user values; for a linear axis the two boxes already agree.
    for (const int axis : {x_axis, y_axis}) {
        if (!is_logarithmic(frame, axis)) continue;
        frame.data_box.min[axis] = std::exp(frame.mapped_box.min[axis]);
        frame.data_box.max[axis] = std::exp(frame.mapped_box.max[axis]);
    }
    scale_with_axes(frame, equal_scale);
}

double border_map(drawframe& frame, const dbox& box, int log_axes, bool equal_scale) {
    dbox widened = ordered(box);
    for (const int axis : {x_axis, y_axis}) {
        double& low = widened.min[axis];
        double& high = widened.max[axis];
        // On a logarithmic axis the border is a ratio, which makes it equally wide at both ends
        // once mapped. From 1 to 100 the factor is about 1.26, giving 0.79 to 126. An axis that
        // starts at or below 0 gets the linear border, and plotmap then refuses its logarithm.
        if (log_axes & (axis == x_axis ? log_axis::x : log_axis::y) && low > 0) {
            const double factor = std::pow(high / low, border_fraction);
            low /= factor;
            high *= factor;
        } else {
            const double border = border_fraction * (high - low);
            low -= border;
            high += border;
        }
    }
    plotmap(frame, widened, log_axes, equal_scale);
    // Must follow plotmap, which decides whether y is logarithmic. Where plotmap lengthened the y
    // side, the mapped box reaches lower than this value.
    return plot_coordinates(frame, widened.min).y;
}

void draw_axes(drawframe& frame, std::string_view x_title, std::string_view y_title) {
    grafcore::setcolor(frame, frame.style->axis_pen);
    grafcore::drawrect(frame, frame.mapped_box);
    axis_painter{frame, x_axis}.draw(x_title);
    axis_painter{frame, y_axis}.draw(y_title);
}

void set_font(drawframe& frame, int size, int angle) {
    // The size counts lines per pane height, so the upper limit bounds how small the text can get.
    grafcore::textfont(frame, frame.style->font, std::min(size, largest_font_size),
                       font_style::plain, angle);
}

std::string short_number(double value, int digits) {
    return bstring::trim(bstring::assign_real(value, digits, true));
}

}  // namespace plotcore
