// Aggregation multigrid for symmetric definite matrices.
//
// Each level groups strongly coupled rows into aggregates, and each aggregate becomes one row of
// the next level. The prolongation P maps an aggregate to the near-null vector on its rows,
// normalised: the vector that the matrix nearly annihilates, constants of the unscaled matrix,
// which the equilibration turns into the inverse scales. The coarse matrix is Pᵀ·A·P. Rows of
// different fields never share an aggregate, so every field keeps its own near-null vector. The
// finest level is read from E where it lies; only its lower triangle is kept, in single precision.
//
// One application is a W-cycle: a forward Gauss–Seidel sweep from zero, the residual restricted,
// the coarse level solved by two cycles of its own, the second on the residual of the first (the
// coarsest by dense Cholesky factors), the correction prolonged and stretched by `coarse_stretch`,
// and a backward sweep. Every coarse level costs a small share of the one above, and its second
// cycle makes the steps of a solve nearly independent of the size: 28 and 29 at 173,640 and
// 615,356 rows of a quadratic Laplacian, where one cycle takes 39 and 47. A piecewise-constant
// prolongation gets the shape of a smooth error right but not its size, which the stretch makes up
// for in part; with it below two the coarse correction still reduces every error in energy, and
// two cycles B make 2B − B·A·B, whose error operator is the square of one's, so the cycle stays a
// symmetric definite operator, as conjugate gradients need. Prolongations smoothed
// by a Jacobi step would take fewer cycles, but their coarse matrices fill in and cost more to
// make than they save at the sizes met. Every loop runs in one order on one thread, so a solve
// repeats to the bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "baselib/numeric/sparse/preconditioner.h"

namespace sparsecg {
namespace {

/// Connections weaker than this, relative to the geometric mean of the two diagonal entries, do
/// not join two rows in an aggregate.
constexpr double strength_threshold = 0.08;
/// A level of at most this many rows is solved by dense factors.
constexpr int coarsest_rows = 600;
/// When coarsening stalls above this many rows, dense factors would cost more than the cycle saves.
constexpr int largest_coarsest_rows = 3000;
/// Coarsening stops when a level keeps more than this share of the rows of the one above.
constexpr double least_coarsening = 0.6;
/// The factor on the prolonged coarse correction; below 2.
constexpr double coarse_stretch = 1.8;
/// A Cholesky pivot of the coarsest matrix this far below its diagonal entry means that the matrix
/// is not definite after all.
constexpr double smallest_pivot = 1e-12;

/// Compressed rows, counted from 0, with ascending columns. Single precision serves the levels of
/// a preconditioner as well as double, and halves the traffic of the sweeps.
struct compressed {
    int rows = 0;
    std::vector<std::int64_t> start{0};
    std::vector<std::int32_t> column;
    std::vector<float> value;

    std::int64_t begin(int r) const { return start[r]; }
    std::int64_t end(int r) const { return start[r + 1]; }
    void add(int c, double v) {
        column.push_back(c);
        value.push_back(static_cast<float>(v));
    }
    void end_row() {
        start.push_back(static_cast<std::int64_t>(column.size()));
        ++rows;
    }
};

/// One level of the hierarchy while it is built: its matrix, E itself on the finest level, which
/// is read where it is rather than copied, and what each row is.
struct level_matrix {
    const equilibrated* fine = nullptr;
    compressed a;
    std::vector<double> diagonal;
    std::vector<int> field;  ///< of each row; −1 for rows outside the fields
    std::vector<double> near_null;

