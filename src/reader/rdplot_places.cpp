// The modifiers that say where the current request is drawn and from where it is seen.
// Each adds itself to the captions.
#include <array>
#include <cmath>
#include <string>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/treeedit.h"
#include "expr/treemods.h"
#include "expr/treesimp.h"
#include "plot/plot_state.h"
#include "reader/rdexpr.h"
#include "reader/rdplot.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdplot {
namespace {

using mathfn::degree;

constexpr const char* line_and_part = "FROM and ON are mutually exclusive";

void add_caption(reader_state& reader, const std::string& text) {
    reader.output.request->captions.push(text);
}

/// The modifier as written: all the items after the request.
void quote_modifier(reader_state& reader, right_side item) {
    add_caption(reader, reader.source_text(item[2], item.last()));
}

/// The constants of "request keyword ( value , ... )".
dvector listed_constants(reader_state& reader, right_side item) {
    dvector values;
    // The values begin after the opening bracket at place 3 and end before the closing one, so an
    // empty list gives an empty vector.
    for (int k = 4; k < item.size(); ++k) values.push(rdexpr::constize(reader, item[k]));
    return values;
}

void set_viewpoint(view3d& view, const dvector& values) {
    view.viewpoint = {values[1], values[2], values[3] * degree};
    // This flag tells the two ways of giving a view apart: false for a viewpoint, true for angles.
    // The form read last wins.
    view.set = false;
}

void set_viewangle(view3d& view, const dvector& values) {
    view.polar = values[1] * degree;
    view.azimuth = values[2] * degree;
    // The distance is optional. Without it the value comes from a fresh view3d, not from whatever
    // this view held before.
    view.distance = values.has(3) ? values[3] : view3d{}.distance;
    view.set = true;
}

// Numbers in the script count from 1 to count inclusive. The number is handed back so that a
// caller can check and store it in one expression.
int checked_number(int number, int count, const parse_item& item, const char* complaint) {
    if (number < 1 || number > count) parse_error(item.loc, complaint);
    return number;
}

// The domain's name lookups give 0 for an unknown name, which is turned into an error here.
int found(int number, const parse_item& name, const char* complaint) {
    if (number == 0) parse_error(name.loc, complaint);
    return number;
}

void require_layers(const reader_state& reader, const parse_item& keyword) {
    if (reader.domain.dim != 3) parse_error(keyword.loc, "Illegal PLOT Qualifier");
}

/// A surface is drawn against x and y.
void flatplot(plotbase& base, int surface) {
    base.surface = surface;
    base.plane1 = {{0, 0, 1}, 0};
    base.cutaxes = {point3{1, 0, 0}, point3{0, 1, 0}};
}

}  // namespace

/// ON name: a boundary path (for an elevation), else a region, a surface or a layer.
void ploton(reader_state& reader, right_side item) {
    const domainspec& domain = reader.domain;
    plotbase& base = *reader.output.base;
    const std::string& name = item[3].text;
    const bool solid = domain.dim == 3;
    const bool along_path = reader.output.request->kind == plot_kind::elevation;
    add_caption(reader, "ON " + name);
    // The order of the branches decides what a name shared by several things means. Paths are
    // looked up for elevations alone, and surfaces and layers only in three dimensions; elsewhere
    // a 0 passes control to the next branch.
    if (const int loop = along_path ? domain.looplist.find_loop_name(name) : 0) {
        if (base.boundary != 0) parse_error(item[3].loc, "Conflicting Boundary Names");
        base.boundary = loop;
    } else if (const int region = domain.find_region_name(name)) {
        base.region = region;
    } else if (const int surface = solid ? domain.find_sheet_name(name) : 0) {
        flatplot(base, surface);
    } else if (const int layer = solid ? domain.find_layer_name(name) : 0) {
        base.layer = layer;
    } else {
        parse_error(item[3].loc, strformat("Unknown Name: %s", name.c_str()));
    }
}

void plotonregionum(reader_state& reader, right_side item) {
    const int regions = reader.domain.regionlist.size();
    plotbase& base = *reader.output.base;
    // The number is checked before it is used as an index on the next line, where the region's box
    // becomes the extent of the plot.
    base.region = checked_number(item[4].integer, regions, item[4], "Bad REGION number.");
    base.extent = reader.domain.regionlist[base.region].box;
    quote_modifier(reader, item);
}

void plotonregioname(reader_state& reader, right_side item) {
    plotbase& base = *reader.output.base;
    add_caption(reader, "ON REGION " + item[4].text);
    // fromto1d makes the opposite test, so the conflict is found whichever of the two modifiers
    // comes first.
    if (base.fromto) parse_error(item[2].loc, line_and_part);
    base.region =
        found(reader.domain.find_region_name(item[4].text), item[4], "Unknown REGION name.");
}

void plotonsurfnum(reader_state& reader, right_side item) {
    const int number = rdexpr::constant_integer(reader, item[4]);
    reader.output.base->surface =
        checked_number(number, reader.domain.surface_count(), item[4], "Bad SURFACE number.");
    quote_modifier(reader, item);
}

