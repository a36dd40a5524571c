// The actions that read a BATCH list into `batch_files` and hand it to the control loop.
#pragma once

#include "reader/parse_item.h"

namespace rdbatch {

reduce_action batchlist1, batchname, batcheck, batch;

}  // namespace rdbatch