    int rows() const { return fine ? fine->rows() : a.rows; }
    /// Calls `visit(column, value)` for the entries of a row in ascending order, from 0.
    template <class Visit>
    void for_row(int r, Visit visit) const {
        if (fine) {
            fine->for_row(r + 1, 0, [&](int column, double value) { visit(column - 1, value); });
            return;
        }
        for (std::int64_t k = a.begin(r); k < a.end(r); ++k) visit(a.column[k], a.value[k]);
    }
};

/// One level as a cycle uses it.
struct level {
    compressed lower;  ///< the strict lower triangle of the level's matrix
    /// The aggregate of each row, −1 for rows left to the smoother, and the row's entry in P.
    std::vector<int> owner;
    std::vector<double> weight;
    std::vector<double> diagonal, inverse_diagonal;
    std::vector<double> solution, right, residual, first, product;  ///< work vectors of a cycle
};

/// Fills the diagonal; false when an entry of it is not positive.
bool read_diagonal(level_matrix& m) {
    m.diagonal.assign(m.rows(), 0);
    for (int r = 0; r < m.rows(); ++r)
        m.for_row(r, [&](int c, double v) {
            if (c == r) m.diagonal[r] = v;
        });
    return std::ranges::all_of(m.diagonal, [](double d) { return d > 0; });
}

/// The entries that join their row and column in an aggregate, with their magnitudes.
compressed strong_entries(const level_matrix& m) {
    compressed strong;
    constexpr double threshold = strength_threshold * strength_threshold;
    for (int r = 0; r < m.rows(); ++r) {
        if (m.field[r] >= 0)
            m.for_row(r, [&](int c, double v) {
                if (c != r && m.field[c] == m.field[r] &&
                    v * v > threshold * m.diagonal[r] * m.diagonal[c])
                    strong.add(c, std::abs(v));
            });
        strong.end_row();
    }
    return strong;
}

/// The aggregate of each row, −1 for rows that have no strong neighbour: those are left to the
/// smoother. Returns the count of aggregates.
int aggregate(const level_matrix& m, std::vector<int>& owner) {
    const compressed strong = strong_entries(m);
    const int n = strong.rows;
    constexpr int free = -2, alone = -1;
    owner.assign(n, free);
    for (int r = 0; r < n; ++r)
        if (strong.begin(r) == strong.end(r)) owner[r] = alone;
    int count = 0;
    // Whole neighbourhoods first: a row and all its strong neighbours, when none is taken yet.
    for (int r = 0; r < n; ++r) {
        if (owner[r] != free) continue;
        bool untaken = true;
        for (std::int64_t k = strong.begin(r); k < strong.end(r) && untaken; ++k)
            untaken = owner[strong.column[k]] == free;
        if (!untaken) continue;
        owner[r] = count;
        for (std::int64_t k = strong.begin(r); k < strong.end(r); ++k)
            owner[strong.column[k]] = count;
        ++count;
    }
    // Then each row left joins the neighbourhood it is most strongly tied to.
    const std::vector<int> first = owner;
    for (int r = 0; r < n; ++r) {
        if (owner[r] != free) continue;
        double tie = 0;
        for (std::int64_t k = strong.begin(r); k < strong.end(r); ++k)
            if (first[strong.column[k]] >= 0 && strong.value[k] > tie) {
                tie = strong.value[k];
                owner[r] = first[strong.column[k]];
            }
    }
    // The last rows, out of reach of every neighbourhood, group with their free neighbours.
    for (int r = 0; r < n; ++r) {
        if (owner[r] != free) continue;
        owner[r] = count;
        for (std::int64_t k = strong.begin(r); k < strong.end(r); ++k)
            if (owner[strong.column[k]] == free) owner[strong.column[k]] = count;
        ++count;
    }
    return count;
}

/// Sets the level's prolongation weights from its aggregates and makes the coarse level: its
/// near-null vector is the length of the fine one on each aggregate, and its matrix Pᵀ·A·P, each
/// coarse row summed over its fine rows in ascending order.
level_matrix coarsen(const level_matrix& fine, level& at, int coarse_rows) {
    const int n = fine.rows();
    level_matrix coarse;
    coarse.near_null.assign(coarse_rows, 0);
    coarse.field.assign(coarse_rows, -1);
    std::vector<std::int64_t> first(coarse_rows + 1, 0);
    for (int r = 0; r < n; ++r)
        if (const int g = at.owner[r]; g >= 0) {
            coarse.near_null[g] += fine.near_null[r] * fine.near_null[r];
            coarse.field[g] = fine.field[r];
            ++first[g + 1];
        }
    for (double& each : coarse.near_null) each = std::sqrt(each);
    at.weight.assign(n, 0);
    for (int r = 0; r < n; ++r)
        if (const int g = at.owner[r]; g >= 0 && coarse.near_null[g] > 0)
            at.weight[r] = fine.near_null[r] / coarse.near_null[g];

    for (int g = 0; g < coarse_rows; ++g) first[g + 1] += first[g];
    std::vector<int> members(first.back());
    std::vector<std::int64_t> next(first.begin(), first.end() - 1);
    for (int r = 0; r < n; ++r)
        if (at.owner[r] >= 0) members[next[at.owner[r]]++] = r;

    std::vector<double> sum(coarse_rows, 0);
    std::vector<char> touched(coarse_rows, 0);
    std::vector<std::int32_t> row;
    for (int g = 0; g < coarse_rows; ++g) {
        row.clear();
        for (std::int64_t m = first[g]; m < first[g + 1]; ++m) {
            const int r = members[m];
            fine.for_row(r, [&](int c, double v) {
                const int h = at.owner[c];
                if (h < 0) return;
                if (!touched[h]) {
                    touched[h] = 1;
                    row.push_back(h);
                }
                sum[h] += at.weight[r] * v * at.weight[c];
            });
        }
        std::ranges::sort(row);
        for (const int h : row) {
            coarse.a.add(h, sum[h]);
            sum[h] = 0;
            touched[h] = 0;
        }
        coarse.a.end_row();
    }
    return coarse;
}

compressed lower_triangle(const level_matrix& m) {
    compressed lower;
    for (int r = 0; r < m.rows(); ++r) {
        m.for_row(r, [&](int c, double v) {
            if (c < r) lower.add(c, v);
        });
        lower.end_row();
    }
    return lower;
}

class aggregation_multigrid : public factorisation {
public:
    /// False when the hierarchy cannot be built: a level that is not definite, or no coarsening.
    bool build(const equilibrated& e, int variable_count, int node_count) {
        level_matrix here = fine_level(e, variable_count, node_count);
        if (!read_diagonal(here)) return false;
        while (here.rows() > coarsest_rows) {
            level& at = add_level(here);
            const int coarse_rows = aggregate(here, at.owner);
            if (coarse_rows == 0 || coarse_rows > least_coarsening * here.rows()) {
                levels_.pop_back();
                break;
            }
            here = coarsen(here, at, coarse_rows);
            if (!read_diagonal(here)) return false;
        }
        if (levels_.empty() || here.rows() > largest_coarsest_rows) return false;
        add_level(here);
        return factor_coarsest(here.a);
    }

private:
    /// E, with the fields of its rows and the inverse scales as its near-null vector.
    static level_matrix fine_level(const equilibrated& e, int variable_count, int node_count) {
        level_matrix fine;
        fine.fine = &e;
        const int n = e.rows();
        const bool blocks = variable_count >= 1 && node_count > 0 &&
                            static_cast<std::int64_t>(variable_count) * node_count <= n;
        const int nodal = blocks ? variable_count * node_count : n;
        fine.field.assign(n, -1);
        for (int r = 0; r < nodal; ++r) fine.field[r] = blocks ? r / node_count : 0;
        fine.near_null.resize(n);
        for (int r = 0; r < n; ++r) fine.near_null[r] = 1 / e.scale[r + 1];
        return fine;
    }

