#include "plot/legend.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "baselib/text/bstring.h"
#include "graphics/grafcore.h"
#include "plot/axes.h"

namespace plotcore {
namespace {

constexpr int least_digits = 4;
constexpr int most_digits = 15;
/// A legend narrower than this many text lines has no room for two columns of bands.
constexpr double two_column_width = 20;
/// Digits beyond those that tell the levels apart: nearly 3, so that a ratio that is an exact
/// power of ten does not gain one more.
constexpr double extra_digits = 2.999999;
/// Text widths between the start of a column and the numbers: the tag of a level and " :".
constexpr int label_room = 4;
/// Magnitudes written as they are; others are written with a scale exponent.
constexpr double least_plain = 0.1, largest_plain = 999.999;

double largest_magnitude(const dvector& levels) {
    return levels.empty() ? 0 : std::max(std::abs(levels.front()), std::abs(levels.back()));
}

/// Enough significant digits to tell neighbouring levels apart.
int digits_for(const dvector& levels) {
    const int n = levels.size();
    if (n < 2) return least_digits;
    const double gap = std::min(
        {(levels[n] - levels[1]) / (n - 1), levels[2] - levels[1], levels[n] - levels[n - 1]});
    const double digits = std::log10(largest_magnitude(levels) / gap) + extra_digits;
    if (!(gap > 0) || !std::isfinite(digits)) return least_digits;
    return std::clamp(static_cast<int>(digits), least_digits, most_digits);
}

/// Lays a legend out in units of one text line, from the top down, in one column or two.
class legend_painter {
public:
    legend_painter(drawframe& frame, const legend_contents& contents, bool bands)
        : frame_{frame},
          contents_{contents},
          levels_{contents.levels},
          digits_{digits_for(levels_)},
          exponent_{contents.logarithmic ? 0 : scale_size(largest_magnitude(levels_))} {
        lay_out(bands);
    }

    void write_levels() {
        if (contents_.has_extremes) num_label("max", contents_.maximum);
        for (int i = levels_.size(); i >= 1; --i) {
            grafcore::settextcolor(frame_, tablecolor(frame_, i, levels_.size()));
            num_label(std::string{tag_char(i)} + " :", levels_[i]);
            if (y_ < 0) next_column();
        }
        grafcore::settextcolor(frame_, frame_.style->text_pen);
        if (contents_.has_extremes) num_label("min", contents_.minimum);
    }

    void write_bands() {
        if (levels_.empty()) return;
        band_label(levels_.back());
        for (int i = levels_.size() - 1; i >= 1; --i) {
            grafcore::setcolor(frame_, tablecolor(frame_, i, levels_.size() - 1));
            grafcore::fillrect(frame_, {{x_, y_}, {x_ + 2, y_ + 1}});
            band_label(levels_[i]);
            if (i > 1 && y_ < 4 && next_column()) band_label(levels_[i]);
        }
    }

    void write_scale() {
        grafcore::textcenter(frame_, 0, 0);
        if (exponent_ == 0) return;
        if (y_ < 1) next_column();
        grafcore::printtext_xy(frame_, x_, y_ - 1, strformat("Scale = E%d", exponent_));
    }

private:
    void lay_out(bool bands) {
        const int rows = levels_.size() + 2 + contents_.titles.size() +
                         (contents_.has_extremes ? 2 : 0) + (exponent_ != 0 ? 2 : 0);
        const int title_size = frame_.style->title_size;
        const double aspect = plotpane::getwindowaspect(frame_.window, frame_.layer);
        int height = std::max(rows - levels_.size() / 2, title_size);
        column_width_ = aspect * height;
        double world_width = column_width_;
        if (bands && rows > height && column_width_ < two_column_width) {
            height = std::max(rows, title_size) + 1;
            world_width = std::min(aspect * height, two_column_width);
        }
        grafcore::scaledrawing_xy(frame_, 0, 0, world_width, height, false);
        write_titles(height);

        spare_column_ = rows > height;
        if (spare_column_) column_width_ /= 2;
        value_x_ = std::min(x_ + digits_ + label_room, column_width_);
    }

    void write_titles(int height) {
        set_font(frame_, height);
        grafcore::settextcolor(frame_, frame_.style->text_pen);
        grafcore::textcenter(frame_, 0, 0);
        y_ = height - 2;
        for (const std::string& title : contents_.titles) {
            grafcore::printtext_xy(frame_, 1, y_--, title);
        }
        grafcore::setcolor(frame_, palette::black);
        grafcore::drawline_xy(frame_, 1, y_ + 0.5, column_width_, y_ + 0.5);
        top_ = --y_;
    }

    bool next_column() {
        if (!std::exchange(spare_column_, false)) return false;
        x_ = 1 + column_width_;
        value_x_ = std::min(x_ + digits_ + label_room, 2 * column_width_);
        y_ = top_;
        return true;
    }

    std::string number_text(double value) const {
        const int own_exponent = contents_.logarithmic ? scale_size(value) : 0;
        value /= std::pow(10.0, exponent_);
        const double units = std::pow(10.0, digits_ - own_exponent);
        // Adding 0 turns a rounded -0 into 0.
        if (std::abs(units * value) < 1e9) value = std::round(units * value) / units + 0.0;
        return own_exponent != 0 ? bstring::assign_real(value, digits_ + 3, true)
                                 : bstring::assign_real(value, digits_);
    }

    /// One row of a level table.
    void num_label(std::string_view text, double value) {
        grafcore::textcenter(frame_, 0, 0);
        grafcore::printtext_xy(frame_, x_, y_, text);
        grafcore::textcenter(frame_, 1, 0);
        grafcore::printtext_xy(frame_, value_x_, y_--, number_text(value));
    }

    /// The tick and the value at one boundary between bands.
    void band_label(double value) {
        grafcore::setcolor(frame_, palette::black);
        grafcore::drawline_xy(frame_, x_ + 2, y_, x_ + 3, y_);
        grafcore::textcenter(frame_, 1, 0.5);
        grafcore::printtext_xy(frame_, value_x_, y_--, number_text(value));
    }

    drawframe& frame_;
    const legend_contents& contents_;
    const dvector& levels_;
    int digits_;
    int exponent_;  ///< of the common scale
    bool spare_column_ = false;
    double column_width_ = 0;
    double top_ = 0;  ///< the first row below the titles
    double x_ = 1;
    double y_ = 0;
    double value_x_ = 0;  ///< where the numbers of the current column end
};

}  // namespace

void level_table(drawframe& frame, const legend_contents& contents) {
    legend_painter legend{frame, contents, false};
    legend.write_levels();
    legend.write_scale();
}

void band_table(drawframe& frame, const legend_contents& contents) {
    legend_painter legend{frame, contents, true};
    legend.write_bands();
    legend.write_scale();
}

int scale_size(double value) {
    const double size = std::abs(value);
    if (!std::isnormal(size) || (size >= least_plain && size <= largest_plain)) return 0;
    // The small allowance keeps a power of ten that is a rounding error short in its own decade.
    return static_cast<int>(std::floor(std::log10(size) + 1e-12));
}

char tag_char(int k) {
    constexpr int letters = 26;
    const int place = (k - 1) % (2 * letters);
    return static_cast<char>(place < letters ? 'a' + place : 'A' + place - letters);
}

char hex_char(int k) {
    // Past "Z" the names go on in lower case, so that every corner of a long path can be read.
    return k < 10 ? static_cast<char>('0' + k) : tag_char(k - 9 + 26);
}

}  // namespace plotcore
