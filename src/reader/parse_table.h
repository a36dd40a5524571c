// The reader of TABLE data files.
//
// A file has one to three coordinate blocks (a name, a count and that many values), and then for
// each table the word DATA and its values, the first coordinate varying fastest.
#pragma once

#include <array>
#include <vector>

#include "baselib/containers/vector1.h"
#include "reader/tables.h"

class textfile;

struct table_contents {
    dvector2 axes;
    std::array<int, 3> sources{};             ///< the `table_source` of each axis
    std::vector<std::vector<double>> blocks;  ///< values that the file leaves out are 0
};

namespace tables {

/// Reads the `request.count` tables of a file. Every fault is a script error at its place there.
table_contents read_table_file(textfile& file, const table_request& request);

}  // namespace tables
