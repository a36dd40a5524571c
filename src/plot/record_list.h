// A 1-based list of records whose addresses stay fixed as the list grows.
#pragma once

#include <cassert>
#include <deque>

// Keeps records in a deque, because appending at its end leaves references to existing records
// valid, though not iterators. Numbers run from 1 to `size()`, checked by assertions only, and
// derived classes do the appending.
template <class Record>
class record_list {
public:
    int size() const { return static_cast<int>(records_.size()); }

    Record& operator[](int number) {
        assert(number >= 1 && number <= size());
        return records_[number - 1];
    }
    const Record& operator[](int number) const {
        assert(number >= 1 && number <= size());
        return records_[number - 1];
    }

    auto begin() { return records_.begin(); }
    auto end() { return records_.end(); }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }

protected:
    std::deque<Record> records_;
};
