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

/// L·Lᵀ ≈ E + shift·I on the pattern of E.
class incomplete_cholesky : public factorisation {
public:
    bool factor(const equilibrated& a, int rows, double shift) {
        constexpr double smallest_pivot = 1e-3;  // smaller ones make the factors useless
        inverse_pivot_.resize(rows);
        lower_.entries.reserve(a.matrix.entry_count() / 2);
        dvector known(rows);  // the finished part of the present row, scattered
        for (int r = 1; r <= rows; ++r) {
            double pivot = 0;
            a.for_row(r, shift, [&](int column, double value) {
                if (column == r) pivot += value;
                if (column >= r) return;
                known[column] = (value - lower_.row_times(column, known)) * inverse_pivot_[column];
                pivot -= known[column] * known[column];
                lower_.add(column, known[column]);
            });
            if (!(pivot > smallest_pivot)) return false;
            inverse_pivot_[r] = 1 / std::sqrt(pivot);
            lower_.end_row();
            for (const auto& entry : lower_.row(r)) known[entry.column] = 0;
        }
        return true;
    }

private:
    void solve(dvector& v) override {
        const int rows = inverse_pivot_.size();
        for (int r = 1; r <= rows; ++r) v[r] = (v[r] - lower_.row_times(r, v)) * inverse_pivot_[r];
        for (int r = rows; r >= 1; --r) {
            const double solved = v[r] *= inverse_pivot_[r];
            for (const auto [column, value] : lower_.row(r)) v[column] -= value * solved;
        }
    }

    triangle lower_;
    dvector inverse_pivot_;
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
