// A growable set of small non-negative integers.
#pragma once

#include <algorithm>
#include <cassert>
#include <vector>

#include "baselib/containers/vector1.h"

/// Bits are numbered from 1 by their users; bit 0 may be set too. Bits beyond the length are clear.
class bitvector {
public:
    /// The highest bit number that has storage.
    int size() const { return std::max(static_cast<int>(bits_.size()) - 1, 0); }
    /// Makes room for bits up to `n`; never shrinks.
    void resize(int n) {
        if (n >= static_cast<int>(bits_.size())) bits_.resize(n + 1);
    }
    /// Sets or clears bits 1 to size().
    void fill(bool value) {
        bits_.assign(bits_.size(), value);
        clear_bit(0);
    }
    void clear() { bits_.clear(); }

    bool test(int i) const { return static_cast<std::size_t>(i) < bits_.size() && bits_[i]; }
    void set_bit(int i) {
        assert(i >= 0);
        resize(i);
        bits_[i] = true;
    }
    void clear_bit(int i) {
        if (test(i)) bits_[i] = false;
    }

    int count() const { return static_cast<int>(std::count(bits_.begin(), bits_.end(), true)); }
    /// The first set bit after `i`, or `otherwise`.
    int next(int i, int otherwise = 0) const {
        while (++i <= size())
            if (bits_[i]) return i;
        return otherwise;
    }
    /// Adds the members of another set.
    void sum(const bitvector& other) {
        for (int i = 0; i <= other.size(); ++i)
            if (other.test(i)) set_bit(i);
    }

    bool operator==(const bitvector& other) const {
        for (int i = 0; i <= std::max(size(), other.size()); ++i)
            if (test(i) != other.test(i)) return false;
        return true;
    }

private:
    std::vector<bool> bits_;
};

using bitvector2 = vector1<bitvector>;
