// The drawing palette: the colours behind the small integers that drawing commands carry.
#pragma once

#include <cstdint>
#include <string_view>

struct rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const rgb&) const = default;
};

namespace palette {

inline constexpr int size = 128;

inline constexpr int black = 0, white = 1, red = 2, coral = 3, orange = 4, yellow = 5, green = 6,
                     cyan = 7, blue = 8, azure = 9, magenta = 10, gray50 = 11, gray60 = 12,
                     gray75 = 13, gray90 = 14;

inline constexpr int first_spectrum = 15, spectrum_steps = 64;  ///< From red round to magenta.
inline constexpr int first_gray = 79, gray_steps = 32;          ///< From light to dark.

/// The colour of a palette index; black for an index that is not in use.
rgb color(int index);

/// The X11 colour of that name, in any case of letters; black for an unknown name.
rgb named_color(std::string_view name);

}  // namespace palette

/// The palette index of a named slot, 0 to 127: the fifteen named colours, six pens (15 to 20),
/// spectrum step j at 31 + j and grey step j at 95 + j.
int colour_index(int slot);
