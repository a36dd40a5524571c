// The coding of #CODED script segments.
//
// A segment is a run of decimal numbers of at least two digits, separated by white space. Each is
// an RSA cipher under the build's key (the CMake setting MORVANE_CODE_KEY). The first holds a
// 16-bit salt; each later one holds two characters, high byte first, combined with the salt by
// exclusive or. The key is small and lies in the program: this hides a script from a casual
// reader, no more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace coded_text {

/// base^exponent modulo `modulus`.
std::uint32_t modpow(std::uint32_t base, std::uint32_t exponent, std::uint32_t modulus);

/// The 16 bits that one number stands for.
std::uint16_t decode(std::uint32_t number);

/// The numbers of a segment that holds `text`, in lines. A plain "#UNCODED" may follow them.
std::string encode(std::string_view text, std::uint16_t salt);

}  // namespace coded_text
