// From the segments and texts of a drawing to the text of a descriptor.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "baselib/text/bstring.h"
#include "domain/kits/lines.h"
#include "reader/dxf/drawing.h"

namespace rddxf {
namespace {

/// The search for a text's segment widens by one text height at a time, up to this many.
constexpr int farthest_reach = 100;

double how_far(point3 p, const segment& piece) {
    double least = no_distance;
    for (int i = 1; i < piece.trace.size(); ++i)
        least = std::min(least, line_distance(p, piece.trace[i], piece.trace[i + 1]));
    return least;
}

/// The centre of the arc that sweeps so many degrees between two points.
point3 arc_centre(point3 from, point3 to, double sweep) {
    const point2 chord = (to - from).xy();
    return lift(from.xy() + chord / 2 +
                left_normal(chord) / (2 * std::tan(sweep * std::numbers::pi / 360)));
}

/// The first segment of the chain that holds `s`; `s` itself in a loop.
int chain_start(const drawing& picture, int s) {
    int start = s;
    while (const int before = picture.segments[start].previous) {
        if (before == s) return s;
        start = before;
    }
    return start;
}

/// Turns round the open chain that ends with `last`.
void reverse_chain(drawing& picture, int last) {
    for (int s = last; s != 0; s = picture.segments[s].next) {
        segment& piece = picture.segments[s];
        std::ranges::reverse(piece.trace);
        piece.sweep = -piece.sweep;
        std::swap(piece.previous, piece.next);
    }
}

/// Links the first free end of the same layer that lies at the end of `current`; 0 if none does.
int extend_chain(drawing& picture, int current, double merge_distance) {
    const segment& tail = picture.segments[current];
    for (int s = 1; s <= picture.segments.size(); ++s) {
        const segment& other = picture.segments[s];
        if (s == current || other.layer != tail.layer) continue;
        if (other.previous || distance(tail.end(), other.start()) >= merge_distance) {
            if (other.next || distance(tail.end(), other.end()) >= merge_distance) continue;
            reverse_chain(picture, s);
        }
        picture.link(current, s);
        return s;
    }
    return 0;
}

bool is_general(const text& entity) { return entity.layer == 0 && entity.tag == text_tag::none; }

bool opens_output_section(const text& entity) {
    const std::string word = bstring::upcase(entity.words);
    return is_general(entity) &&
           (word == "TIME" || word == "MONITORS" || word == "PLOTS" || word == "HISTORIES");
}

class descriptor_writer {
public:
    descriptor_writer(const drawing& picture, double merge_distance)
        : picture_{picture}, merge_distance_{merge_distance}, written_(picture.segments.size()) {}

    std::string write() {
        const text* first_late = std::ranges::find_if(picture_.texts, opens_output_section);
        write_general(picture_.texts.begin(), first_late);
        script_ += "BOUNDARIES\n";
        write_layers();
        write_general(first_late, picture_.texts.end());
        return std::move(script_);
    }

private:
    /// Rounding leaves traces such as 6e-17 where the drawing has a zero.
    std::string coordinates(point3 p) const {
        const auto number = [this](double x) {
            return bstring::assign_real_trimmed(std::abs(x) < 1e-12 * picture_.extent() ? 0 : x);
        };
        return number(p.x) + ',' + number(p.y);
    }

    void write_general(const text* first, const text* last) {
        for (; first != last; ++first)
            if (is_general(*first)) script_ += first->words + '\n';
    }

    template <class Wanted>
    void write_texts(Wanted wanted) {
        for (const text& entity : picture_.texts)
            if (wanted(entity)) script_ += "    " + entity.words + '\n';
    }

    void write_layers() {
        int region = 0;
        for (int layer = 0; layer < std::ssize(picture_.layers); ++layer) {
            // Layer 0 holds the script's own texts, and is a region only when something is drawn
            // on it. Every other layer is one, so that regions are numbered as the layers are and
            // the texts of a layer without geometry are kept.
            if (layer == 0 && !std::ranges::count(picture_.segments, layer, &segment::layer))
                continue;
            std::string name = picture_.layers[layer];
            std::ranges::replace(name, '\'', '"');
            script_ += strformat("  REGION %d '%s'\n", ++region, name.c_str());
            write_texts([&](const text& t) {
                return layer > 0 && t.layer == layer && t.tag == text_tag::none;
            });
            for (int s = 1; s <= picture_.segments.size(); ++s)
                if (picture_.segments[s].layer == layer && !written_[s])
                    write_chain(chain_start(picture_, s));
        }
    }

    void write_chain(int first) {
        const point3 origin = picture_.segments[first].start();
        script_ += "    start(" + coordinates(origin) + ")\n";
        pen_ = origin;
        for (int s = first; s != 0 && !written_[s]; s = picture_.segments[s].next) {
            const segment& piece = picture_.segments[s];
            const auto comes_first = [&](const text& t) {
                return t.tag == text_tag::condition ||
                       distance(t.place, piece.start()) < distance(t.place, piece.end());
            };
            write_texts([&](const text& t) { return t.segment == s && comes_first(t); });
            write_segment(piece, origin, piece.next == first);
            write_texts([&](const text& t) { return t.segment == s && !comes_first(t); });
            written_[s] = true;
        }
    }

    /// A loop must end where it began, though the drawing may leave a gap below the merge distance.
    void write_segment(const segment& piece, point3 origin, bool ends_loop) {
        const point3 end = ends_loop ? origin : piece.end();
        if (piece.sweep != 0) return write_circular_arc(piece, end);
        pen_ = end;
        script_ +=
            piece.is_arc ? "    arc(center=" + coordinates(piece.centre) + ") " : "    line ";
        if (piece.closes && !piece.is_arc && distance(piece.end(), origin) < merge_distance_)
            script_ += "to close\n";
        else
            script_ += "to (" + coordinates(end) + ")\n";
    }

    /// An arc given by its angle names no end point, so its centre moves to take up the gaps.
    void write_circular_arc(const segment& piece, point3 end) {
        const bool whole =
            std::abs(piece.sweep) > 180 && distance(piece.start(), piece.end()) < merge_distance_;
        const point3 centre = whole ? piece.centre : arc_centre(pen_, end, piece.sweep);
        const double sweep = whole ? std::copysign(360, piece.sweep) : piece.sweep;
        script_ += "    arc(center=" + coordinates(centre) +
                   ") angle=" + bstring::assign_real_trimmed(sweep) + '\n';
        if (!whole) pen_ = end;
    }

    const drawing& picture_;
    double merge_distance_;
    tfvector written_;
    point3 pen_{};  ///< where the path written so far ends
    std::string script_;
};

}  // namespace

// Of the segments that come within reach at the same step, the last one drawn wins.
void assign_bcs(drawing& picture) {
    for (text& entity : picture.texts) {
        if (entity.tag == text_tag::none || entity.height <= 0) continue;
        double reach = farthest_reach;
        for (int s = 1; s <= picture.segments.size(); ++s) {
            if (picture.segments[s].layer != entity.layer) continue;
            const double needed =
                std::floor(how_far(entity.place, picture.segments[s]) / entity.height) + 1;
            if (needed > reach) continue;
            reach = needed;
            entity.segment = s;
        }
    }
}

void linkup(drawing& picture, double merge_distance) {
    for (int first = 1; first <= picture.segments.size(); ++first)
        for (int s = first; s != 0 && !picture.segments[s].next;)
            s = extend_chain(picture, s, merge_distance);
}

std::string write_descriptor(const drawing& picture, double merge_distance) {
    return descriptor_writer{picture, merge_distance}.write();
}

}  // namespace rddxf
