/*
 * Formats, compares, converts and splits byte strings. Real output centres on `assign_real`, which
 * first writes the number in scientific form, reads the exponent from that text and then picks
 * fixed or scientific notation; the field functions only align its result. Parsing goes through
 * `to_number`, which accepts a text as a whole or not at all. Case changes touch ASCII letters
 * only, so the results do not depend on a locale.
 */
#include "baselib/text/bstring.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>

std::string strformat(const char* format, ...) {
    std::va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    // The first pass only measures, and it uses up `arguments`, hence the copy for the second. A
    // format error, reported as a negative length, counts as 0.
    std::string text(std::max(std::vsnprintf(nullptr, 0, format, arguments), 0), '\0');
    // The extra byte is the terminating null, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    va_end(arguments);
    return text;
}

namespace bstring {
namespace {

constexpr int most_digits = 18;
constexpr int lowest_fixed_exponent = -2;
constexpr int most_integer_digits = 9;  ///< the tokenizer refuses longer integers

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_text(double magnitude, std::chars_format form, int decimals) {
    // The longest text asked for here, 18 digits with point and exponent, takes 24 characters, so
    // the conversion cannot run out of room.
    std::array<char, 64> text;
    return {text.data(), std::to_chars(text.begin(), text.end(), magnitude, form, decimals).ptr};
}

struct scientific {
    std::string mantissa;
    int exponent = 0;

    // The exponent is taken after rounding: 9.996 to 3 digits reads "1.00e+01", so the exponent is
    // 1 and the fixed form becomes "10.0", not "10.00".
    scientific(double magnitude, int digits)
        : mantissa{to_text(magnitude, std::chars_format::scientific, digits - 1)} {
        const std::size_t e = mantissa.find('e');
        exponent = std::atoi(mantissa.c_str() + e + 1);
        mantissa.resize(e);
    }
    std::string suffix() const { return (exponent < 0 ? "e" : "e+") + std::to_string(exponent); }
};

std::string without_trailing_zeros(std::string number) {
    // Only a number with a point may lose zeros, or "100" would become "1". "3.000" shrinks to
    // "3." and then to "3".
    if (number.find('.') != std::string::npos) number.resize(number.find_last_not_of('0') + 1);
    if (number.ends_with('.')) number.pop_back();
    return number;
}

template <class T>
std::optional<T> to_number(std::string_view text) {
    constexpr std::string_view white = " \t\r\n";
    // In an all-white text nothing is found; the minimum then removes everything, and the
    // conversion below fails on the empty rest.
    text.remove_prefix(std::min(text.find_first_not_of(white), text.size()));
    text = text.substr(0, text.find_last_not_of(white) + 1);
    // `from_chars` accepts a leading minus but no plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping early is a failure too: "12x" gives no number, nor does "1.5" as an integer.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int compare_nocase(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? compare(a, b) : compare(upcase(a), upcase(b));
}

std::string upcase(std::string_view text) {
    std::string result{text};
    std::ranges::transform(result, result.begin(), upper);
    return result;
}

std::string downcase(std::string_view text) {
    std::string result{text};
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

std::string trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    // An empty text stays empty, while a text of blanks gives one blank.
    if (first == std::string_view::npos) return std::string{text.substr(0, 1)};
    return std::string{text.substr(first, text.find_last_not_of(' ') + 1 - first)};
}

std::string assign_real(double value, int digits, bool trim, bool full_mantissa) {
    const std::string sign = value < 0 ? "-" : " ";
    if (!std::isfinite(value)) return sign + (std::isnan(value) ? "NaN" : "Inf");
    if (digits < 1 || digits > most_digits) digits = most_digits;
    const double magnitude = std::abs(value);
    const auto finish = [&](const std::string& number) {
        return sign + (trim ? without_trailing_zeros(number) : number);
    };

    scientific form{magnitude, digits};
    // With 8 digits, 1234.5 has exponent 3 and gets 8 - 1 - 3 = 4 decimals: "1234.5000". Since the
    // exponent is below `digits`, the count of decimals cannot be negative.
    if (form.exponent >= lowest_fixed_exponent &&
        form.exponent < std::min(digits, most_integer_digits))
        return finish(to_text(magnitude, std::chars_format::fixed, digits - 1 - form.exponent));
    if (!full_mantissa) {
        // For 1.25e-7 with 8 digits the suffix "e-7" takes 3, leaving 5: "1.2500e-7". At least two
        // digits stay, or one if only one was asked. The form is rebuilt, not cut, so that
        // rounding can carry into the exponent.
        const int left = digits - static_cast<int>(form.suffix().size());
        form = {magnitude, std::max(left, std::min(digits, 2))};
    }
    // The mantissa is trimmed before the suffix is added, so the zeros of an exponent such as
    // "e+10" survive.
    return finish(form.mantissa) + form.suffix();
}


std::string assign_real_field(double value, int digits, int width) {
    const std::string number = trim(assign_real(value, digits));
    // Trimming removes the blank that stands for a plus sign. A number longer than the field
    // widens it and is never cut.
    return strformat(" %*s", std::max(width - 1, 0), number.c_str());
}

void fprint_real(std::FILE* out, double value, int digits, int width) {
    std::fputs(assign_real_field(value, digits, width).c_str(), out);
}

std::optional<double> to_real(std::string_view text) { return to_number<double>(text); }

std::optional<int> to_int(std::string_view text) { return to_number<int>(text); }

path_parts split_path(std::string_view path) {
    path = path.substr(0, path.find_last_not_of(' ') + 1);
    // Without a separator `find_last_of` gives `npos`, and adding 1 wraps to 0: the folder is
    // empty and the whole path is the file.
    const std::size_t name_start = path.find_last_of("/:") + 1;
    const std::string_view file = path.substr(name_start);
    // "b.tar.gz" splits into "b.tar" and ".gz"; without a dot the minimum leaves the extension
    // empty.
    const std::size_t dot = std::min(file.rfind('.'), file.size());
    return {std::string{path.substr(0, name_start)}, std::string{file.substr(0, dot)},
            std::string{file.substr(dot)}};
}

}  // namespace bstring
