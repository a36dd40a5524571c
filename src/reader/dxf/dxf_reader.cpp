// Reading a DXF file: a sequence of groups, each a line with a code and a line with a value. A
// group with code 0 starts a record, which runs up to the next one.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/binfile.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "reader/dxf/drawing.h"

namespace rddxf {
namespace {

using mathfn::degree;
using std::numbers::pi;

constexpr int most_items = 1999;  ///< of segments, and of texts
constexpr double largest_number = 1e30;
/// A range that whole turns bring no further than this above 0 is taken one turn further: an arc
/// whose ends meet is whole.
constexpr double least_sweep = 1e-9;
/// A polyline vertex with a smaller bulge starts a straight segment.
constexpr double least_bulge = 1e-12;
/// An ellipse's major axis lies along x or y if its smaller component is at most this share of its
/// length.
constexpr double axis_tolerance = 1e-6;
/// Each line of an MTEXT stands this share of the drawing's height below the one before, so that
/// the lines keep their order among the texts.
constexpr double mtext_line_drop = 1e-6;

namespace code {
enum {
    record = 0,
    text = 1,
    name = 2,
    more_text = 3,
    layer = 8,
    point = 10,  ///< x; y and z follow under the codes 10 and 20 above
    second_point = 11,
    size = 40,  ///< a radius, a text height or a ratio of axes
    start_parameter = 41,
    end_parameter = 42,
    bulge = 42,
    start_angle = 50,
    end_angle = 51,
    flags = 70,
    normal_z = 230  ///< of the extrusion direction
};
}

struct group {
    int code = 0;
    std::string value;
    int line = 0;

    double number() const {
        const auto parsed = bstring::to_real(value);
        if (!parsed || !(std::abs(*parsed) <= largest_number))
            throw dxf_error{"Invalid Number", line};
        return *parsed;
    }
};

struct record {
    std::string type;  ///< empty at the end of the file
    std::vector<group> groups;
    int line = 0;

    const group* find(int code) const {
        const auto found = std::ranges::find(groups, code, &group::code);
        return found == groups.end() ? nullptr : &*found;
    }
    std::string text(int code) const { return find(code) ? find(code)->value : ""; }
    double number(int code, double otherwise = 0) const {
        return find(code) ? find(code)->number() : otherwise;
    }
    point3 point(int code) const { return find(code) ? get_xyz(find(code)) : point3{}; }

    /// Drawing programs mirror an entity by turning its plane over.
    bool mirrored() const { return number(code::normal_z, 1) < 0; }

    /// The point whose x is the given group.
    point3 get_xyz(const group* x) const {
        const auto follows = [&](int step) {
            return step < groups.data() + groups.size() - x && x[step].code == x->code + 10 * step;
        };
        if (!follows(1)) throw dxf_error{"Invalid Y-coord code", x->line};
        return {x->number(), x[1].number(), follows(2) ? x[2].number() : 0};
    }
};

struct vertex {
    point3 place{};
    double bulge = 0;  ///< the tangent of a quarter of the sweep to the next vertex
};

/// From the coordinates of a mirrored entity's own plane to those of the drawing.
point3 turn_over(point3 p) { return {-p.x, p.y, -p.z}; }

/// The points centre + u·cos t + v·sin t from t = `from` to `to`, at most a degree apart.
dpoint3vector trace_conic(point3 centre, point3 u, point3 v, double from, double to) {
    const int steps = static_cast<int>(std::abs(to - from) / degree) + 1;
    dpoint3vector trace;
    for (int k = 0; k <= steps; ++k) {
        const double t = from + (to - from) * k / steps;
        trace.push(centre + u * std::cos(t) + v * std::sin(t));
    }
    return trace;
}

text_tag first_tag(std::string_view words) {
    words.remove_prefix(std::min(words.find_first_not_of(' '), words.size()));
    const std::string tag = bstring::upcase(words.substr(0, words.find_first_of(" (")));
    if (tag == "VALUE" || tag == "NATURAL" || tag == "LOAD") return text_tag::condition;
    return tag == "POINT" ? text_tag::point : text_tag::none;
}

/// An angle or parameter range brought into (0, `turn`].
double forward_sweep(double from, double to, double turn) {
    const double sweep = std::fmod(to - from, turn);
    return sweep > least_sweep ? sweep : sweep + turn;
}

class dxf_reader {
public:
    explicit dxf_reader(binfile& file) : file_{file} {}

