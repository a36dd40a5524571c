// One plot-time selector (FOR TIME or FOR CYCLE) and the requests bound to it.
#pragma once

#include "baselib/containers/vector1.h"

struct timerec {
    bool monitor = false;    ///< read in the MONITORS section
    int cycle_interval = 0;  ///< draw every so many cycles; below 1 when times are listed
    dvector times;           ///< in the order written
    nvector plots;           ///< numbers of the graphic requests
    nvector exports;         ///< numbers of the export requests

    int cursor = 1;      ///< index of the next time that falls due
    int next_cycle = 0;  ///< the next cycle at which a FOR CYCLE selector draws
};

using timerecvector = vector1<timerec>;
