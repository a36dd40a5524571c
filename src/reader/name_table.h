// Constant tables that give words of the language their meaning.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

template <class Meaning>
struct named {
    std::string_view name;
    Meaning meaning;
};

template <class Meaning, std::size_t Count>
constexpr std::optional<Meaning> find_named(const named<Meaning> (&table)[Count],
                                            std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name) return row.meaning;
    }
    return std::nullopt;
}