    drawing read() {
        next_item();
        for (next_record(); now_.type != "EOF"; next_record()) {
            if (now_.type.empty() || (now_.type == "SECTION" && !now_.find(code::name))) {
                debug_print("BAD SECTION HEAD (%d)%s\n", item_.code, item_.value.c_str());
                throw dxf_error{"Illegal Group ID", lines_};
            }
            if (now_.type == "SECTION") section_ = now_.text(code::name);
            if (now_.type == "ENDSEC") section_.clear();
            if (section_ == "TABLES" && now_.type == "LAYER") read_layer();
            if (section_ == "ENTITIES") read_entity();
        }
        return std::move(picture_);
    }

private:
    void next_item() {
        std::string code_line;
        if (!file_.read_line(code_line) || !file_.read_line(item_.value)) {
            item_ = {code::record, "", lines_};
            return;
        }
        item_.line = lines_ += 2;
        item_.code = bstring::to_int(code_line).value_or(code::record);
    }

    void next_record() {
        while (item_.code != code::record) next_item();
        now_ = {bstring::trim(item_.value), {}, item_.line};
        for (next_item(); item_.code != code::record; next_item()) now_.groups.push_back(item_);
    }

    void read_layer() {
        const std::string name = now_.text(code::name);
        if (picture_.layers.empty()) picture_.layers.push_back("0");
        if (!name.starts_with('0')) picture_.layers.push_back(name);
    }

    int lookup_layer() const {
        const std::string name = now_.text(code::layer);
        if (name.empty() || name.starts_with('0')) return 0;
        const auto found = std::ranges::find(picture_.layers, name);
        return found == picture_.layers.end() ? unknown_layer
                                              : static_cast<int>(found - picture_.layers.begin());
    }

    void read_entity() {
        const std::string& type = now_.type;
        if (type == "VERTEX" && polyline_) {
            polyline_->vertices.push_back({now_.point(code::point), now_.number(code::bulge)});
            return;
        }
        if (polyline_) put_polyline(*std::exchange(polyline_, std::nullopt));
        if (type == "TEXT") read_text();
        if (type == "MTEXT") read_mtext();
        if (type == "LINE")
            put_segment(
                {{now_.point(code::point), now_.point(code::second_point)}, lookup_layer()});
        if (type == "ARC" || type == "CIRCLE") read_arc();
        if (type == "ELLIPSE") read_ellipse();
        if (type == "LWPOLYLINE") read_lwpolyline();
        if (type == "POLYLINE") polyline_ = polyline_entity();
    }

    text text_entity(std::string words) {
        text_height_ = now_.number(code::size, text_height_);
        return {now_.point(code::point), text_height_, std::move(words), lookup_layer()};
    }

    void read_text() {
        text entity = text_entity(now_.text(code::text));
        if (now_.mirrored()) entity.place = turn_over(entity.place);
        put_text(std::move(entity));
    }

    void read_mtext() {
        std::string whole;
        for (const group& g : now_.groups)
            if (g.code == code::text || g.code == code::more_text) whole += g.value;
        text piece = text_entity("");
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const bool escaped = whole[i] == '\\' && i + 1 < whole.size();
            if (escaped) ++i;
            if (!escaped || whole[i] != 'P') {
                piece.words += whole[i];
                continue;
            }
            put_text(piece);
            piece.words.clear();
            piece.place.y -= mtext_line_drop * std::max(picture_.box.size().y, 0.0);
        }
        if (!piece.words.empty()) put_text(piece);
    }

    void read_arc() {
        const point3 centre = now_.point(code::point);
        const double radius = now_.number(code::size), from = now_.number(code::start_angle);
        const double sweep = forward_sweep(from, now_.number(code::end_angle, 360), 360);
        const double start = std::fmod(from, 360) * degree;
        segment arc{
            trace_conic(centre, {radius, 0, 0}, {0, radius, 0}, start, start + sweep * degree),
            lookup_layer(), true, centre, sweep};
        if (now_.mirrored()) {
            for (point3& p : arc.trace) p = turn_over(p);
            arc.centre = turn_over(centre);
            arc.sweep = -sweep;
        }
        put_segment(std::move(arc));
    }