void plotonsurfname(reader_state& reader, right_side item) {
    add_caption(reader, "ON SURFACE " + item[4].text);
    flatplot(*reader.output.base,
             found(reader.domain.find_sheet_name(item[4].text), item[4], "Unknown SURFACE name."));
}

void plotonlayernum(reader_state& reader, right_side item) {
    require_layers(reader, item[3]);
    const int number = rdexpr::constant_integer(reader, item[4]);
    reader.output.base->layer =
        checked_number(number, reader.domain.surface_count() - 1, item[4], "Bad LAYER number.");
    quote_modifier(reader, item);
}

void plotonlayername(reader_state& reader, right_side item) {
    require_layers(reader, item[3]);
    add_caption(reader, "ON LAYER " + item[4].text);
    reader.output.base->layer =
        found(reader.domain.find_layer_name(item[4].text), item[4], "Unknown LAYER name.");
}

/// ON [SURFACE] left = right
void plotoneqn(reader_state& reader, right_side item) {
    // The equation is rewritten as left minus right, so z = 1 becomes z - 1. Both sides are
    // counted from the end, which lets the same code serve with and without the word SURFACE.
    tree_ptr equation =
        trees::join(opcode::subop, item.take(item.size() - 2), item.take(item.size()));
    equation = treemods::copy_params(reader.context, std::move(equation));
    equation = treesimp::simplify(reader.context, std::move(equation));
    std::array<double, 4> plane{};
    trees::planarize(*equation, plane);
    const point3 normal{plane[0], plane[1], plane[2]};
    // The first three numbers form the normal and the fourth is the constant. isnormal refuses a
    // length that is zero, vanishingly small, infinite or not a number, none of which gives a
    // direction for the plane.
    if (!std::isnormal(norm(normal)) || !std::isfinite(plane[3])) {
        parse_error(item.last().loc, "Planar Surface Required");
    }
    reader.output.base->set_cut_plane(normal, plane[3]);
    quote_modifier(reader, item);
}

/// FROM point TO point
void fromto1d(reader_state& reader, right_side item) {
    plotbase& base = *reader.output.base;
    if (base.region != 0 || base.surface != 0) parse_error(item[2].loc, line_and_part);
    base.fromto = true;
    // The end points stay expressions, and each one adds its own caption together with its
    // keyword.
    base.fromtree = item.take(3);
    base.totree = item.take(5);
    add_caption(reader, reader.source_text(item[2], item[3]));
    add_caption(reader, reader.source_text(item[4], item[5]));
}

void zoomonly(reader_state& reader, right_side) {
    reader.output.base->zoomed = reader.output.base->zoomonly = true;
}

/// ZOOM ( corner , size ) in two or three coordinates, which stay expressions
void plotzoom(reader_state& reader, right_side item) {
    plotbase& base = *reader.output.base;
    // Besides the values there are 4 items: the request, the keyword and two brackets. So 8 items
    // mean two axes and 10 mean three.
    const int axes = (item.size() - 4) / 2;
    base.zoomed = true;
    base.wholedomain = false;
    base.zoomloc = item[2].loc;
    // Clearing the slots first removes an earlier zoom. Corners fill slots 0 to 2 and sizes 3 to
    // 5, so with two axes slots 2 and 5 stay empty.
    base.zoomtree = {};
    for (int k = 0; k < axes; ++k) {
        base.zoomtree[k] = item.take(4 + k);
        base.zoomtree[3 + k] = item.take(4 + axes + k);
    }
    quote_modifier(reader, item);
}

/// FRAME ( corner , size ) in two or three coordinates
void plotframe(reader_state& reader, right_side item) {
    plotbase& base = *reader.output.base;
    const dvector values = listed_constants(reader, item);
    const int axes = values.size() / 2;
    base.framed = true;
    // The box starts out unlimited in z, which remains so with two axes. Corner (1, 2) with size
    // (3, 4) gives a minimum of (1, 2) and a maximum of (4, 6).
    base.framebox = {{0, 0, -no_distance}, {0, 0, no_distance}};
    for (int k = 1; k <= axes; ++k) {
        base.framebox.min[k] = values[k];
        base.framebox.max[k] = values[k] + values[axes + k];
    }
    quote_modifier(reader, item);
}

void plotview(reader_state& reader, right_side item) {
    set_viewpoint(reader.output.request->view, listed_constants(reader, item));
    quote_modifier(reader, item);
}

void plotviewangle(reader_state& reader, right_side item) {
    set_viewangle(reader.output.request->view, listed_constants(reader, item));
    quote_modifier(reader, item);
}

// This changes the default that startsurf copies, so it affects surface plots opened afterwards.
// It adds no caption, since it belongs to no request.
void plotview0(reader_state& reader, right_side item) {
    set_viewpoint(reader.run.plots->default_view, listed_constants(reader, item));
}

void plotviewangle0(reader_state& reader, right_side item) {
    set_viewangle(reader.run.plots->default_view, listed_constants(reader, item));
}

}  // namespace rdplot
