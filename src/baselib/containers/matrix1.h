// Dense matrices with 1-based rows and columns. Their linear algebra is in numeric/dense.h.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "baselib/containers/vector1.h"

/// A matrix stored row by row. Once it is sized, row 0 is a readable guard of zeros.
template <class T>
class matrix1 {
public:
    matrix1() = default;
    matrix1(int rows, int columns) { resize(rows, columns); }

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    T& operator()(int r, int c) { return items_[offset(r, c)]; }
    const T& operator()(int r, int c) const { return items_[offset(r, c)]; }
    /// One row; the span counts from 0.
    std::span<T> row(int r) { return {items_.data() + row_offset(r), width()}; }
    std::span<const T> row(int r) const { return {items_.data() + row_offset(r), width()}; }
    /// All entries, row by row, from entry (1, 1).
    std::span<T> entries() { return {items_.data() + width(), rows_ * width()}; }
    std::span<const T> entries() const { return {items_.data() + width(), rows_ * width()}; }

    /// Keeps the entries that both shapes hold; new ones are zero. Appending rows is cheap.
    void resize(int rows, int columns) {
        if (columns != columns_ && rows_ > 0) {
            matrix1 wider{rows, columns};
            for (int r = 1; r <= std::min(rows, rows_); ++r)
                std::copy_n(row(r).begin(), std::min(columns, columns_), wider.row(r).begin());
            *this = std::move(wider);
            return;
        }
        rows_ = rows;
        columns_ = columns;
        items_.resize((rows + 1) * width());
    }
    /// Takes a new shape with every entry zero, reusing the storage.
    void reset(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        items_.assign((rows + 1) * width(), T{});
    }
    void fill(const T& value) { std::ranges::fill(entries(), value); }

    void scale(T factor) {
        for (T& entry : entries()) entry *= factor;
    }
    void negate() { scale(-1); }
    /// this += factor · other, for a matrix of the same shape.
    void add_scaled(T factor, const matrix1& other) {
        assert(rows_ == other.rows_ && columns_ == other.columns_);
        const auto to = entries();
        const auto from = other.entries();
        for (std::size_t i = 0; i < to.size(); ++i) to[i] += factor * from[i];
    }
    void add(const matrix1& other) { add_scaled(1, other); }
    void sub(const matrix1& other) { add_scaled(-1, other); }

    bool operator==(const matrix1&) const = default;

private:
    std::size_t width() const { return columns_; }
    std::size_t row_offset(int r) const {
        assert(r >= 0 && r <= rows_);
        return r * width();
    }
    std::size_t offset(int r, int c) const {
        assert(c >= 1 && c <= columns_);
        return row_offset(r) + c - 1;
    }

    int rows_ = 0;
    int columns_ = 0;
    std::vector<T> items_;
};

using dmatrix = matrix1<double>;
using lmatrix = matrix1<std::int32_t>;
using nmatrix = matrix1<std::uint16_t>;
using bmatrix = matrix1<std::uint8_t>;
using dtensor = vector1<dmatrix>;  ///< a stack of matrices
