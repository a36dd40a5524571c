/*
 * Holds the fixed table of drawing colours and the translation from slots to its indices. A slot
 * goes through `colour_index` when a colour is chosen, and the resulting index goes through
 * `color` when its red, green and blue are wanted. The table is built on the first call of `color`
 * and does not change afterwards.
 */
#include "graphics/palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace palette {
namespace {

// The order matters: entry k becomes palette index `first_spectrum` + k.
constexpr std::array<rgb, spectrum_steps> spectrum{{
    {230, 0, 0},   {230, 14, 0},  {230, 29, 0},  {230, 44, 0},  {230, 59, 0},  {230, 74, 0},
    {230, 89, 0},  {230, 104, 0}, {230, 119, 0}, {230, 134, 0}, {230, 149, 0}, {230, 164, 0},
    {230, 179, 0}, {230, 194, 0}, {230, 207, 0}, {216, 207, 0}, {200, 207, 0}, {185, 207, 0},
    {170, 207, 0}, {155, 207, 0}, {140, 207, 0}, {125, 207, 0}, {110, 207, 0}, {94, 207, 0},
    {79, 207, 0},  {64, 207, 6},  {49, 207, 23}, {34, 207, 39}, {19, 207, 56}, {3, 207, 73},
    {0, 207, 89},  {0, 207, 106}, {0, 207, 123}, {0, 207, 139}, {0, 207, 156}, {0, 207, 173},
    {0, 207, 189}, {0, 207, 206}, {0, 198, 223}, {0, 182, 230}, {0, 167, 230}, {0, 153, 230},
    {0, 137, 230}, {0, 122, 230}, {0, 108, 230}, {0, 92, 230},  {0, 77, 230},  {0, 63, 230},
    {6, 47, 230},  {22, 32, 230}, {37, 18, 230}, {52, 0, 230},  {67, 0, 230},  {82, 0, 230},
    {97, 0, 230},  {113, 0, 230}, {128, 0, 230}, {143, 0, 230}, {158, 0, 230}, {173, 0, 230},
    {188, 0, 230}, {203, 0, 230}, {219, 0, 230}, {230, 0, 230},
}};

std::array<rgb, size> build_palette() {
    // Zeroed first, so black and the indices above the greys need no entry of their own.
    std::array<rgb, size> colors{};
    colors[white] = {255, 255, 255};
    colors[red] = {255, 0, 0};
    colors[coral] = {255, 125, 57};
    colors[orange] = named_color("orange");
    colors[yellow] = {255, 255, 100};
    colors[green] = {0, 255, 0};
    colors[cyan] = {0, 255, 255};
    colors[blue] = {0, 0, 255};
    colors[azure] = {0, 123, 255};
    colors[magenta] = {255, 0, 255};
    colors[gray50] = named_color("gray50");
    colors[gray60] = named_color("gray60");
    colors[gray75] = named_color("gray75");
    colors[gray90] = named_color("gray90");
    std::ranges::copy(spectrum, colors.begin() + first_spectrum);

    // The greys darken geometrically, which the eye takes for even steps.
    double darkness = 20;
    for (int step = 0; step < gray_steps; ++step) {
        // Darkness runs 22, 24, 26 and so on up to 222 at the last of the 32 steps, so levels fall
        // from 233 to 33 and fit a byte. More steps or a larger factor could push it past 255.
        darkness = std::ceil(1.07 * darkness);
        const auto level = static_cast<std::uint8_t>(255 - darkness);
        colors[first_gray + step] = {level, level, level};
    }
    return colors;
}

}  // namespace

rgb color(int index) {
    static const std::array<rgb, size> colors = build_palette();
    return index >= 0 && index < size ? colors[index] : rgb{};
}

}  // namespace palette

int colour_index(int slot) {
    using namespace palette;
    constexpr int first_pen_slot = 15, first_band_slot = 32;
    constexpr std::array pens{black, gray50, blue, black, cyan, red};
    // Negative slots pass through too, and `color` shows them as black.
    if (slot < first_pen_slot) return slot;
    // One offset serves spectrum and greys because they adjoin in the palette: slot 32 gives 15,
    // and slot 96 gives 79, the first grey.
    if (slot >= first_band_slot) return first_spectrum + slot - first_band_slot;
    // Slots 21 to 31 have no pen and give black.
    return slot - first_pen_slot < std::ssize(pens) ? pens[slot - first_pen_slot] : black;
}
