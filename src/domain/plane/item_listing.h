// The pieces that the debug listings of joints, edges and faces have in common.
#pragma once

#include <cstdio>

#include "baselib/containers/vector1.h"

namespace item_listing {

/// A line with the length of the list, its label and its numbers; nothing for an empty list.
inline void counted_row(std::FILE* out, const char* label, const lvector& numbers) {
    if (numbers.empty()) return;
    std::fprintf(out, "%5d %s: ", numbers.size(), label);
    for (const int number : numbers) std::fprintf(out, "%5d", number);
    std::fputc('\n', out);
}

/// The numbers, separated by commas, between two texts; nothing for an empty list.
inline void enclosed(std::FILE* out, const char* open, const lvector& numbers, const char* close) {
    if (numbers.empty()) return;
    for (int i = 1; i <= numbers.size(); ++i)
        std::fprintf(out, "%s%d", i == 1 ? open : ",", numbers[i]);
    std::fputs(close, out);
}

inline void periodic_link(std::FILE* out, int map, int image) {
    if (map > 0) std::fprintf(out, " periodic=%d", map);
    if (image > 0) std::fprintf(out, " pimage=%d", image);
}

}  // namespace item_listing
