// Debug listings of vectors and matrices.
#pragma once

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"

namespace listing {

template <class T>
void print_value(std::FILE* out, T value, int width) {
    if constexpr (std::is_integral_v<T>)
        std::fprintf(out, "%*d", width, static_cast<int>(value));
    else
        std::fprintf(out, " %*.6g", width - 1, static_cast<double>(value));
}

/// A heading line, then rows that each begin with the index of their first value.
template <class T>
void print(std::FILE* out, const vector1<T>& values, const char* heading, int width = 14,
           int per_row = 5) {
    std::fprintf(out, "        %s\n", heading);
    for (int i = 1; i <= values.size(); ++i) {
        if ((i - 1) % per_row == 0) std::fprintf(out, "%5u | ", static_cast<unsigned>(i));
        print_value(out, values[i], width);
        if (i % per_row == 0 || i == values.size()) std::fputc('\n', out);
    }
}

/// A label followed by the values, `per_row` to a line, and a line end.
template <class T>
void print_inline(std::FILE* out, const vector1<T>& values, const char* label, int width = 7,
                  int per_row = 10) {
    std::fputs(label, out);
    for (int i = 1; i <= values.size(); ++i) {
        print_value(out, values[i], width);
        if (i % per_row == 0 && i < values.size()) std::fputc('\n', out);
    }
    std::fputc('\n', out);
}

/// A matrix in blocks of `per_block` columns.
template <class T>
void print_blocked(std::FILE* out, const matrix1<T>& matrix, const char* caption, int per_block = 5,
                   int width = 14) {
    std::fprintf(out, "        %s\n", caption);
    for (int first = 1; first <= matrix.columns(); first += per_block) {
        const int last = std::min(first + per_block - 1, matrix.columns());
        std::fputs("        ", out);
        for (int c = first; c <= last; ++c) print_value(out, c, width);
        for (int r = 1; r <= matrix.rows(); ++r) {
            std::fprintf(out, "\n%5d | ", r);
            for (int c = first; c <= last; ++c) print_value(out, matrix(r, c), width);
        }
        std::fputc('\n', out);
    }
}

}  // namespace listing
