// What the importer keeps of a DXF drawing: its layers, boundary segments and texts.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"

class binfile;

namespace rddxf {

/// The layer of an entity whose layer name is not in the drawing's table. It is never written.
constexpr int unknown_layer = -1;

enum class text_tag { none, condition, point };

struct text {
    point3 place{};
    double height = 0;
    std::string words;
    int layer = 0;
    text_tag tag = text_tag::none;  ///< by the first word: VALUE, NATURAL or LOAD; POINT
    int segment = 0;                ///< that a tagged text stands beside; 0 for none
};

struct segment {
    dpoint3vector trace;  ///< its ends, and between them enough points to follow an arc
    int layer = 0;
    bool is_arc = false;
    point3 centre{};
    double sweep = 0;     ///< degrees, counter-clockwise; 0 for a piece of an ellipse
    bool closes = false;  ///< the last segment of a closed polyline
    int previous = 0;     ///< its neighbours in a chain; 0 for none
    int next = 0;

    point3 start() const { return trace.front(); }
    point3 end() const { return trace.back(); }
};

struct drawing {
    /// By layer number. Layer 0 takes in every layer whose name begins with "0".
    std::vector<std::string> layers;
    vector1<segment> segments;
    vector1<text> texts;  ///< from top to bottom
    dbox box = dbox::empty();

    double extent() const { return std::max({box.size().x, box.size().y, 0.0}); }
    /// The distance below which points are joined, unless the user chooses another between the
    /// least and the most.
    double default_merge_distance() const { return 1e-4 * extent(); }
    double least_merge_distance() const { return 1e-6 * extent(); }
    double most_merge_distance() const { return 0.01 * extent(); }
    void link(int from, int to) {
        segments[from].next = to;
        segments[to].previous = from;
    }
};

/// Why a file is not a drawing that can be converted.
struct dxf_error {
    std::string message;
    int line = 0;
};

/// Reads an ASCII DXF file. Throws `dxf_error`, or `rt_exception` for too large a drawing.
drawing read_drawing(binfile& file);

/// Attaches each tagged text to a segment of its layer.
void assign_bcs(drawing& picture);

/// Joins segments whose ends are closer than `merge_distance` into chains, reversing some.
void linkup(drawing& picture, double merge_distance);

/// The descriptor: the general texts, with the traced regions before the first output section.
std::string write_descriptor(const drawing& picture, double merge_distance);

}  // namespace rddxf
