// The modifiers that say how the current request is drawn and written, and its REPORT lines.
#include <algorithm>
#include <string>
#include <string_view>

#include "baselib/runtime/errors.h"
#include "plot/plot_state.h"
#include "reader/name_table.h"
#include "reader/rdexpr.h"
#include "reader/rdplot.h"
#include "reader/reader_state.h"

namespace rdplot {
namespace {

using P = plotrec;

/// Pixels across a picture file when the script names only the format.
constexpr int default_picture_width = 1024;

// A modifier that does nothing but set one boolean of the request, named by a member pointer. The
// value is false for the NO forms that undo a flag.
struct flag_setting {
    bool P::*flag;
    bool value = true;
};

constexpr named<flag_setting> flag_modifiers[] = {
    {"INTEGRATE", {&P::integrate}},
    {"RGSTEREO", {&P::rg_stereo}},
    {"XSTEREO", {&P::x_stereo}},
    {"PSTEREO", {&P::p_stereo}},
    {"MESH", {&P::wire_mesh}},
    {"NORM", {&P::normalise}},
    {"DROPOUT", {&P::dropout}},
    {"NOTIPS", {&P::no_tips}},
    {"PAINTED", {&P::painted}},
    {"PAINT", {&P::painted}},
    {"NOPAINT", {&P::painted, false}},
    {"MERGE", {&P::merge}},
    {"NOMERGE", {&P::merge, false}},
    {"NOHEADER", {&P::no_header}},
    {"NOMINMAX", {&P::no_minmax}},
    {"NOTAGS", {&P::no_tags}},
    {"TRACE", {&P::trace}},
    {"TRACES", {&P::trace}},
};

/// Whether the integral is weighted by the coordinate system.
constexpr named<bool> integral_modifiers[] = {{"AREA_INTEGRATE", false},
                                              {"LINE_INTEGRATE", false},
                                              {"SURF_INTEGRATE", true},
                                              {"VOL_INTEGRATE", true}};

constexpr named<colour_mode> colour_modifiers[] = {
    {"MONO", colour_mode::grey}, {"GRAY", colour_mode::grey}, {"BLACK", colour_mode::black}};

constexpr named<graphic_format> graphic_formats[] = {
    {"PNG", graphic_format::png}, {"BMP", graphic_format::bmp}, {"XPM", graphic_format::xpm},
    {"PPM", graphic_format::ppm}, {"EMF", graphic_format::emf}, {"EPS", graphic_format::eps}};

// Each entry is the full set of logarithmic axes, so a later modifier replaces an earlier one
// instead of adding to it. LOGLOG sets all three bits, which serves plots of two and of three
// axes.
constexpr named<int> scale_modifiers[] = {
    {"LINLIN", 0},
    {"LINLINLIN", 0},
    {"LOGLIN", log_axis::x},
    {"LOGLINLIN", log_axis::x},
    {"LINLOGLIN", log_axis::y},
    {"LINLINLOG", log_axis::z},
    {"LOGLOGLIN", log_axis::x | log_axis::y},
    {"LOGLINLOG", log_axis::x | log_axis::z},
    {"LINLOGLOG", log_axis::y | log_axis::z},
    {"LOGLOG", log_axis::x | log_axis::y | log_axis::z},
    {"LOGLOGLOG", log_axis::x | log_axis::y | log_axis::z},
};

[[noreturn]] void illegal_name(const parse_item& name) { parse_error(name.loc, "Illegal Name"); }

// The plotted value runs along y for curves and along z for everything else, so plain LOG picks
// its axis from the kind of request.
void scale_values_logarithmically(plotrec& request) {
    const bool is_curve =
        request.kind == plot_kind::elevation || request.kind == plot_kind::history;
    request.log_axes = is_curve ? log_axis::y : log_axis::z;
}

void paint_grid(const output_state& output, bool by_region) {
    plotrec& request = *output.request;
    // For other kinds the modifier is accepted and has no effect. The choice is stored in both the
    // request and its plot data, which must agree.
    if (request.kind != plot_kind::grid2 && request.kind != plot_kind::grid3) return;
    request.painted = true;
    request.paint_regions = output.base->byregion = by_region;
}

/// format ( width [, pen width] )
void exportmods(reader_state& reader, right_side item) {
    const auto format = find_named(graphic_formats, item[2].text);
    if (!format) illegal_name(item[2]);
    graphic_export& picture = reader.output.request->graphic(*format);
    picture.width = rdexpr::constant_integer(reader, item[4]);
    // With the width alone there are 5 items, the last being the closing bracket. A pen width
    // brings the count to 7 and stands at place 6; without it the pen is 1 wide.
    picture.pen_width = item.size() > 5 ? rdexpr::constant_integer(reader, item[6]) : 1;
}

/// Whether the text's first character is a parenthesis that its last one closes.
bool is_enclosed(std::string_view text) {
    if (!text.starts_with('(')) return false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        depth += (text[i] == '(') - (text[i] == ')');
        // The first return to depth 0 is where the opening bracket closes. "(a+b)" gets there at
        // its last character and is enclosed; "(a)+(b)" gets there at index 2 of 7 characters and
        // is not.
        if (depth == 0) return i == text.size() - 1;
    }
    return false;
}

void repstr(reader_state& reader, std::string label, tree_ptr value) {
    // Trailing blanks go first, or they would hide the closing bracket from is_enclosed. A label
    // of blanks alone becomes empty, because npos + 1 wraps to 0. One outer pair of brackets is
    // then removed, so "(u) " is stored as "u".
    label.erase(label.find_last_not_of(' ') + 1);
    if (is_enclosed(label)) label = label.substr(1, label.size() - 2);
    reader.output.request->report_labels.push(label);
    // Labels and values are pushed in step, so that the same position in both lists belongs to one
    // report. A null value marks a report that is only text.
    reader.output.request->reports.push(std::move(value));
}

}  // namespace

