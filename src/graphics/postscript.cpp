/*
 * Turns a window's drawing lists into an EPS document. `write_file` has `document` build the whole
 * text in memory, where a `writer` receives the replayed commands from `playlist` and appends
 * PostScript lines. The writer tracks the pen, font and current point it has already put into the
 * text, so it writes state only when it changes and joins successive line-to commands into one
 * path. That path must be stroked before anything that would discard it or change its pen.
 */
#include "graphics/postscript.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <span>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/palette.h"
#include "graphics/playlist.h"

namespace postscript {
namespace {

// In tenths of a point.
constexpr int page_width = 7200;
// 7200 by 5400 tenths are 720 by 540 points. With the prolog's shift of 36 this gives its bounding
// box, 36 to 756 and 36 to 576, so the sizes and the prolog must change together.
constexpr int page_height = 5400;

// `S` turns the axes about the current point, then moves back by cx times the string's width and
// down by h before it shows the string. Its gsave and grestore leave the path and current point as
// they were, so text can fall in the middle of a path.
constexpr const char* prolog =
    "%%BoundingBox: 36 36 756 576\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/S {gsave       % h cx (string) angle S % prints rotated string\n"
    "    currentpoint translate rotate\n"
    "    dup 4 1 roll\n"
    "    stringwidth pop\n"
    "    mul neg\n"
    "    exch neg\n"
    "    moveto\n"
    "    show\n"
    "    grestore } bind def\n"
    "/LS {lineto stroke} bind def\n"
    "/L {lineto} bind def\n"
    "/M {moveto} bind def\n"
    "/C {setrgbcolor} bind def\n"
    "/F {exch findfont exch scalefont setfont} bind def\n"
    "/N {newpath moveto} bind def\n"
    "/CF {closepath fill} bind def\n"
    "% to force outline: /CF {closepath gsave fill grestore stroke} bind def\n"
    "/CS {closepath stroke} bind def\n"
    "%%EndProlog\n"
    "36 36 translate\n"
    "0.1 0.1 scale\n";

/// The commands that have no PostScript form.
constexpr std::pair<draw_op, const char*> refused_commands[] = {
    {draw_op::move_device, "EMF movep"},
    {draw_op::line_to_device, "EMF drawp"},
    {draw_op::line_device, "EMF linep"},
    {draw_op::rect_device, "EMF rectp"},
    {draw_op::fill_rect_device, "EMF rectfillp"},
    {draw_op::ellipse, "EMF ellipse"},
    {draw_op::ellipse_device, "EMF ellipsep"},
    {draw_op::fill_ellipse, "EMF ellipsefill"},
    {draw_op::fill_ellipse_device, "EMF ellipsefillp"},
    {draw_op::arc, "EMF arc"},
    {draw_op::arc_device, "EMF arcp"},
    {draw_op::fill_sector, "EMF arcfill"},
    {draw_op::fill_sector_device, "EMF arcfillp"},
    {draw_op::polyline_device, "EMF polyp"},
    {draw_op::fill_polygon_device, "EMF polyfillp"},
    {draw_op::clip_device, "EMF clipwinp"},
};

std::string coordinates(device_point p) {
    // PostScript's y grows upward, so y is flipped: the device point (100, 400) becomes "100
    // 5000".
    return std::to_string(p.x) + ' ' + std::to_string(page_height - p.y);
}

std::string outline(device_rect r) {
    return coordinates({r.left, r.top}) + " N " + coordinates({r.right, r.top}) + " L " +
           coordinates({r.right, r.bottom}) + " L " + coordinates({r.left, r.bottom}) + " L";
}

// Parentheses delimit a PostScript string and a backslash starts an escape, so each gets a
// backslash in front.
std::string escaped(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') result += '\\';
        result += c;
    }
    return result;
}

// Setters record what the list wants in `wanted_`, while `written_` holds what the text has set
// since the last gsave. Comparing the two decides whether a colour, width or font must be written.
class writer : public playlist {
public:
    writer(std::string& out, int pen_factor)
        : playlist{page_width, page_height},
          out_{out},
          width_unit_{pen_factor * page_width >> 10} {}

private:
    /// The graphics state, as the list wants it or as the file has it.
    struct pen_state {
        // Empty in `written_` means that the state has not been set since the last gsave.
        std::optional<int> color;
        std::optional<int> width;
        std::string font;
    };