    level& add_level(const level_matrix& m) {
        level& at = levels_.emplace_back();
        at.lower = lower_triangle(m);
        at.inverse_diagonal.resize(m.rows());
        for (int r = 0; r < m.rows(); ++r) at.inverse_diagonal[r] = 1 / m.diagonal[r];
        at.diagonal = m.diagonal;
        at.solution.assign(m.rows(), 0);
        at.right.assign(m.rows(), 0);
        at.residual.assign(m.rows(), 0);
        return at;
    }

    bool factor_coarsest(const compressed& a) {
        const int n = a.rows;
        coarse_factor_.assign(static_cast<std::size_t>(n) * n, 0);
        for (int r = 0; r < n; ++r)
            for (std::int64_t k = a.begin(r); k < a.end(r); ++k)
                coarse_factor_[static_cast<std::size_t>(r) * n + a.column[k]] = a.value[k];
        // The lower triangle becomes L of A = L·Lᵀ, row by row.
        for (int i = 0; i < n; ++i) {
            double* const row_i = coarse_factor_.data() + static_cast<std::size_t>(i) * n;
            for (int j = 0; j <= i; ++j) {
                const double* const row_j = coarse_factor_.data() + static_cast<std::size_t>(j) * n;
                double sum = row_i[j];
                for (int k = 0; k < j; ++k) sum -= row_i[k] * row_j[k];
                if (j < i) {
                    row_i[j] = sum / row_j[j];
                } else {
                    if (!(sum > smallest_pivot * row_i[i])) return false;
                    row_i[i] = std::sqrt(sum);
                }
            }
        }
        return true;
    }

    void solve_coarsest(std::vector<double>& x, const std::vector<double>& b) const {
        const int n = static_cast<int>(b.size());
        for (int i = 0; i < n; ++i) {
            const double* const row = coarse_factor_.data() + static_cast<std::size_t>(i) * n;
            double sum = b[i];
            for (int k = 0; k < i; ++k) sum -= row[k] * x[k];
            x[i] = sum / row[i];
        }
        for (int i = n - 1; i >= 0; --i) {
            double sum = x[i];
            for (int k = i + 1; k < n; ++k)
                sum -= coarse_factor_[static_cast<std::size_t>(k) * n + i] * x[k];
            x[i] = sum / coarse_factor_[static_cast<std::size_t>(i) * n + i];
        }
    }

