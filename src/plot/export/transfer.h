// Transfer inputs: the values, and perhaps the mesh, that a script takes from an earlier run.
#pragma once

#include <string>

#include "baselib/text/textloc.h"

struct pdedat;

namespace transfer {

/// Reads a transfer file into a new record of the run and returns its number. With `mesh` the
/// record becomes the run's mesh source. The places are those of the keyword and the file name.
int transferer(pdedat& run, const std::string& file_name, const textloc& keyword_position,
               const textloc& name_position, bool mesh);

/// Binds a name to the next variable of a record and returns that variable's position, from 1.
/// When none is left, the script error "No Data For This Name" at `where`.
int bind_next(pdedat& run, int record, const textloc& where);

}  // namespace transfer