// The tables are searched in turn and the first match decides. Names whose effect depends on the
// kind of request are compared after them, and a name found nowhere is an error. A new modifier
// that only sets a flag needs just a row in flag_modifiers.
void plotmods(reader_state& reader, right_side item) {
    plotrec& request = *reader.output.request;
    const std::string& name = item[2].text;
    if (const auto setting = find_named(flag_modifiers, name)) {
        request.*setting->flag = setting->value;
    } else if (const auto weighted = find_named(integral_modifiers, name)) {
        request.integrate = true;
        // Both flags are written, so these forms settle the weighting, whereas plain INTEGRATE
        // leaves integrate_volume as it was.
        request.integrate_volume = *weighted;
    } else if (const auto colours = find_named(colour_modifiers, name)) {
        request.colours = *colours;
    } else if (const auto format = find_named(graphic_formats, name)) {
        // A positive width is also what printfile takes as the sign that a picture was asked for.
        request.graphic(*format).width = default_picture_width;
    } else if (const auto axes = find_named(scale_modifiers, name)) {
        request.log_axes = *axes;
    } else if (name == "LOG" || name == "LINLOG") {
        scale_values_logarithmically(request);
    } else if (name == "PAINTREGIONS" || name == "PAINTMATERIALS") {
        paint_grid(reader.output, name == "PAINTREGIONS");
    } else {
        illegal_name(item[2]);
    }
}

/// name ( value )
void pplotmods(reader_state& reader, right_side item) {
    // LOG ( limit ) is the one form here that is not a picture format; the rest is left to
    // exportmods, which rejects unknown names.
    if (item[2].text != "LOG") return exportmods(reader, item);
    scale_values_logarithmically(*reader.output.request);
    reader.output.request->log_limit = rdexpr::constant_integer(reader, item[4]);
}

void pplotmods2(reader_state& reader, right_side item) { exportmods(reader, item); }

/// name = value
void plotvals(reader_state& reader, right_side item) {
    if (item[2].text != "CONTOURS") illegal_name(item[2]);
    reader.output.request->contour_count = rdexpr::constant_integer(reader, item[4]);
}

void plotas(reader_state& reader, right_side item) {
    bstringvector& captions = reader.output.request->captions;
    // Entry 1 is made to exist before it is overwritten. Captions after the first are kept, and so
    // are the names of the values.
    captions.grow_to(1);
    captions[1] = item[3].text;
}

void printformat(reader_state& reader, right_side item) {
    plotrec& request = *reader.output.request;
    request.format = item[3].text;
    request.format_location = item[3].loc;
    request.has_format = true;
}

void plotprint(reader_state& reader, right_side) { reader.output.request->print = true; }

void pronly(reader_state& reader, right_side) { reader.output.request->print_only = true; }

void printstar(reader_state&, right_side item) {
    parse_error(item[3].loc, "* option no longer supported.\nUse PRINT or TRANSFER");
}

/// PRINT ( points [, points] )
void printnum(reader_state& reader, right_side item) {
    const int first = rdexpr::constant_integer(reader, item[4]);
    // A single count serves both directions: PRINT ( 50 ) gives 50 by 50. With two counts the
    // second is item 6.
    const int second = item.size() > 5 ? rdexpr::constant_integer(reader, item[6]) : first;
    reader.output.request->print_sizes = {first, second, 0};
    plotprint(reader, item);
}

// A file name needs something to write, so PRINT or a picture format must come before it in the
// script unless the request is itself an export.
void printfile(reader_state& reader, right_side item) {
    plotrec& request = *reader.output.request;
    const bool has_picture =
        std::ranges::any_of(request.graphics, [](auto picture) { return picture.width > 0; });
    if (!request.print && !has_picture && !is_export(request.kind)) {
        parse_error(item[2].loc, "No EXPORT has been specified");
    }
    request.file_name = item[3].text;
    request.has_file = true;
}

/// ... ( low , high )
void plotrange(reader_state& reader, right_side item) {
    // The limits are counted back from the closing bracket, so the length of what precedes them
    // does not matter. They are kept as expressions, not reduced to constants.
    reader.output.request->range_min = item.take(item.size() - 2);
    reader.output.request->range_max = item.take(item.size() - 1);
}

void plotfrange(reader_state& reader, right_side item) {
    plotrange(reader, item);
    reader.output.request->fixed_range = true;
}

void nextlevel(reader_state& reader, right_side item) {
    reader.output.request->levels.push(rdexpr::constize(reader, item[2]));
}

/// POINTS = count, or a list of counts in brackets
void pointspec(reader_state& reader, right_side item) {
    int direction = 0;
    // Items without a node, such as brackets, are skipped and do not advance the direction. A list
    // of 20 and 30 fills points[0] and points[1]; a single count fills points[0] alone.
    for (int k = 3; k <= item.size(); ++k) {
        if (item[k].node)
            reader.output.base->points[direction++] = rdexpr::constant_integer(reader, item[k]);
    }
}

// Without AS the report is labelled with its own source text, from which repstr strips an outer
// pair of brackets.
void plotreport0(reader_state& reader, right_side item) {
    repstr(reader, reader.source_text(item[2], item[2]), item.take(2));
}

/// REPORT value AS label
void plotreport(reader_state& reader, right_side item) {
    repstr(reader, item[4].text, item.take(2));
}

/// REPORT string, with or without brackets
void stringreport(reader_state& reader, right_side item) {
    // With two items the string follows REPORT directly; otherwise an opening bracket moves it to
    // place 3.
    repstr(reader, item[item.size() == 2 ? 2 : 3].text, nullptr);
}

}  // namespace rdplot
