// The levels that SELECT DEBUG(...) sets. Any module may include this header.
#pragma once

#include <cstdint>

/// Levels that belong to one run.
struct debug_levels {
    using level = std::uint8_t;
    level buildeq = 0;
    level coupling = 0;
    level divtrap = 0;  ///< not 0: a division by zero stops the run
    level domain = 0;
    level drawing = 0;
    level edges = 0;
    level exporter = 0;  ///< EXPORT and EXPORTER
    level feat = 0;
    level finder = 0;
    level fitting = 0;
    level formulas = 0;
    level grid = 0;
    level grid3 = 0;
    level init = 0;
    level layers = 0;
    level loading = 0;
    level locator = 0;
    level map = 0;
    level measure = 0;
    level mesh = 0;
    level modes = 0;
    level plot = 0;
    level read = 0;
    level refine = 0;
    level relax = 0;
    level sidewalls = 0;
    level solve = 0;
    level sparsecg = 0;
    level sparsemx = 0;
    level timedep = 0;
    level treemods = 0;
    level trees = 0;
    level treeval = 0;
};

/// The levels of the current job, for code that has no run at hand; see control::set_debug.
inline debug_levels active_debug;

/// Process-wide switches. control::preset clears the first group before each parse; the second
/// keeps its values for the life of the process.
struct debug_switches {
    int showvertex = 0;
    int showvertex2 = 0;
    int showmerge = 0;
    int showreject = 0;
    int showadvance = 0;
    int showencroach = 0;
    int showsplits = 0;
    bool linkcheck = false;
    bool linkmovie = false;
    bool linkhalt = false;

    int showreconnect = 0;
    int showregion = 0;
    int showrelax = 0;
    int showface = 0;
    std::uint8_t nubfit = 0;
    std::uint8_t symtab = 0;  ///< cleared again by control::set_debug
    std::uint8_t textin = 0;
    std::uint8_t table = 0;
    std::uint8_t transfer = 0;  ///< TRANSFER and XFER
};

inline debug_switches process_debug;
