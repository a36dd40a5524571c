/*
 * Turns text into the decimal numbers of a coded segment, and a number back into its 16 bits, both
 * through `modpow` with the two exponents of one key.
 */
#include "baselib/text/coded_text.h"

#include "baselib/text/bstring.h"

namespace coded_text {
namespace {

constexpr struct {
    std::uint32_t modulus, public_exponent, private_exponent;
} key{MORVANE_CODE_KEY};

constexpr std::size_t characters_per_line = 14;

// Padding to ten digits gives even a small number the two digits that the format asks for.
std::string number_for(std::uint32_t bits) {
    return strformat("%010u", modpow(bits, key.public_exponent, key.modulus));
}

}  // namespace

std::uint32_t modpow(std::uint32_t base, std::uint32_t exponent, std::uint32_t modulus) {
    std::uint64_t power = 1;
    // Squares and multiplies: exponent 5 takes base and base^4. Factors below 2^32 keep each
    // product within 64 bits.
    for (std::uint64_t square = base % modulus; exponent > 0; exponent /= 2) {
        if (exponent % 2) power = power * square % modulus;
        square = square * square % modulus;
    }
    return static_cast<std::uint32_t>(power);
}

std::uint16_t decode(std::uint32_t number) {
    return static_cast<std::uint16_t>(modpow(number, key.private_exponent, key.modulus));
}

std::string encode(std::string_view text, std::uint16_t salt) {
    std::string numbers = number_for(salt);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // An odd last character is paired with a blank.
        const unsigned char high = text[i], low = i + 1 < text.size() ? text[i + 1] : ' ';
        numbers += i % characters_per_line == 0 ? '\n' : ' ';
        numbers += number_for((high << 8 | low) ^ salt);
    }
    return numbers + '\n';
}

}  // namespace coded_text
