// The legends beside a plot: the table of contour levels and the table of colour bands.
#pragma once

#include "baselib/containers/vector1.h"

struct drawframe;

namespace plotcore {

struct legend_contents {
    bstringvector titles;
    dvector levels;             ///< ascending
    bool logarithmic = false;   ///< each value has its own exponent instead of a common scale
    bool has_extremes = false;  ///< a level table then gets rows "max" and "min"
    double minimum = 0;
    double maximum = 0;
};

/// Fills the frame's current layer with the titles and one tagged row per level.
void level_table(drawframe& frame, const legend_contents& contents);

/// The same with one swatch per band between two levels.
void band_table(drawframe& frame, const legend_contents& contents);

/// The power of ten to take out of a number for display; 0 from 0.1 to 999.999.
int scale_size(double value);

/// The tag of curve or level k: "a" to "z", then "A" to "Z", then round again.
char tag_char(int k);

/// The name of corner k of a path: "0" to "9", then letters from "A".
char hex_char(int k);

}  // namespace plotcore
