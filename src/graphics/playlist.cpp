/*
 * Replays recorded lists on a device: commands are decoded, mapped from pane units to pixels, cut
 * to the pane and passed on to drawing calls such as `draw_line` and `draw_polygon`.
 * `begin_target` must run before the first command of a list, since it sets the pixel rectangle
 * that the mapping uses and resets the current point and alignment. `play` then handles one
 * command at a time, and `end_list` closes the list. `replay` does this in one go, while
 * `replay_part` stops after a number of commands and resumes from a mark.
 */
#include "graphics/playlist.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "baselib/runtime/errors.h"

namespace {

// From `move` to `fill_polygon_device` the pixel forms have the odd numbers. The clip pair is the
// other way round, 31 for pane units and 32 for pixels, so it is tested by name.
bool is_device_form(draw_op op) {
    const bool is_shape = op >= draw_op::move && op <= draw_op::fill_polygon_device;
    return is_shape ? static_cast<int>(op) % 2 == 1 : op == draw_op::clip_device;
}

/// Truncates, and keeps unclipped coordinates within what a device can take.
int to_pixels(double value) {
    constexpr double limit = 1 << 20;
    // NaN and huge values are dealt with before the conversion, which is undefined for a double
    // that does not fit an int.
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, -limit, limit));
}

}  // namespace

// `k` counts points, not words. The same words hold signed integers in a pixel command and floats
// in a pane command.
point2 playlist::space::read(const drawcmd& command, std::size_t k) const {
    const auto coordinate = [&](std::size_t i) -> double {
        if (is_device) return static_cast<std::int32_t>(command.word(i));
        return command.real(i);
    };
    return {coordinate(2 * k), coordinate(2 * k + 1)};
}

/// Cuts an area to the bounds by the method of Sutherland and Hodgman.
void playlist::space::clip(std::vector<point2>& polygon, std::vector<point2>& scratch) const {
    if (std::ranges::all_of(polygon, [&](point2 p) { return contains(p); })) return;
    // A point at infinity or NaN would spoil the interpolation below, so such an area is dropped
    // whole.
    if (std::ranges::any_of(polygon, [](point2 p) { return !std::isfinite(p.x + p.y); }))
        polygon.clear();

    // One pass cuts at one bound: a sign of 1 keeps what lies above it, -1 what lies below, and
    // points on the bound stay. The last point is joined to the first, so the area remains closed.
    const auto keep_side = [&](double point2::*axis, double bound, double sign) {
        scratch.clear();
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const point2 p = polygon[i], q = polygon[(i + 1) % polygon.size()];
            const double p_inside = sign * (p.*axis - bound), q_inside = sign * (q.*axis - bound);
            if (p_inside >= 0) scratch.push_back(p);
            if ((p_inside >= 0) == (q_inside >= 0)) continue;
            // The ends lie on different sides here, so the divisor is not zero. From x = 0.5 to x
            // = 1.5 with an upper bound of 1, the distances are 0.5 and -0.5 and t is 0.5.
            const double t = p_inside / (p_inside - q_inside);
            scratch.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            // Set exactly, because rounding could leave the new point just outside.
            scratch.back().*axis = bound;
        }
        // The result of this pass is the input of the next.
        polygon.swap(scratch);
    };
    for (const auto axis : {&point2::x, &point2::y}) {
        keep_side(axis, bounds.min.*axis, 1);
        keep_side(axis, bounds.max.*axis, -1);
    }
}

void playlist::replay(const plotwindow& window) {
    for (int layer = head_layer; layer <= side_layer; ++layer)
        if (window.shows(layer)) replay(window.lists[layer], window.area(layer));
}

void playlist::replay(const drawlist& list, pane_box target) {
    if (list.empty()) return;
    begin_target(target);
    for (const drawcmd command : list) play(command);
    end_list();
}

