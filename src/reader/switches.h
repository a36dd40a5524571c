// The actions that read the SELECT section into the settings of the run.
#pragma once

#include "reader/parse_item.h"

namespace switches {

// Selectors (switches.cpp).
reduce_action startselect, selector, selectonoff, selectval, selectlit, selectstring, selectdt,
    selectalias, alignswitch;

// The DEBUG and PRINT lists (switches_debug.cpp).
reduce_action setdebug, setdebugint, setprint;

}  // namespace switches
