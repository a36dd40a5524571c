// The replay of drawing-command lists: what the painter and the PostScript writer have in common.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "baselib/numeric/box.h"
#include "graphics/plotwindow.h"

/// A position on a device, with y growing downward.
struct device_point {
    int x = 0;
    int y = 0;

    bool operator==(const device_point&) const = default;
};

struct device_rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/// Decodes commands, clips them to the pane, maps them to a device of the given size and hands the
/// results to the device that derives from it.
///
/// Polylines that leave the pane are drawn as separate pieces, and filled polygons are clipped as
/// areas. Whatever has a coordinate that is not finite is left out, and so is a text whose
/// position lies outside the pane.
class playlist {
public:
    playlist(int device_width, int device_height)
        : device_width_{device_width}, device_height_{device_height} {}
    virtual ~playlist() = default;

    /// Replays the layers that a window has on view, each into its area.
    void replay(const plotwindow& window);

    /// Replays a list so that its unit square fills `target`, given in fractions of the device.
    void replay(const drawlist& list, pane_box target);

    /// How far a replay of a window's layers in parts has come.
    struct mark {
        int layer = head_layer;
        std::size_t word = 0;  ///< Where the next command begins in that layer's list.
        bool begun = false;    ///< That list has been begun.
    };

    /// Replays at most `commands` commands of the window's layers from `at` on, and moves `at`
    /// past them; true when the last layer is done. The parts of one window must all be replayed
    /// by the same playlist, and each part must find the window's lists as the last one left them.
    bool replay_part(const plotwindow& window, mark& at, std::size_t commands);

protected:
    enum class round_shape { ellipse, filled_ellipse, arc, filled_sector };

    /// Every list starts in black, unclipped and with texts starting at their position.
    virtual void begin_list() = 0;
    virtual void end_list() = 0;

    /// Sees every command first, and may refuse it by throwing.
    virtual void check(draw_op) {}

    virtual void set_color(int index, int pen_width) = 0;
    virtual void set_text_color(int index) = 0;
    virtual void set_font(const text_font& font) = 0;  ///< Its size is at least 1.
    virtual void set_clip(device_rect rect) = 0;
    virtual void end_clipping() = 0;

    virtual void move_to(device_point) {}
    /// One step of a path; `from` is where the previous step ended unless `move_to` came between.
    virtual void draw_to(device_point from, device_point to) { draw_line(from, to); }
    virtual void draw_line(device_point from, device_point to) = 0;
    virtual void draw_rect(device_rect rect, bool filled) = 0;
    virtual void draw_polyline(std::span<const device_point> points) = 0;
    virtual void draw_polygon(std::span<const device_point> points) = 0;
    /// The angles are in radians, counter-clockwise; an ellipse has none.
    virtual void draw_round(round_shape, device_rect, float /*start*/, float /*end*/) {}
    virtual void draw_text(device_point at, pane_point alignment, const std::string& text) = 0;

    /// The height of one of `lines` text lines that fill the present target, in device units.
    int text_height(int lines) const;

private:
    void begin_target(pane_box target);

    /// One of the two kinds of coordinates that commands hold: pane units or device units.
    struct space {
        bool is_device = false;
        dbox bounds{{0, 0}, {1, 1}};

        point2 read(const drawcmd& command, std::size_t k) const;
        bool contains(point2 p) const { return bounds.contains(p); }
        /// Cuts a segment to the bounds; false when nothing is left of it.
        bool clip(point2& from, point2& to) const {
            return bounds.clip_segment(from, to) != clipped::outside;
        }
        void clip(std::vector<point2>& polygon, std::vector<point2>& scratch) const;
    };

    void play(const drawcmd& command);
    device_point map(const space& in, point2 p) const;
    device_rect read_rect(const space& in, const drawcmd& command) const;
    void play_move(const space& in, point2 to);
    void play_line(const space& in, point2 from, point2 to, bool continues);
    void play_rect(const space& in, const drawcmd& command, bool filled);
    void play_polyline(const space& in, const drawcmd& command);
    void play_polygon(const space& in, const drawcmd& command);

    int device_width_;
    int device_height_;
    device_rect target_;
    space pane_space_;
    space device_space_;

    point2 pane_position_;
    device_point device_position_;
    bool on_pane_ = true;  ///< The current point lies inside the pane.
    pane_point alignment_;

    std::vector<point2> polygon_, scratch_;
    std::vector<device_point> points_;
};