    void put(const std::string& line) { (out_ += line) += '\n'; }

    void begin_list() override {
        wanted_ = written_ = {};
        text_color_ = palette::black;
        has_text_color_ = clipped_ = false;
        current_point_.reset();
        font_size_ = font_angle_ = 0;
        put("gsave");
    }

    void end_list() override {
        // `grestore` brings back the old path, so an unstroked one would be lost without this.
        end_path();
        put("grestore");
    }

    void check(draw_op op) override {
        for (const auto& [refused, message] : refused_commands)
            if (op == refused) MB::uncle(message);
    }

    void set_color(int index, int pen_width) override {
        wanted_.color = index;
        wanted_.width = pen_width;
        if (!has_text_color_) text_color_ = index;
        write_pen();
    }

    void set_text_color(int index) override {
        text_color_ = index;
        has_text_color_ = true;
    }

    void set_font(const text_font& font) override {
        font_size_ = text_height(font.size);
        font_angle_ = font.angle;
        wanted_.font = (font.family == font_family::arial ? "/Helvetica " : "/Times-Roman ") +
                       std::to_string(font_size_) + " F";
        put(written_.font = wanted_.font);
    }

    void set_clip(device_rect rect) override {
        // PostScript's `clip` can only shrink the clipping area, so the old rectangle has to be
        // undone before a new one is set.
        if (clipped_) end_clipping();  // A new rectangle replaces the old one, as on the screen.
        end_path();
        put(outline(rect) + " closepath clip newpath");
        clipped_ = true;
    }

    void end_clipping() override {
        // Stroked first, because `outline` begins with `newpath` and would drop the pending lines.
        end_path();
        // Goes back to the state that `begin_list` saved and saves it again, so the `grestore` in
        // `end_list` still has its partner. Colour, width and font are lost with it; clearing
        // `written_` makes the next drawing write them again from `wanted_`.
        put("grestore gsave");
        written_ = {};
        clipped_ = false;
    }

    void move_to(device_point p) override {
        end_path();
        write_move(p);
    }

    void draw_to(device_point from, device_point to) override {
        // Comes before the point test, since a change of pen strokes the path and restarts it.
        // Steps (0,0) to (10,0) to (10,10) then give one M, two L and a single stroke.
        write_pen();
        if (current_point_ != from) write_move(from);
        put(coordinates(to) + " L");
        current_point_ = to;
        stroke_pending_ = true;
    }

    void draw_line(device_point from, device_point to) override {
        begin_shape();
        put(coordinates(from) + " M " + coordinates(to) + " LS");
    }

    void draw_rect(device_rect rect, bool filled) override {
        begin_shape();
        put(outline(rect) + (filled ? " CF" : " CS"));
    }

    void draw_polyline(std::span<const device_point> points) override {
        begin_shape();
        put(coordinates(points.front()) + " M");
        // Needs a non-empty span. Three points give M, L and LS; the last point is left to LS,
        // which also strokes.
        for (std::size_t i = 1; i + 1 < points.size(); ++i) put(coordinates(points[i]) + " L");
        put(coordinates(points.back()) + " LS");
    }

    void draw_polygon(std::span<const device_point> points) override {
        begin_shape();
        put(coordinates(points.front()) + " N");
        for (const device_point p : points.subspan(1)) put(coordinates(p) + " L");
        put("CF");
    }

