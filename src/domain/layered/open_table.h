// A table by layer, surface, region or edge in which most entries are never given.
#pragma once

#include <cassert>
#include <vector>

/// Reading an entry that was never written gives 0 or an empty value; `edit` makes room.
/// Tables nest: `bc.edit(layer).edit(edge) = tag;` and `bc[layer][edge]`.
template <class T>
class open_table {
public:
    const T& operator[](int index) const {
        static const T absent{};
        return index >= 0 && index < static_cast<int>(entries_.size()) ? entries_[index] : absent;
    }

    T& edit(int index) {
        assert(index >= 0);
        if (index >= static_cast<int>(entries_.size())) entries_.resize(index + 1);
        return entries_[index];
    }

    void clear() { entries_.clear(); }

private:
    std::vector<T> entries_;
};

template <class T>
using open_table2 = open_table<open_table<T>>;