// Returns false when commands remain and true when all layers are done. The count is shared by the
// layers. Between calls the lists must not change, since the mark is a word offset, and this
// object must not replay anything else, since the target, current point and alignment are kept in
// it.
bool playlist::replay_part(const plotwindow& window, mark& at, std::size_t commands) {
    for (; at.layer <= side_layer; ++at.layer, at.word = 0, at.begun = false) {
        const drawlist& list = window.lists[at.layer];
        if (!window.shows(at.layer) || list.empty()) continue;
        // Skipped on resuming, as it would reset the current point and alignment in mid-list.
        if (!at.begun) begin_target(window.area(at.layer));
        at.begun = true;
        for (drawlist::iterator command{list.words().subspan(at.word)};
             command != std::default_sentinel; ++command) {
            if (commands-- == 0) {
                // The offset of the command that was not played: with 10 words in the list and 4
                // left, the next call starts at word 6.
                at.word = list.words().size() - command.rest().size();
                return false;
            }
            play(*command);
        }
        end_list();
    }
    return true;
}

void playlist::begin_target(pane_box target) {
    const double width = device_width_, height = device_height_;
    target_.left = to_pixels(width * target.min.x);
    target_.right = target_.left + to_pixels(width * (target.max.x - target.min.x));
    // Pane units grow upward and pixels downward. On a device 400 high, a target from 0.25 to 0.75
    // has its bottom at 300 and its top at 100.
    target_.bottom = to_pixels(height * (1 - target.min.y));
    target_.top = target_.bottom - to_pixels(height * (target.max.y - target.min.y));
    device_space_ = {
        true,
        {{1.0 * target_.left, 1.0 * target_.top}, {1.0 * target_.right, 1.0 * target_.bottom}}};
    pane_position_ = {};
    // Needs `target_` as set above. Until the first move, the current point is the lower left
    // corner.
    device_position_ = map(pane_space_, pane_position_);
    on_pane_ = true;
    alignment_ = {};
    begin_list();
}

// Rounds to the nearest pixel, with an exact half going down: 200 pixels over 30 lines give 7. The
// result is at least 1.
int playlist::text_height(int lines) const {
    return std::max(1,
                    to_pixels(static_cast<double>(target_.bottom - target_.top) / lines + 0.499));
}

void playlist::play(const drawcmd& command) {
    using enum draw_op;
    check(command.op);
    const bool in_pixels = is_device_form(command.op);
    const space& in = in_pixels ? device_space_ : pane_space_;
    const auto round = [&](round_shape shape) {
        // Ellipses have four data words, so both angles read as zero for them.
        draw_round(shape, read_rect(in, command), command.real(4), command.real(5));
    };

    // Each device form follows the pane form of the same command.
    switch (static_cast<draw_op>(static_cast<int>(command.op) - in_pixels)) {
    case color: return set_color(command.color(), command.pen_width());
    case text_color: return set_text_color(command.color());
    case move: return play_move(in, in.read(command, 0));
    // A pane line starts from the unclipped float position, so it keeps its slope even when the
    // previous point lay outside.
    case line_to: {
        const point2 here{1.0 * device_position_.x, 1.0 * device_position_.y};
        return play_line(in, in_pixels ? here : pane_position_, in.read(command, 0), true);
    }
    case line: return play_line(in, in.read(command, 0), in.read(command, 1), false);
    case rect: return play_rect(in, command, false);
    case fill_rect: return play_rect(in, command, true);
    case ellipse: return round(round_shape::ellipse);
    case fill_ellipse: return round(round_shape::filled_ellipse);
    case arc: return round(round_shape::arc);
    case fill_sector: return round(round_shape::filled_sector);
    case polyline: return play_polyline(in, command);
    case fill_polygon: return play_polygon(in, command);
    case clip: {
        device_rect bounds = read_rect(in, command);
        // Only the pixel form loses a pixel at the right and bottom: 0 to 100 is passed on as 0 to
        // 99.
        bounds.right -= in_pixels;
        bounds.bottom -= in_pixels;
        return set_clip(bounds);
    }
    case end_clip: return end_clipping();
    case font:
        if (command.font().size > 0) set_font(command.font());
        return;
    case text_align: alignment_ = command.point(0); return;
    case text:
        // A text is shown whole or not at all here, depending on whether the current point lies in
        // the pane.
        if (on_pane_ && !command.data.empty())
            draw_text(device_position_, alignment_, command.text());
        return;
    // These three pass the check when a stored list is read, so they are refused only on replay.
    case flood: exec_err("FLOOD NOT SUPPORTED");
    case get_image: exec_err("GETIMAGE NOT SUPPORTED");
    case put_image: exec_err("PUTIMAGE NOT SUPPORTED");
    default: return;
    }
}

