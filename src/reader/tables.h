// TABLE data files: reading one into the tables of a run, then smoothing, blocking or fitting it.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "baselib/text/textloc.h"

struct pdedat;

/// A complete TABLE, SPLINETABLE or TABLEDEF reference of a script.
struct table_request {
    std::string file_name;  ///< as written
    textloc position;       ///< of the keyword
    textloc name_position;  ///< of the file name
    int count = 1;          ///< the tables to fill, one per DATA block
    /// The `table_source` that the reference gives each coordinate; 0 leaves it to the file.
    std::array<int, 3> sources{};

    double smoothing = 0;    ///< SMOOTH
    double block_width = 0;  ///< BLOCK, from 0 to 0.5
    bool spline = false;
    bool simplex = false;
    bool synchronize = false;  ///< accepted; it has no effect

    /// The `table_source` of a coordinate's name in the file (upper case), 0 for an unknown name.
    /// Naming time makes the problem time dependent; a name of the wrong kind is the script error
    /// "Unknown Dependency" at the given place.
    std::function<int(const std::string& name, const textloc& where)> source_of;
};

namespace tables {

/// Reads the file into `request.count` new tables of the run's parameter table, applies the
/// modifiers, and returns the number of the first. Every fault is a script error.
int load_tables(pdedat& run, const table_request& request);

}  // namespace tables
