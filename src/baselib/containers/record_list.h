// A numbered list that owns its records.
#pragma once

#include <cassert>
#include <memory>
#include <utility>
#include <vector>

/// Records numbered from 1 (0 means none). A record keeps its address while the list grows.
template <class Record>
class record_list {
    using storage = std::vector<std::unique_ptr<Record>>;

    template <class Value>
    struct cursor {
        using value_type = Record;
        using difference_type = std::ptrdiff_t;

        typename storage::const_iterator slot;
        Value& operator*() const { return **slot; }
        cursor& operator++() { return ++slot, *this; }
        cursor operator++(int) { return {slot++}; }
        bool operator==(const cursor&) const = default;
    };

public:
    int size() const { return static_cast<int>(records_.size()); }
    bool empty() const { return records_.empty(); }

    Record& operator[](int number) { return *slot(number); }
    const Record& operator[](int number) const { return *slot(number); }

    cursor<Record> begin() { return {records_.begin()}; }
    cursor<Record> end() { return {records_.end()}; }
    cursor<const Record> begin() const { return {records_.begin()}; }
    cursor<const Record> end() const { return {records_.end()}; }

    /// Appends a record, whose number is the new `size()`.
    template <class... Args>
    Record& append(Args&&... args) {
        return *records_.emplace_back(std::make_unique<Record>(std::forward<Args>(args)...));
    }

    /// Removes a record; the later ones move down by one.
    void remove_at(int number) { records_.erase(records_.begin() + (number - 1)); }
    void clear() { records_.clear(); }

private:
    Record* slot(int number) const {
        assert(number >= 1 && number <= size());
        return records_[number - 1].get();
    }

    storage records_;
};
