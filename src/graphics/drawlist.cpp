#include "graphics/drawlist.h"

#include <algorithm>
#include <bit>
#include <exception>

#include "baselib/runtime/binfile.h"
#include "baselib/runtime/errors.h"
#include "graphics/dialog.h"
#include "graphics/palette.h"

namespace {

/// Longer lists are written on another thread while the window is let in: a few milliseconds.
constexpr std::size_t words_written_at_once = std::size_t{1} << 20;

constexpr std::uint32_t header_word(draw_op op, std::size_t data_words) {
    return static_cast<std::uint32_t>(data_words) << 16 | static_cast<std::uint32_t>(op);
}

constexpr draw_op op_of(std::uint32_t header) { return static_cast<draw_op>(header & 0xffff); }

constexpr std::size_t count_of(std::uint32_t header) { return header >> 16; }

constexpr std::uint32_t field(int value, int bits, int shift) {
    return (static_cast<std::uint32_t>(value) & ((1u << bits) - 1)) << shift;
}

void put_word(binfile& file, std::uint32_t word) { file.put_long(static_cast<std::int32_t>(word)); }

std::uint32_t get_word(binfile& file) { return static_cast<std::uint32_t>(file.get_long()); }

/// Whether a command from a file has the data words that its opcode calls for.
bool is_well_formed(const drawcmd& command) {
    using enum draw_op;
    const std::size_t count = command.data.size();
    switch (command.op) {
    case end_clip: return count == 0;
    case font: return count == 1;
    case color:
    case text_color: return count == 1 && command.color() < palette::size;
    case move:
    case move_device:
    case line_to:
    case line_to_device:
    case text_align: return count == 2;
    case clip:
    case clip_device: return count == 4;
    case flood:
    case get_image:
    case put_image: return true;
    default: break;
    }
    if (command.op >= line && command.op <= fill_ellipse_device) return count == 4;
    if (command.op >= arc && command.op <= fill_sector_device) return count == 6;
    if (command.op >= polyline && command.op <= fill_polygon_device) return count % 2 == 0;
    return true;
}

}  // namespace

float drawcmd::real(std::size_t i) const { return std::bit_cast<float>(word(i)); }

int drawcmd::pen_width() const { return std::max(1, static_cast<int>(word(0) >> 24)); }

text_font drawcmd::font() const {
    const auto bits = [&](int count, int shift) {
        return static_cast<int>(word(0) >> shift & ((1u << count) - 1));
    };
    return {.family = bits(8, 24), .size = bits(8, 16), .style = bits(3, 12), .angle = bits(12, 0)};
}

std::string drawcmd::text() const {
    std::string result;
    for (std::size_t i = 0; i < 4 * data.size(); ++i) {
        const auto byte = static_cast<char>(data[i / 4] >> 8 * (i % 4));
        if (byte == 0) break;
        result += byte;
    }
    return result;
}

drawcmd drawlist::iterator::operator*() const {
    const std::size_t count = std::min(count_of(rest_.front()), rest_.size() - 1);
    return {op_of(rest_.front()), rest_.subspan(1, count)};
}

drawlist::iterator& drawlist::iterator::operator++() {
    rest_ = rest_.subspan(1 + (**this).data.size());
    return *this;
}

void drawlist::begin_command(draw_op op, std::size_t data_words) {
    append(header_word(op, data_words));
}

void drawlist::append_point(pane_point p) {
    append(std::bit_cast<std::uint32_t>(p.x));
    append(std::bit_cast<std::uint32_t>(p.y));
}

void drawlist::setcolor(int index, int width, int style) {
    begin_command(draw_op::color, 1);
    append(field(width, 8, 24) | field(style, 8, 16) | field(index, 16, 0));
}

void drawlist::settextcolor(int index) {
    begin_command(draw_op::text_color, 1);
    append(field(index, 16, 0));
}

void drawlist::textfont(int family, int size, int style, int angle) {
    begin_command(draw_op::font, 1);
    append(field(family, 8, 24) | field(size, 8, 16) | field(style, 3, 12) | field(angle, 12, 0));
}

void drawlist::textcenter(float horizontal, float vertical) {
    begin_command(draw_op::text_align, 2);
    append_point({horizontal, vertical});
}

void drawlist::moveto(pane_point p) {
    begin_command(draw_op::move, 2);
    append_point(p);
}

void drawlist::lineto(pane_point p) {
    begin_command(draw_op::line_to, 2);
    append_point(p);
}

void drawlist::drawline(pane_point from, pane_point to) { boxcmd({from, to}, draw_op::line); }

void drawlist::boxcmd(pane_box box, draw_op op) {
    begin_command(op, 4);
    append_point(box.min);
    append_point(box.max);
}

void drawlist::fullclip() { begin_command(draw_op::end_clip, 0); }

void drawlist::polycmd(std::span<const pane_point> points, draw_op op) {
    while (!points.empty()) {
        const std::size_t count = std::min(points.size(), max_points);
        begin_command(op, 2 * count);
        for (const pane_point p : points.first(count)) append_point(p);
        points = points.subspan(count);
    }
}

/// The first character is the low byte of the first word, so a text survives byte swapping.
void drawlist::text(std::string_view text) {
    if (text.empty()) return;
    text = text.substr(0, max_text);
    const std::size_t count = text.size() / 4 + 1;
    begin_command(draw_op::text, count);
    const std::size_t first = words_.size();
    words_.resize(first + count);
    for (std::size_t i = 0; i < text.size(); ++i)
        words_[first + i / 4] |= field(text[i], 8, static_cast<int>(8 * (i % 4)));
}

void drawlist::write(binfile& file, int id) const {
    put_word(file, header_word(draw_op::list_header, 1));
    put_word(file, static_cast<std::uint32_t>(id));
    // A picture of a large mesh is tens of megabytes: in the file's own byte order it is written
    // in one piece, and a long one while the window is let in. A halt or close raised meanwhile
    // leaves once the list is whole in the file.
    const std::size_t bytes = words_.size() * sizeof(std::uint32_t);
    std::exception_ptr raised;
    if (file.swap) {
        for (const std::uint32_t word : words_) put_word(file, word);
    } else if (words_.size() < words_written_at_once) {
        file.write(words_.data(), bytes);
    } else {
        file.write_ticking(words_.data(), bytes, [&] {
            if (raised) return;
            try {
                dialog::pump_events();
            } catch (...) {
                raised = std::current_exception();
            }
        });
    }
    put_word(file, 0);
    if (raised) std::rethrow_exception(raised);
}

void drawlist::read(binfile& file, int id) {
    if (op_of(get_word(file)) != draw_op::list_header) exec_err("Bad View Header");
    if (get_word(file) != static_cast<std::uint32_t>(id)) exec_err("Bad View Header");

    // A list of a large mesh takes a while to read: the window is let in as it is read, and the
    // list is changed only when it has been read whole.
    drawlist stored;
    int commands = 0;
    for (std::uint32_t header = 0; op_of(header = get_word(file)) != draw_op::end;) {
        dialog::pump_at(++commands);
        const std::size_t count = count_of(header);
        stored.append(header);
        for (std::size_t i = 0; i < count; ++i) stored.append(get_word(file));
        if (!is_well_formed({op_of(header), stored.words().last(count)}))
            exec_err("GARBLED PLOTFILE");
    }
    *this = std::move(stored);
}
