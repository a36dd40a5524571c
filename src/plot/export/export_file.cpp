#include "plot/export/export_file.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/program/verdat.h"
#include "plot/plotrec.h"
#include "solve/pdedat.h"

export_file::export_file(const plotrec& request, bool append, std::string complaint)
    : complaint_{std::move(complaint)} {
    if (open(request.export_path, append ? mode::append : mode::create))
        exporter::report_filename(request, announcement_);
    else
        complain();
}

void export_file::finish() {
    const bool whole = close();
    if (!whole) complain();
    announcement_.reset();
}

void export_file::complain() const {
    const std::string text = complaint_ + '\n' + platform::error_text();
    debug_print("%s\n", text.c_str());
    pause_box(text);
}

namespace exporter {
namespace {

constexpr int digits = 12;
constexpr int field_width = 15;
constexpr std::size_t values_per_line = 5;

/// The mode, stage or count that tells the files of one request apart.
std::optional<int> series_number(const pdedat& run, int count) {
    if (run.is_eigen_run()) return run.mode;
    if (run.settings.stages > 1) return run.stage;
    return run.time_dependent ? std::optional{count} : std::nullopt;
}

/// The text without the braces that would end the comment it stands in.
std::string as_comment(std::string text) {
    std::ranges::replace(text, '{', '(');
    std::ranges::replace(text, '}', ')');
    return text;
}

/// What the codes of a FORMAT turn into: in a data line, or in the line of column headings.
struct format_codes {
    int value_count = 0;
    std::function<std::string(int)> value;
    std::function<std::string(char)> coordinate;  ///< for X, Y, Z, P, Q, D and T
    bool unknown_is_value = false;                ///< an unknown code stands for the first value
};

/// The request's FORMAT written out. #X #Y #Z #P #Q #D #T stand for coordinates, distance and time,
/// #1 to #9 for values, and #B, #N and #, for a tab, a line end and a comma. #R opens a group that
/// is copied once for each value, with #I standing for the value of the round; #E closes it, and a
/// separator just after #R is written in the first round only. A group still open at the end of the
/// format repeats as a whole. Of any other code only the letter is copied.
std::string expand_format(const plotrec& request, const format_codes& codes) {
    const std::string& format = request.format;
    const auto value = [&](int k) {
        if (k > codes.value_count) parse_error(request.format_location, "Illegal Argument Index");
        return codes.value(k);
    };
    std::string line;
    std::size_t at = 0;
    std::size_t group_start = 0;  // just after the #R
    int round = 0;                // of the open group; 0 before any #R
    // Goes back to `from` for the group's next round, unless every value has had its round.
    const auto next_round = [&](std::size_t from) {
        if (round < 1 || round >= codes.value_count) return false;
        ++round;
        at = from;
        return true;
    };
    while (true) {
        if (at == format.size()) {
            if (next_round(group_start)) continue;  // a group still open repeats as a whole
            break;
        }
        if (format[at] != '#' || at + 1 == format.size()) {
            line += format[at++];
            continue;
        }
        const char written = format[at + 1];
        const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(written)));
        at += 2;
        if (std::string_view{"XYZPQDT"}.find(code) != std::string_view::npos) {
            line += codes.coordinate(code);
        } else if (code >= '1' && code <= '9') {
            line += value(code - '0');
        } else if (code == 'B' || code == 'N' || code == ',') {
            line += code == 'B' ? '\t' : code == 'N' ? '\n' : ',';
        } else if (code == 'R') {
            group_start = at;
            round = 1;
        } else if (code == 'I') {
            line += value(std::max(round, 1));
        } else if (code == 'E') {
            const bool separator_first = format[group_start] != '#';
            next_round(group_start + (separator_first ? 1 : 0));
        } else {
            line += (codes.unknown_is_value ? value(1) : "") + written;
        }
    }
    return line;
}

/// The columns of a HISTORY run through its points for one expression after the other.
std::string column_heading(const plotrec& request, int column) {
    const int group = (column - 1) % request.series_per_expression();
    std::string heading = '<' + request.names[(column - 1) / request.series_per_expression() + 1];
    if (request.history_positions.has(group + 1)) {
        for (int axis = 1; axis <= request.run->dimension; ++axis)
            heading +=
                strformat(axis == 1 ? "(%g" : ",%g", request.history_positions[group + 1][axis]);
        heading += ')';
    }
    return heading + "> ";
}