device_point playlist::map(const space& in, point2 p) const {
    if (in.is_device) return {to_pixels(p.x), to_pixels(p.y)};
    return {target_.left + to_pixels((target_.right - target_.left) * p.x),
            target_.bottom - to_pixels((target_.bottom - target_.top) * p.y)};
}

// Sorts the corners, because the upward y axis makes the lower pane corner the larger pixel y.
device_rect playlist::read_rect(const space& in, const drawcmd& command) const {
    const device_point a = map(in, in.read(command, 0)), b = map(in, in.read(command, 1));
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void playlist::play_move(const space& in, point2 to) {
    // Kept even for a point outside, as a following `line_to` must start from there. The device
    // itself is moved only to points inside.
    if (!in.is_device) pane_position_ = to;
    on_pane_ = in.contains(to);
    if (!on_pane_) return;
    device_position_ = map(in, to);
    move_to(device_position_);
}

void playlist::play_line(const space& in, point2 from, point2 to, bool continues) {
    if (!in.is_device) pane_position_ = to;
    // Both tests concern the ends as recorded, so they come before the clip.
    on_pane_ = in.contains(to);
    const bool enters = !in.contains(from);
    if (!in.clip(from, to)) return;
    const device_point start = map(in, from);
    device_position_ = map(in, to);
    if (!continues) return draw_line(start, device_position_);
    // A line that comes in from outside starts at the border, where the device's own position is
    // not yet.
    if (enters) move_to(start);
    draw_to(start, device_position_);
}

void playlist::play_rect(const space& in, const drawcmd& command, bool filled) {
    const device_rect whole = read_rect(in, command);
    // A box that reaches over the edge is drawn as the smaller box within the target. One that
    // shrinks to a line or a point is still drawn.
    const device_rect cut{std::max(whole.left, target_.left), std::max(whole.top, target_.top),
                          std::min(whole.right, target_.right),
                          std::min(whole.bottom, target_.bottom)};
    if (cut.left <= cut.right && cut.top <= cut.bottom) draw_rect(cut, filled);
}

void playlist::play_polyline(const space& in, const drawcmd& command) {
    const auto finish_piece = [&] {
        if (!points_.empty()) draw_polyline(points_);
        points_.clear();
    };
    points_.clear();
    for (std::size_t k = 1; k < command.data.size() / 2; ++k) {
        point2 from = in.read(command, k - 1), to = in.read(command, k);
        // A segment that starts outside cannot join the piece before it. For points inside,
        // outside, inside, the first piece ends at the border where the line leaves, and a second
        // begins where it comes back.
        if (!in.contains(from)) finish_piece();
        if (!in.clip(from, to)) continue;
        if (points_.empty()) points_.push_back(map(in, from));
        points_.push_back(map(in, to));
    }
    finish_piece();
}

void playlist::play_polygon(const space& in, const drawcmd& command) {
    polygon_.clear();
    for (std::size_t k = 0; k < command.data.size() / 2; ++k)
        polygon_.push_back(in.read(command, k));
    // An area is cut as a whole, not edge by edge like a polyline, so that it stays closed along
    // the border. One that lies wholly outside ends up empty and is not drawn.
    in.clip(polygon_, scratch_);
    points_.clear();
    for (const point2 p : polygon_) points_.push_back(map(in, p));
    if (!points_.empty()) draw_polygon(points_);
}
