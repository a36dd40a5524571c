// The drawing-command list: the device-independent record of one layer of one pane.
//
// A command is a header word (count of data words << 16 | opcode) and its data words. Coordinates
// are floats in pane units, colours are palette indices and font sizes are text lines per pane
// height, so a list replays at any size. Stored-plot files hold these words as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class binfile;

/// A position in pane units: 0 to 1 from left to right and from bottom to top.
struct pane_point {
    float x = 0;
    float y = 0;
};

struct pane_box {
    pane_point min;
    pane_point max;
};

inline constexpr pane_box whole_pane{{0, 0}, {1, 1}};

/// The `_device` forms take pixels. Nothing records them, but stored lists may hold them.
enum class draw_op : std::uint16_t {
    end = 0,
    color = 1,
    move = 4,
    move_device = 5,
    line_to = 6,
    line_to_device = 7,
    line = 8,
    line_device = 9,
    rect = 10,
    rect_device = 11,
    fill_rect = 12,
    fill_rect_device = 13,
    ellipse = 14,
    ellipse_device = 15,
    fill_ellipse = 16,
    fill_ellipse_device = 17,
    arc = 18,
    arc_device = 19,
    fill_sector = 20,
    fill_sector_device = 21,
    polyline = 22,
    polyline_device = 23,
    fill_polygon = 24,
    fill_polygon_device = 25,
    flood = 26,
    get_image = 28,
    put_image = 29,
    text = 30,
    clip = 31,
    clip_device = 32,
    end_clip = 33,
    font = 34,
    text_align = 35,
    text_color = 36,
    list_header = 37,
};

namespace font_family {
inline constexpr int arial = 0, times = 1, courier = 2, count = 3;
}

namespace font_style {
inline constexpr int plain = 0, fixed_pitch = 1, italic = 2, bold = 4;
}

/// What a font command holds.
struct text_font {
    int family = font_family::arial;
    int size = 0;  ///< Text lines per pane height.
    int style = font_style::plain;
    int angle = 0;  ///< Degrees, counter-clockwise.
};

/// One command of a list. Words that the command lacks read as zero.
struct drawcmd {
    draw_op op = draw_op::end;
    std::span<const std::uint32_t> data;

    std::uint32_t word(std::size_t i) const { return i < data.size() ? data[i] : 0; }
    float real(std::size_t i) const;
    pane_point point(std::size_t k) const { return {real(2 * k), real(2 * k + 1)}; }
    int color() const { return static_cast<int>(word(0) & 0xffff); }
    int pen_width() const;  ///< Of a colour command; at least 1.
    text_font font() const;
    std::string text() const;
};

class drawlist {
public:
    static constexpr std::size_t max_text = 255;      ///< Longer texts are cut.
    static constexpr std::size_t max_points = 16383;  ///< Longer polygons are split.

    void clear() { words_.clear(); }
    bool empty() const { return words_.empty(); }
    void append(std::uint32_t word) { words_.push_back(word); }
    std::span<const std::uint32_t> words() const { return words_; }

    void setcolor(int index, int width = 1, int style = 0);
    void settextcolor(int index);
    void textfont(int family, int size, int style, int angle);
    void textcenter(float horizontal, float vertical);
    void moveto(pane_point p);
    void lineto(pane_point p);
    void drawline(pane_point from, pane_point to);
    void boxcmd(pane_box box, draw_op op);
    void setclip(pane_box box) { boxcmd(box, draw_op::clip); }
    void fullclip();
    void polycmd(std::span<const pane_point> points, draw_op op);
    void text(std::string_view text);

    /// Writes the list under `id`.
    void write(binfile& file, int id) const;

    /// Replaces the list by the one stored under `id`. A damaged list is an `exec_err`, and leaves
    /// the old content.
    void read(binfile& file, int id);

    /// Walks the commands: `for (const drawcmd command : list)`.
    class iterator {
    public:
        explicit iterator(std::span<const std::uint32_t> rest) : rest_{rest} {}
        drawcmd operator*() const;
        iterator& operator++();
        bool operator==(std::default_sentinel_t) const {
            return rest_.empty() || (rest_.front() & 0xffff) == 0;
        }
        /// The words from this command to the end of the list.
        std::span<const std::uint32_t> rest() const { return rest_; }

    private:
        std::span<const std::uint32_t> rest_;
    };

    iterator begin() const { return iterator{words_}; }
    std::default_sentinel_t end() const { return {}; }

    bool operator==(const drawlist&) const = default;

private:
    void begin_command(draw_op op, std::size_t data_words);
    void append_point(pane_point p);

    std::vector<std::uint32_t> words_;
};