    /// A script can draw only ellipses whose axes lie along x and y, a quarter turn at a time.
    void read_ellipse() {
        const point3 centre = now_.point(code::point), major = now_.point(code::second_point);
        const double ratio = now_.number(code::size);
        if (ratio != 1 &&
            std::min(std::abs(major.x), std::abs(major.y)) > axis_tolerance * norm(major))
            throw dxf_error{"An ELLIPSE must have its axes along X and Y", now_.line};
        // Its centre and axis are in the drawing's coordinates: mirroring only reverses its sense.
        const point3 minor = lift(left_normal(major.xy()) * (now_.mirrored() ? -ratio : ratio));
        const double from = std::fmod(now_.number(code::start_parameter), 2 * pi);
        const double sweep = forward_sweep(from, now_.number(code::end_parameter, 2 * pi), 2 * pi);
        const int pieces = std::max(static_cast<int>(sweep / (pi / 2) + 0.9999), 1);
        const int first = picture_.segments.size() + 1;
        for (int k = 0; k < pieces; ++k) {
            const double start = from + k * sweep / pieces;
            put_segment({trace_conic(centre, major, minor, start, start + sweep / pieces),
                         lookup_layer(), true, centre});
        }
        link_run(first);
    }

    struct polyline {
        int layer = 0;
        bool closed = false;
        bool mirrored = false;
        std::vector<vertex> vertices;
    };

    polyline polyline_entity() const {
        constexpr int closed = 1, spatial = 8;  // a spatial polyline has no plane of its own
        const auto flags = static_cast<int>(std::fmod(now_.number(code::flags), 256));
        return {lookup_layer(), (flags & closed) != 0, now_.mirrored() && !(flags & spatial), {}};
    }

    void read_lwpolyline() {
        polyline line = polyline_entity();
        for (const group& g : now_.groups) {
            if (g.code == code::point) line.vertices.push_back({now_.get_xyz(&g)});
            if (g.code == code::bulge && !line.vertices.empty())
                line.vertices.back().bulge = g.number();
        }
        put_polyline(std::move(line));
    }

    void put_polyline(polyline line) {
        if (line.mirrored) {
            for (vertex& v : line.vertices) v = {turn_over(v.place), -v.bulge};
        }
        const int first = picture_.segments.size() + 1;
        const std::size_t count = line.vertices.size();
        for (std::size_t k = 0; k + !line.closed < count; ++k)
            put_bulge(line.vertices[k], line.vertices[(k + 1) % count].place, line.layer);
        if (line.closed && picture_.segments.has(first)) picture_.segments.back().closes = true;
        link_run(first);
    }

    void put_bulge(const vertex& from, point3 to, int layer) {
        const double b = from.bulge;
        if (from.place == to) return;
        if (std::abs(b) < least_bulge) return put_segment({{from.place, to}, layer});
        const point2 chord = (to - from.place).xy();
        const point2 centre =
            from.place.xy() + chord / 2 + left_normal(chord) * ((1 - b * b) / (4 * b));
        const point2 radius = from.place.xy() - centre;
        const double sweep = 4 * std::atan(b);
        dpoint3vector trace =
            trace_conic(lift(centre, to.z), lift(radius), lift(left_normal(radius)), 0, sweep);
        trace.front() = from.place;
        trace.back() = to;
        put_segment({std::move(trace), layer, true, lift(centre), sweep / degree});
    }

    /// A drawing holds at most `most_items` segments and as many texts.
    template <typename item>
    static void make_room(const vector1<item>& items) {
        if (items.size() == most_items) throw rt_exception{"DXF conversion buffer overflow"};
    }

    void put_segment(segment piece) {
        make_room(picture_.segments);
        for (const point3& p : piece.trace) picture_.box.extend(p.xy());
        picture_.segments.push(std::move(piece));
    }

    /// Chains the segments from `first` on, behind an earlier one that ends where they start.
    void link_run(int first) {
        const vector1<segment>& all = picture_.segments;
        if (!all.has(first)) return;
        for (int s = first; s < all.size(); ++s) picture_.link(s, s + 1);
        const double near = picture_.default_merge_distance();
        if (distance(all.back().end(), all[first].start()) < near)
            return picture_.link(all.size(), first);
        for (int s = 1; s < first; ++s)
            if (all[s].layer == all[first].layer && !all[s].next &&
                distance(all[s].end(), all[first].start()) < near)
                return picture_.link(s, first);
    }

    void put_text(text entity) {
        vector1<text>& texts = picture_.texts;
        make_room(texts);
        entity.tag = first_tag(entity.words);
        int place = 1;
        while (texts.has(place) && texts[place].place.y >= entity.place.y) ++place;
        texts.insert(place, std::move(entity));
    }

    binfile& file_;
    int lines_ = 0;
    group item_;  ///< read, but not yet part of a record
    record now_;
    std::string section_;
    std::optional<polyline> polyline_;  ///< whose VERTEX records are being read
    double text_height_ = 0;
    drawing picture_;
};

}  // namespace

drawing read_drawing(binfile& file) { return dxf_reader{file}.read(); }

}  // namespace rddxf
