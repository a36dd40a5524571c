// The grammar of problem descriptors: its productions and the action that each one runs.
#pragma once

#include "baselib/text/grammar.h"
#include "reader/parse_item.h"

/// The tables, built at the first call.
const grammar& pde_grammar();

/// The routine behind an action number of the tables; null for 0.
reduce_action* pde_action(int number);