std::string print_prototype(const plotrec& request, bool doubled) {
    const int per_name = doubled ? 2 : 1;
    return expand_format(
        request, {.value_count = request.series_per_expression() * request.names.size() * per_name,
                  .value = [&](int k) { return column_heading(request, (k - 1) / per_name + 1); },
                  .coordinate = [](char code) -> std::string {
                      switch (code) {
                      case 'D': return "<Dist> ";
                      case 'T': return "<Time> ";
                      case 'P': return "<X> ";
                      case 'Q': return "<Y> ";
                      default: return strformat("<%c> ", code);
                      }
                  }});
}

double coordinate_of(const sample& at, char code) {
    switch (code) {
    case 'D': return at.distance;
    case 'T': return at.time;
    case 'P': return at.plane_point.x;
    case 'Q': return at.plane_point.y;
    default: return at.point[code - 'X' + 1];
    }
}

}  // namespace

void print_file_name(plotrec& request, std::string extension, bool numbered, naming style,
                     int count) {
    const pdedat& run = *request.run;
    const std::string position = strformat("%02d", request.list_position);
    std::string stem = run.problem_folder + run.problem_name;
    if (request.has_file) {
        const bstring::path_parts given = bstring::split_path(request.file_name);
        stem = (given.folder.empty() ? run.problem_folder : given.folder) + given.name;
        extension = given.extension;
    } else if (style == naming::in_extension) {
        stem += std::exchange(extension, {}) + position;
    } else {
        stem += '_' + position;
    }
    if (const auto number = series_number(run, count); numbered && number)
        stem += strformat("_%d", *number);
    request.export_path = stem + extension;
}

bool appends(const plotrec& request) { return request.merge && request.write_count >= 2; }

export_file get_print_file(plotrec& request, int count, naming style) {
    const bool numbered = !request.merge && request.kind != plot_kind::history;
    print_file_name(request, style == naming::in_extension ? ".p" : ".tbl", numbered, style, count);
    return {request, appends(request),
            strformat("Can't open Export FILE %s", request.export_path.c_str())};
}

void report_filename(const plotrec& request, std::optional<pad_line>& line) {
    const bstring::path_parts path = bstring::split_path(request.export_path);
    line.emplace(request.run->pad(), "Writing:");
    request.run->pad().report(0, path.name + path.extension);
}

void print_header(const plotrec& request, output_file& file, bool doubled) {
    if (request.no_header) return;
    const pdedat& run = *request.run;
    std::string text = verdat::banner() + '\n' + run.run_header + "\nTitle: ";
    for (const std::string& caption : request.captions) text += caption + '\n';
    if (run.mode >= 1)
        text += strformat(" Mode %d\n", run.mode);
    else if (run.settings.stages > 1)
        text += strformat(" Stage %d\n", run.stage);
    else if (run.time_dependent)
        text += strformat(" Time %g\n", run.time.current_time);
    if (request.has_format) text += print_prototype(request, doubled) + '\n';
    file.write("{\n" + as_comment(text) + "}\n");
}

void print_point(const plotrec& request, output_file& file, const sample& at) {
    const std::string line = expand_format(
        request,
        {.value_count = static_cast<int>(at.values.size()),
         .value = [&](int k) { return ' ' + bstring::assign_real(at.values[k - 1], digits, true); },
         .coordinate =
             [&](char code) {
                 return bstring::assign_real_field(coordinate_of(at, code), digits, field_width);
             },
         .unknown_is_value = true});
    file.print(at.exterior ? "{ exterior: %s }\n" : "%s\n", line.c_str());
}

void print_values(output_file& file, std::span<const double> values) {
    if (!file.is_open()) return;
    for (std::size_t i = 1; i <= values.size(); ++i) {
        bstring::fprint_real(file.stream(), values[i - 1], digits, field_width);
        if (i % values_per_line == 0 || i == values.size()) file.write("\n");
    }
}

std::string quote_name(std::string_view name) {
    const auto continues = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    if (!name.empty() && std::isalpha(static_cast<unsigned char>(name.front())) &&
        std::ranges::all_of(name, continues))
        return std::string{name};
    std::string text{name};
    std::ranges::replace(text, '"', '\'');
    std::ranges::replace_if(
        text, [](unsigned char c) { return c < ' '; }, ' ');
    return '"' + text + '"';
}

}  // namespace exporter