    void draw_text(device_point at, pane_point alignment, const std::string& text) override {
        constexpr int default_lines = 40;
        constexpr double ascent = 0.8;  // Of the font size.
        // The font and colour are settled before the move, and the font is written again if a
        // `grestore` has dropped it.
        if (wanted_.font.empty()) set_font({.size = default_lines});
        if (written_.font != wanted_.font) put(written_.font = wanted_.font);
        write_color(text_color_);
        if (current_point_ != at) write_move(at);
        // Alignment x is the share of the text's width to shift left, so 0.5 centres it. The
        // downward shift for size 180 and alignment y 0.5 is 180 * 0.5 * 0.8 = 72.
        put(strformat("%d %4.2f (%s) %d S", static_cast<int>(font_size_ * alignment.y * ascent),
                      alignment.x, escaped(text).c_str(), font_angle_));
    }

    void begin_shape() {
        end_path();
        write_pen();
    }

    /// Strokes what the line-to commands have built. No current point is left after it.
    void end_path() {
        if (stroke_pending_) put("stroke");
        stroke_pending_ = false;
        current_point_.reset();
    }

    /// Strokes the path so far with the pen it was drawn with, and stays at its end.
    void break_path() {
        if (!stroke_pending_) return;
        const device_point end = *current_point_;
        end_path();
        write_move(end);
    }

    void write_move(device_point p) {
        put(coordinates(p) + " M");
        current_point_ = p;
    }

    void write_color(int index) {
        if (written_.color == index) return;
        // `stroke` paints the whole path in the colour in force at that moment, so earlier
        // segments must be stroked before the colour changes.
        break_path();
        const rgb c = palette::color(index);
        put(strformat("%4.2f %4.2f %4.2f C", c.red / 255.0, c.green / 255.0, c.blue / 255.0));
        written_.color = index;
    }

    void write_pen() {
        // With no colour wanted or written, PostScript's initial black holds. If text has set a
        // colour but the list has chosen no pen, lines go back to black.
        if (wanted_.color || written_.color) write_color(wanted_.color.value_or(palette::black));
        if (written_.width == wanted_.width) return;
        break_path();
        // The dereference relies on `written_.width` being set only from `wanted_.width`, and on
        // `begin_list` clearing both: when they differ, the wanted one has a value.
        put(strformat("%d setlinewidth", *wanted_.width * width_unit_));
        written_.width = wanted_.width;
    }

    std::string& out_;
    // In tenths of a point per unit of pen width: factor 1 gives 7200 >> 10 = 7, so a pen width of
    // 2 is written as 14.
    int width_unit_;
    pen_state wanted_, written_;
    int text_color_ = palette::black;
    bool has_text_color_ = false;  ///< Until it has one, a list writes in its pen colour.
    std::optional<device_point> current_point_;
    bool stroke_pending_ = false;
    bool clipped_ = false;
    int font_size_ = 0;
    int font_angle_ = 0;
};

}  // namespace

std::string document(const plotwindow& window, int pen_factor, const std::string& title) {
    std::string one_line_title = title;
    // A line break in the title would end its comment line and turn the rest into program text.
    // The test takes an unsigned char so that bytes above 127 do not count as negative and get
    // replaced.
    std::ranges::replace_if(
        one_line_title, [](unsigned char c) { return c < ' '; }, ' ');
    std::string out =
        "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Morvane5\n%%Title: " + one_line_title + '\n' + prolog;
    // The writer holds a reference to `out` and carries its pen state from part to part, so one
    // writer serves the whole loop. Events are pumped between parts, and the window's lists must
    // not change meanwhile.
    writer replay{out, pen_factor};
    playlist::mark at;
    while (!replay.replay_part(window, at, dialog::items_between_pumps)) dialog::pump_events();
    return out + "showpage\n% END\n";
}

bool write_file(const plotwindow& window, int pen_factor, const std::string& path) {
    const dialog::busy_cursor busy;
    // Built before the file is opened, so an exception during the replay leaves an existing file
    // untouched.
    const std::string text = document(window, pen_factor, path);
    std::ofstream file{path, std::ios::binary};
    file << text;
    // Closing flushes the buffer, so the test below also catches a failed last write as well as a
    // failed open.
    file.close();
    return !file.fail();
}

}  // namespace postscript
