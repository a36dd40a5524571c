// What the text exports share: file names, the header block, and FORMAT lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "baselib/numeric/point.h"
#include "baselib/runtime/output_file.h"
#include "graphics/displaypad.h"

struct pdedat;
struct plotrec;

/// An output file of a request, announced on the status pad while it is open. Call `finish` when
/// all is written.
class export_file : public output_file {
public:
    /// Opens the request's `export_path`; on failure `pause_box` shows `complaint`.
    export_file(const plotrec& request, bool append, std::string complaint);

    /// Closes the file; a failure to write it is reported like one to open it.
    void finish();

private:
    void complain() const;

    std::string complaint_;
    std::optional<pad_line> announcement_;
};

namespace exporter {

/// Where the request's position in its list stands in a default file name.
enum class naming { in_extension = 1, after_name = 2 };

/// Sets the request's `export_path`. With `numbered`, the name carries the mode, else the stage,
/// else, in a time-dependent run, `count`.
void print_file_name(plotrec& request, std::string extension, bool numbered, naming style,
                     int count);

/// Whether this write adds to the file of the request's first write.
bool appends(const plotrec& request);

/// Names and opens a print file (".p03") or, with `after_name`, a table ("_03.tbl").
/// Test `is_open` before writing.
export_file get_print_file(plotrec& request, int count, naming style = naming::in_extension);

/// Shows the request's `export_path` on the status pad, for as long as `line` lives.
void report_filename(const plotrec& request, std::optional<pad_line>& line);

/// The comment block that opens a file. `doubled`: each name stands for two values.
void print_header(const plotrec& request, output_file& file, bool doubled = false);

/// What the codes of a FORMAT stand for in one line.
struct sample {
    point2 plane_point{};  ///< #P, #Q
    point3 point{};        ///< #X, #Y, #Z
    double distance = 0;
    double time = 0;
    std::span<const double> values;
    bool exterior = false;  ///< the line is written as a comment
};

/// One data line in the request's FORMAT.
void print_point(const plotrec& request, output_file& file, const sample& at);

/// Numbers in the layout of TABLE files: five to a line, the last line ended too.
void print_values(output_file& file, std::span<const double> values);

/// The name itself if the readers take it for one word, else in quotes. That is any name that is
/// not a plain identifier: a slash, a blank or a leading digit stops the TABLE and transfer
/// readers as surely as a sign or a bracket does.
std::string quote_name(std::string_view name);

}  // namespace exporter
