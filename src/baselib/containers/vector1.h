// The 1-based growable vector behind all the vector families.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

/// A vector whose elements are numbered 1 to size(), so that 0 can mean "none" everywhere.
///
/// Once a vector has been sized or pushed to, element 0 is a readable guard that holds `T{}`; a
/// vector that never held anything owns no memory. New elements are value-initialised, storage
/// never shrinks, and debug builds check every index.
template <class T>
class vector1 {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    vector1() = default;
    explicit vector1(int n) { resize(n); }
    vector1(int n, const T& value) { assign(n, value); }
    vector1(std::initializer_list<T> values) {
        for (const T& value : values) push(value);
    }

    int size() const { return items_.empty() ? 0 : static_cast<int>(items_.size()) - 1; }
    bool empty() const { return items_.size() < 2; }
    bool has(int i) const { return i >= 1 && i <= size(); }

    T& operator[](int i) {
        assert(static_cast<std::size_t>(i) < items_.size());
        return items_[i];
    }
    const T& operator[](int i) const {
        assert(static_cast<std::size_t>(i) < items_.size());
        return items_[i];
    }
    /// Element `i`, or `T{}` when there is none.
    T get(int i) const { return has(i) ? items_[i] : T{}; }
    T& front() { return (*this)[1]; }
    const T& front() const { return (*this)[1]; }
    T& back() { return (*this)[size()]; }
    const T& back() const { return (*this)[size()]; }

    /// The address of element 1.
    T* data() { return items_.data() + !items_.empty(); }
    const T* data() const { return items_.data() + !items_.empty(); }
    T* begin() { return data(); }
    const T* begin() const { return data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* end() const { return items_.data() + items_.size(); }

    void resize(int n) { items_.resize(slots(n)); }
    /// Resizes only when that makes the vector longer.
    void grow_to(int n) {
        if (n > size()) resize(n);
    }
    void reserve(int n) { items_.reserve(slots(n)); }
    void clear() {
        if (!items_.empty()) items_.erase(items_.begin() + 1, items_.end());
    }
    void fill(const T& value) { std::fill(begin(), end(), value); }
    void assign(int n, const T& value) {
        resize(n);
        fill(value);
    }
    void swap(vector1& other) noexcept { items_.swap(other.items_); }

    /// Appends and returns the new element's index.
    int push(T value) {
        if (items_.empty()) items_.emplace_back();
        items_.push_back(std::move(value));
        return size();
    }
    T pop() {
        assert(!empty());
        T last = std::move(items_.back());
        items_.pop_back();
        return last;
    }
    /// Inserts at index `i`, shifting the rest up; appends when `i` is beyond the end.
    void insert(int i, T value) {
        assert(i >= 1);
        if (i > size())
            push(std::move(value));
        else
            items_.insert(items_.begin() + i, std::move(value));
    }
    void remove_at(int i) {
        assert(has(i));
        items_.erase(items_.begin() + i);
    }

    /// The index of the first equal element, 0 when there is none.
    int find(const T& value) const {
        const T* found = std::find(begin(), end(), value);
        return found == end() ? 0 : static_cast<int>(found - begin()) + 1;
    }
    bool contains(const T& value) const { return find(value) != 0; }
    /// The index of the first element equal to `value` or to its negative, 0 when there is none.
    int find_pm(const T& value) const {
        for (int i = 1; i <= size(); ++i)
            if (items_[i] == value || items_[i] == -value) return i;
        return 0;
    }

    /// Appends unless present and returns the index. Zero is never added: its index is 0.
    int push_unique(const T& value) {
        if (value == T{}) return 0;
        const int found = find(value);
        return found ? found : push(value);
    }
    void merge_unique(const vector1& other) {
        for (const T& value : other) push_unique(value);
    }
    /// Inserts into an ascending vector unless present, and returns the index.
    int insert_sorted(const T& value) {
        const int i = static_cast<int>(std::lower_bound(begin(), end(), value) - begin()) + 1;
        if (i > size() || value < items_[i]) insert(i, value);
        return i;
    }
    void merge_sorted(const vector1& other) {
        for (const T& value : other) insert_sorted(value);
    }
    /// Becomes the values of `x` that also occur in `y`, each once.
    void intersect(const vector1& x, const vector1& y) {
        assert(this != &x && this != &y);
        clear();
        for (const T& value : x)
            if (y.contains(value)) push_unique(value);
    }

    /// Removes the first equal element, keeping the order of the rest.
    void remove(const T& value) {
        if (const int i = find(value)) remove_at(i);
    }
    /// Removes the first equal element by moving the last one into its place.
    void remove_swap(const T& value) {
        if (const int i = find(value)) {
            std::swap(items_[i], items_.back());
            items_.pop_back();
        }
    }
    template <class Predicate>
    void remove_if(Predicate unwanted) {
        if (!empty())
            items_.erase(std::remove_if(items_.begin() + 1, items_.end(), unwanted), items_.end());
    }
    void drop_zeros() {
        remove_if([](const T& value) { return value == T{}; });
    }

    friend bool operator==(const vector1& a, const vector1& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static std::size_t slots(int n) { return static_cast<std::size_t>(std::max(n, 0)) + 1; }

    std::vector<T> items_;
};

/// A value with an integer label, such as a matrix entry with its column.
template <class T>
struct labelled {
    std::int32_t label = 0;
    T value{};

    bool operator==(const labelled&) const = default;
};

using dvector = vector1<double>;
using svector = vector1<float>;
using lvector = vector1<std::int32_t>;
using ivector = vector1<std::int16_t>;
using nvector = vector1<std::uint16_t>;
using bvector = vector1<std::uint8_t>;
using tfvector = vector1<std::uint8_t>;  ///< one-byte flags
using ldvector = vector1<labelled<double>>;
using llvector = vector1<labelled<std::int32_t>>;
using bstringvector = vector1<std::string>;

using dvector2 = vector1<dvector>;
using dvector3 = vector1<dvector2>;
using svector2 = vector1<svector>;
using lvector2 = vector1<lvector>;
using lvector3 = vector1<lvector2>;
using lvector4 = vector1<lvector3>;
using nvector2 = vector1<nvector>;
using nvector3 = vector1<nvector2>;
using bvector2 = vector1<bvector>;
using llvector2 = vector1<llvector>;