    /// x = forward Gauss–Seidel from zero for A·x = b, and the residual b − A·x that it leaves.
    /// Each row is met when it is solved, so only the entries right of its diagonal remain, which
    /// are those of the later rows of the lower triangle: each of its entries serves twice.
    static void presmooth(level& at) {
        std::ranges::fill(at.residual, 0.0);
        for (int r = 0; r < at.lower.rows; ++r) relax_row<true>(at, r, at.right[r]);
    }

    /// A backward Gauss–Seidel sweep on x: row r takes the rows after it as just solved and the
    /// rows before it as they were. The later rows' part reaches it from their lower triangles.
    static void postsmooth(level& at) {
        std::ranges::fill(at.residual, 0.0);
        for (int r = at.lower.rows - 1; r >= 0; --r)
            relax_row<false>(at, r, at.right[r] - at.residual[r]);
    }

    /// Solves row r for x from `sum`, its right side less what the rows off its lower triangle
    /// give, and from the entries of its lower triangle; then carries the solved value along those
    /// same entries into `residual`: taken from it (`subtract`), as the residual a forward sweep
    /// leaves, or added to it, as the part of the later rows that a backward sweep reads.
    template <bool subtract>
    static void relax_row(level& at, int r, double sum) {
        const compressed& lower = at.lower;
        double* const x = at.solution.data();
        double* const carried = at.residual.data();
        const std::int32_t* const column = lower.column.data();
        const float* const value = lower.value.data();
        const std::int64_t begin = lower.begin(r), end = lower.end(r);
        for (std::int64_t k = begin; k < end; ++k) sum -= value[k] * x[column[k]];
        const double solved = x[r] = sum * at.inverse_diagonal[r];
        for (std::int64_t k = begin; k < end; ++k) {
            if constexpr (subtract) {
                carried[column[k]] -= value[k] * solved;
            } else {
                carried[column[k]] += value[k] * solved;
            }
        }
    }

    /// y = A·x, from the lower triangle and the diagonal.
    static void multiply(const level& at, const std::vector<double>& x, std::vector<double>& y) {
        const compressed& lower = at.lower;
        y.assign(lower.rows, 0);
        for (int r = 0; r < lower.rows; ++r) {
            double sum = at.diagonal[r] * x[r];
            for (std::int64_t k = lower.begin(r); k < lower.end(r); ++k) {
                sum += lower.value[k] * x[lower.column[k]];
                y[lower.column[k]] += lower.value[k] * x[r];
            }
            y[r] += sum;
        }
    }

    void cycle(std::size_t depth) {
        level& at = levels_[depth];
        if (depth + 1 == levels_.size()) {
            solve_coarsest(at.solution, at.right);
            return;
        }
        presmooth(at);
        level& below = levels_[depth + 1];
        std::ranges::fill(below.right, 0.0);
        for (int r = 0; r < at.lower.rows; ++r)
            if (at.owner[r] >= 0) below.right[at.owner[r]] += at.weight[r] * at.residual[r];
        cycle(depth + 1);
        if (depth + 2 < levels_.size()) {
            // A second cycle on the residual that the first leaves.
            below.first = below.solution;
            multiply(below, below.first, below.product);
            for (int r = 0; r < below.lower.rows; ++r) below.right[r] -= below.product[r];
            cycle(depth + 1);
            for (int r = 0; r < below.lower.rows; ++r) below.solution[r] += below.first[r];
        }
        for (int r = 0; r < at.lower.rows; ++r)
            if (at.owner[r] >= 0)
                at.solution[r] += coarse_stretch * at.weight[r] * below.solution[at.owner[r]];
        postsmooth(at);
    }

    void solve(dvector& v) override {
        level& fine = levels_.front();
        for (int r = 0; r < fine.lower.rows; ++r) fine.right[r] = v[r + 1];
        cycle(0);
        for (int r = 0; r < fine.lower.rows; ++r) v[r + 1] = fine.solution[r];
    }

    std::vector<level> levels_;
    std::vector<double> coarse_factor_;  ///< L of the coarsest level, dense by rows
};

}  // namespace

std::unique_ptr<preconditioner> multigrid(const equilibrated& a, int variable_count,
                                          int node_count) {
    if (!a.symmetric || !a.finite) return nullptr;
    auto hierarchy = std::make_unique<aggregation_multigrid>();
    if (!hierarchy->build(a, variable_count, node_count)) return nullptr;
    return hierarchy;
}

}  // namespace sparsecg
