// Operations on byte strings: formatting, hashing, comparison, numbers and paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

/// `printf` into a string of any length.
[[gnu::format(printf, 1, 2)]] std::string strformat(const char* format, ...);

namespace bstring {

/// The 16-bit hash that keys the symbol tables.
constexpr std::uint16_t hash(std::string_view text) {
    std::uint32_t h = 0;
    for (const char c : text) h = (h << 1) ^ static_cast<unsigned char>(c);
    return static_cast<std::uint16_t>((h >> 16) ^ h);
}

/// Negative, zero or positive: orders by length first, then by the bytes.
int compare(std::string_view a, std::string_view b);
int compare_nocase(std::string_view a, std::string_view b);
inline bool equal_nocase(std::string_view a, std::string_view b) {
    return compare_nocase(a, b) == 0;
}

/// The text with its ASCII letters in upper or lower case.
[[nodiscard]] std::string upcase(std::string_view text);
[[nodiscard]] std::string downcase(std::string_view text);

/// The text without the blanks at both ends; an all-blank text keeps one.
[[nodiscard]] std::string trim(std::string_view text);

/// Significant digits of a real when nothing else is asked.
constexpr int default_digits = 8;

/// A real with 1 to 18 significant digits (any other count gives 18), led by "-" or a blank.
///
/// Magnitudes from 0.01 up to 10^digits (at most 1e9) are written in fixed form, others as in
/// "1.25e-7". `trim` drops the fraction's trailing zeros. Without `full_mantissa` the mantissa
/// gives up as many digits as the exponent takes room.
[[nodiscard]] std::string assign_real(double value, int digits, bool trim = false,
                                      bool full_mantissa = true);
[[nodiscard]] inline std::string assign_real_default(double value) {
    return assign_real(value, default_digits);
}
[[nodiscard]] inline std::string assign_real_trimmed(double value) {
    return assign_real(value, default_digits, true);
}

/// `assign_real(value, digits)` right-aligned in a field of `width` characters, and always with a
/// blank before it, so that numbers written one after another in a row never run together.
[[nodiscard]] std::string assign_real_field(double value, int digits, int width);
/// Writes `assign_real_field(value, digits, width)`.
void fprint_real(std::FILE* out, double value, int digits, int width);

/// The number that the whole text spells, apart from surrounding white space, in the C locale.
std::optional<double> to_real(std::string_view text);
std::optional<int> to_int(std::string_view text);

struct path_parts {
    std::string folder;  ///< up to and including the last "/"
    std::string name;
    std::string extension;  ///< from the last "." of the name, or empty
};

/// Splits a path, after dropping its trailing blanks.
path_parts split_path(std::string_view path);

}  // namespace bstring
