// The actions that read a script's references to data files: tables and transfers.
#pragma once

#include "reader/parse_item.h"

namespace tables {

// A reference is gathered into a `table_request`; its closing bracket reads the file.
reduce_action table1, splinetable1, table2, tablex, tabledef1, splinetabledef1, tabledef2,
    tabledefx;

// The modifiers, which hold for the one reference that they precede.
reduce_action smoothmod, blockmod, blockmod2, splinemod, synchronize, simplextable;

}  // namespace tables

namespace transfer {

reduce_action transfer1, transfermesh1, transfer2, needfilename;

}  // namespace transfer
