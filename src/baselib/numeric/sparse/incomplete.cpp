// Incomplete factorisations.
#include <queue>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "baselib/numeric/sparse/preconditioner.h"

namespace sparsecg {
namespace {

/// The strict triangle of a factor, row by row. Single precision serves a preconditioner as well as
/// double, and spares a third of the memory traffic.
struct triangle {
    struct entry {
        std::int32_t column;
        float value;
    };
    std::vector<std::size_t> row_end{0};
    std::vector<entry> entries;

    std::span<entry> row(int r) {
        return {entries.data() + row_end[r - 1], entries.data() + row_end[r]};
    }
    void add(int column, double value) { entries.push_back({column, static_cast<float>(value)}); }
    void end_row() { row_end.push_back(entries.size()); }
    double row_times(int r, const dvector& v) {
        double sum = 0;
        for (const auto [column, value] : row(r)) sum += value * v[column];
        return sum;
    }
};

/// The rows of L while they are made, each from the rows of its columns. A row is held only while
/// a later row of E still has an entry in its column; each finished row also goes into L by
/// columns, where column c lists its rows from the last.
class lower_rows {
public:
    lower_rows(const equilibrated& a, int rows, triangle& by_columns)
        : by_columns_{by_columns}, start_(rows + 2, 0), needed_(rows + 2, rows + 1) {
        // The factor has an entry wherever E has a non-zero one; for_row visits just those.
        by_columns.row_end.assign(rows + 1, 0);
        for (int r = rows; r >= 1; --r) {
            const auto columns = a.matrix.columns(r);
            const auto values = a.matrix.values(r);
            int lowest = r;
            for (std::size_t k = 0; k < columns.size() && columns[k] < r; ++k) {
                if (values[k] == 0) continue;
                lowest = std::min(lowest, static_cast<int>(columns[k]));
                ++by_columns.row_end[columns[k]];
            }
            needed_[r] = std::min(lowest, needed_[r + 1]);
        }
        for (int c = 1; c <= rows; ++c) by_columns.row_end[c] += by_columns.row_end[c - 1];
        by_columns.entries.resize(by_columns.row_end[rows]);
        filled_.assign(by_columns.row_end.begin() + 1, by_columns.row_end.end());
    }

    std::span<const triangle::entry> row(int r) const {
        return {entries_.data() + (start_[r] - dropped_),
                entries_.data() + (start_[r + 1] - dropped_)};
    }
    double row_times(int r, const dvector& v) const {
        double sum = 0;
        for (const auto [column, value] : row(r)) sum += value * v[column];
        return sum;
    }
    void add(int column, double value) { entries_.push_back({column, static_cast<float>(value)}); }
    /// Ends row r, files it by columns and lets go of the rows before it that no later one needs.
    void end_row(int r) {
        start_[r + 1] = dropped_ + entries_.size();
        for (const auto [column, value] : row(r))
            by_columns_.entries[--filled_[column - 1]] = {r, value};
        const std::size_t unneeded = start_[std::min(needed_[r + 1], r)] - dropped_;
        if (2 * unneeded < entries_.size()) return;
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(unneeded));
        dropped_ += unneeded;
    }

private:
    triangle& by_columns_;
    std::vector<triangle::entry> entries_;
    std::size_t dropped_ = 0;         ///< entries of the first rows, let go
    std::vector<std::size_t> start_;  ///< where each row begins, counting those let go
    lvector needed_;  ///< the lowest column left of the diagonal in this row or later
    std::vector<std::size_t> filled_;  ///< of each column, where its next row goes, from the end
};

/// L·Lᵀ ≈ E + shift·I on the pattern of E.
///
/// L is kept by columns. The forward substitution scatters each solved value down its column, so
/// that every row's sum takes its terms from zero in the order of its columns, as a walk along the
/// row would; the back substitution walks the rows of Lᵀ, each from its last column, in the order
/// in which scattering back would reach an entry. Both are a plain row-wise substitution to the
/// bit, and the back one gathers, which lets two rows go side by side.
class incomplete_cholesky : public factorisation {
public:
    bool factor(const equilibrated& a, int rows, double shift) {
        constexpr double smallest_pivot = 1e-3;  // smaller ones make the factors useless
        inverse_pivot_.resize(rows);
        lower_rows lower{a, rows, columns_};
        dvector known(rows);  // the finished part of the present row, scattered
        for (int r = 1; r <= rows; ++r) {
            double pivot = 0;
            a.for_row(r, shift, [&](int column, double value) {
                if (column == r) pivot += value;
                if (column >= r) return;
                known[column] = (value - lower.row_times(column, known)) * inverse_pivot_[column];
                pivot -= known[column] * known[column];
                lower.add(column, known[column]);
            });
            if (!(pivot > smallest_pivot)) return false;
            inverse_pivot_[r] = 1 / std::sqrt(pivot);
            lower.end_row(r);
            for (const auto& entry : lower.row(r)) known[entry.column] = 0;
        }
        return true;
    }

private:
    void solve(dvector& vector) override {
        const int rows = inverse_pivot_.size();
        double* const v = vector.data() - 1;
        const double* const scale = inverse_pivot_.data() - 1;
        const triangle::entry* const entry = columns_.entries.data();
        const std::size_t* const end = columns_.row_end.data();
        sums_.assign(rows + 1, 0);
        for (int c = 1; c <= rows; ++c) {
            const double solved = v[c] = (v[c] - sums_[c]) * scale[c];
            for (std::size_t k = end[c - 1]; k < end[c]; ++k)
                sums_[entry[k].column] += entry[k].value * solved;
        }
        // Of rows c and c − 1 of Lᵀ, only the last entry of the second can be column c.
        int c = rows;
        for (; c >= 2; c -= 2) {
            const std::size_t first = end[c - 1], second = end[c - 2];
            const std::size_t second_length = first - second;
            const std::size_t shared =
                std::min(end[c] - first, second_length > 0 ? second_length - 1 : 0);
            double upper = v[c], lower = v[c - 1];
            for (std::size_t k = 0; k < shared; ++k) {
                upper -= entry[first + k].value * v[entry[first + k].column];
                lower -= entry[second + k].value * v[entry[second + k].column];
            }
            for (std::size_t k = first + shared; k < end[c]; ++k)
                upper -= entry[k].value * v[entry[k].column];
            v[c] = upper * scale[c];
            for (std::size_t k = second + shared; k < first; ++k)
                lower -= entry[k].value * v[entry[k].column];
            v[c - 1] = lower * scale[c - 1];
        }
        if (c == 1) {
            double only = v[1];
            for (std::size_t k = end[0]; k < end[1]; ++k)
                only -= entry[k].value * v[entry[k].column];
            v[1] = only * scale[1];
        }
    }

    triangle columns_;
    dvector inverse_pivot_;
    std::vector<double> sums_;  ///< of the forward substitution, row by row
};

/// Saad's ILUT: each row is eliminated in a scattered work row and then cut to its largest entries.
class incomplete_lu : public factorisation {
public:
    explicit incomplete_lu(const equilibrated& a)
        : inverse_pivot_(a.rows()), work_(a.rows()), occupied_(a.rows()) {
        for (int r = 1; r <= a.rows(); ++r) eliminate(a, r);
    }

private:
    static constexpr double drop_tolerance = 1e-3;
    static constexpr double smallest_pivot = 1e-4;
    /// Entries are ranked by magnitude up to this; an infinity or a NaN ranks as this, which keeps
    /// the ranking an order.
    static constexpr double largest_magnitude = 1e300;

    void eliminate(const equilibrated& a, int r) {
        std::priority_queue<int, std::vector<int>, std::greater<>> waiting;
        std::vector<int> left, right;
        const auto add = [&](int column, double value) {
            work_[column] += value;
            if (column == r || std::exchange(occupied_[column], true)) return;
            (column < r ? left : right).push_back(column);
            if (column < r) waiting.push(column);
        };
        a.for_row(r, 0, add);
        const std::size_t kept = left.size() + right.size();
        while (!waiting.empty()) {
            const int k = waiting.top();
            waiting.pop();
            const double multiplier = work_[k] *= inverse_pivot_[k];
            if (std::abs(multiplier) < drop_tolerance) continue;
            for (const auto [column, value] : upper_.row(k)) add(column, -multiplier * value);
        }
        const double pivot = std::exchange(work_[r], 0);
        inverse_pivot_[r] = std::copysign(1 / std::max(std::abs(pivot), smallest_pivot), pivot);
        keep_largest(left, kept, lower_);
        keep_largest(right, kept, upper_);
    }

    void keep_largest(std::vector<int>& columns, std::size_t count, triangle& factor) {
        if (count < columns.size())
            std::ranges::nth_element(columns, columns.begin() + count, std::greater{}, [&](int c) {
                return std::fmin(std::abs(work_[c]), largest_magnitude);
            });
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const double value = std::exchange(work_[columns[k]], 0);
            occupied_[columns[k]] = false;
            if (k < count && std::abs(value) >= drop_tolerance) factor.add(columns[k], value);
        }
        factor.end_row();
    }

    void solve(dvector& v) override {
        for (int r = 1; r <= v.size(); ++r) v[r] -= lower_.row_times(r, v);
        for (int r = v.size(); r >= 1; --r)
            v[r] = (v[r] - upper_.row_times(r, v)) * inverse_pivot_[r];
    }

    triangle lower_, upper_;
    dvector inverse_pivot_, work_;
    tfvector occupied_;
};

}  // namespace

std::unique_ptr<preconditioner> inchol_factor(const equilibrated& a, int nodal_rows) {
    // The shifts tried in turn, against the unit diagonal of the equilibrated matrix.
    constexpr double diagonal_shifts[] = {0.0, 0.02, 0.1, 0.5};
    for (const double shift : diagonal_shifts) {
        auto factors = std::make_unique<incomplete_cholesky>();
        if (factors->factor(a, nodal_rows, shift)) return factors;
    }
    return nullptr;
}

std::unique_ptr<preconditioner> ilut_factor(const equilibrated& a) {
    return std::make_unique<incomplete_lu>(a);
}

}  // namespace sparsecg
