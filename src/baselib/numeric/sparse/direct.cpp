// Complete factorisations by SuiteSparse: CHOLMOD and UMFPACK.
#include <cholmod.h>
#include <dlfcn.h>
#include <link.h>
#include <umfpack.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <string_view>
#include <vector>

#include "baselib/numeric/sparse/preconditioner.h"

extern "C" void openblas_set_num_threads(int count);

namespace sparsecg {
namespace {

/// A ratio of smallest to largest pivot below this means a singular matrix.
constexpr double singular_pivot_ratio = 1e-14;
/// Added to the unit diagonal of a singular matrix: far above rounding, far below the other
/// eigenvalues.
constexpr double singular_shift = 1e-11;
/// Columns solved in one sweep through the factors, which reads the factors once for all of them
/// and works on them in dense blocks: a sweep of 18 columns takes about 60% of the time of sweeps
/// of 8, 8 and 2. Wider blocks gain less and hold more workspace, about four copies of each column.
constexpr int most_columns_per_sweep = 32;
/// The substitutions fetch a factor of at least this many bytes ahead of each column they read,
/// a smaller one ahead of each block, or not at all. A factor this small mostly stays in the
/// shared cache (32 MB on the machine measured) from one solve to the next, and fetching it by
/// column costs there: a tenth on the forward substitution at 1 and 6 MB of factor, 6% and 3% on
/// the two substitutions of a moving mesh's 6 MB. A larger one comes from memory, and by column
/// each substitution takes a seventh to a quarter less (28 MB).
constexpr std::size_t least_bytes_fetched_by_column = 16 << 20;

/// While it lasts, BLAS gets as many threads as the matrix has; CHOLMOD's own loops get none. A
/// factorisation works on large dense blocks, which threads share well. Solves are long chains of
/// small triangular blocks, between which idle BLAS workers would spin on cores that they do not
/// use, so they run on the calling thread alone.
class factoring_threads {
public:
    explicit factoring_threads(const equilibrated& a) {
        openblas_set_num_threads(a.matrix.threads() + 1);
        // Only CHOLMOD links the OpenMP runtime, if at all, so it is looked up in the running
        // program.
        if (void* const set_levels = dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))
            reinterpret_cast<void (*)(int)>(set_levels)(0);
    }
    ~factoring_threads() { openblas_set_num_threads(1); }
    factoring_threads(const factoring_threads&) = delete;
    factoring_threads& operator=(const factoring_threads&) = delete;
};

/// The rows of E, counted from 0. SuiteSparse reads them as columns, so it sees the transpose.
template <class Index>
struct compressed {
    std::vector<Index> starts{0}, indices;
    std::vector<double> values;

    compressed(const equilibrated& a, double shift, bool lower_only) {
        const std::size_t most = a.matrix.entry_count() / (lower_only ? 2 : 1) + a.rows();
        indices.reserve(most);
        values.reserve(most);
        for (int r = 1; r <= a.rows(); ++r) {
            a.for_row(r, shift, [&](int column, double value) {
                if (lower_only && column > r) return;
                indices.push_back(column - 1);
                values.push_back(value);
            });
            starts.push_back(static_cast<Index>(indices.size()));
        }
    }

    compressed() = default;

    std::size_t pattern_hash() const {
        const auto hash = [](const std::vector<Index>& list) {
            return std::hash<std::string_view>{}(
                {reinterpret_cast<const char*>(list.data()), list.size() * sizeof(Index)});
        };
        return hash(starts) * 31 + hash(indices);
    }
};

/// Below this many rows a minimum-degree ordering costs little, and stays the surer choice.
constexpr std::size_t fewest_halved_rows = 20'000;
/// Pieces of the plane this small are not halved further.
constexpr std::size_t halved_piece_rows = 32;
/// A median cut across the wider extent of a piece of m rows spread evenly parts about √m of them
/// (up to 1.4·√m with cubic cells); one that parts more than this many times √m runs through rows
/// that crowd along it.
constexpr double crowded_cut = 2;

/// An elimination order of a plane matrix by nested dissection at straight cuts. Each piece of rows
/// is halved at the median of its wider extent, or, where that cut runs through rows crowding along
/// it, at the median of the other extent if that parts fewer rows. The rows of the lower half that
/// couple to the upper one part them, and come last, after both halves in turn. A parting row that
/// couples to no other row of its own half is left in the upper one: the rest part them still, and
/// the parting band of a quadratic mesh is thus about one row of nodes wide rather than two. `half`
/// holds the upper triangle of the matrix by columns, counted from 0.
std::vector<int> halving_order(const compressed<int>& half,
                               const std::vector<std::array<double, 2>>& places) {
    const int n = static_cast<int>(half.starts.size()) - 1;
    // Both triangles, by rows.
    std::vector<int> first(n + 1, 0);
    for (int c = 0; c < n; ++c)
        for (int k = half.starts[c]; k < half.starts[c + 1]; ++k)
            if (const int r = half.indices[k]; r != c) {
                ++first[c + 1];
                ++first[r + 1];
            }
    for (int i = 0; i < n; ++i) first[i + 1] += first[i];
    std::vector<int> next(first.begin(), first.end() - 1), neighbours(first[n]);
    for (int c = 0; c < n; ++c)
        for (int k = half.starts[c]; k < half.starts[c + 1]; ++k)
            if (const int r = half.indices[k]; r != c) {
                neighbours[next[c]++] = r;
                neighbours[next[r]++] = c;
            }

    // The highest place of each row's neighbours: a row below a cut with all of them below it
    // cannot touch the upper side, and needs no look at them.
    std::vector<std::array<double, 2>> highest(places);
    for (int row = 0; row < n; ++row)
        for (int k = first[row]; k < first[row + 1]; ++k)
            for (int d = 0; d < 2; ++d)
                highest[row][d] = std::max(highest[row][d], places[neighbours[k]][d]);

    std::vector<int> order(n), mark(n, 0);
    std::iota(order.begin(), order.end(), 0);
    std::vector<std::pair<double, int>> keys;
    int stamp = 0;
    const auto touches = [&](int row, int label) {
        for (int k = first[row]; k < first[row + 1]; ++k)
            if (mark[neighbours[k]] == label) return true;
        return false;
    };
    // The rows of the piece `order[begin, end)` parted at the median place along `axis`: the lower
    // half holds the rows below it, by row number among equals.
    struct halves {
        std::vector<int> lower, upper, parting;
    };
    const auto cut_along = [&](int begin, int end, int axis, halves& cut) {
        keys.clear();
        for (int i = begin; i < end; ++i) keys.emplace_back(places[order[i]][axis], order[i]);
        const auto middle = keys.begin() + keys.size() / 2;
        std::nth_element(keys.begin(), middle, keys.end());
        const double at = middle->first;
        const int upper_label = ++stamp, lower_label = ++stamp;
        cut.upper.clear();
        for (auto key = middle; key != keys.end(); ++key) cut.upper.push_back(key->second);
        for (const int row : cut.upper) mark[row] = upper_label;
        cut.lower.clear();
        cut.parting.clear();
        for (auto key = keys.begin(); key != middle; ++key) {
            const int row = key->second;
            const bool near = highest[row][axis] >= at && touches(row, upper_label);
            (near ? cut.parting : cut.lower).push_back(row);
        }
        for (const int row : cut.lower) mark[row] = lower_label;
        std::erase_if(cut.parting, [&](int row) {
            if (touches(row, lower_label)) return false;
            cut.upper.push_back(row);
            mark[row] = upper_label;
            return true;
        });
    };
    // Pieces as ranges of `order`; each range is rearranged into its lower half, its upper half and
    // the rows that part them. The cut across the wider extent is the shorter one where the rows
    // are spread evenly, but not where they crowd along a line, as a mesh does that is graded
    // from a thin strip: a cut at the median along the line then runs through the crowd, and its
    // parting rows, a few thousand, become one dense block of the factor. So where that cut parts
    // more rows than an even spread would, the cut the other way is made too, and the one that
    // parts fewer rows is taken; the wider extent's among equals.
    halves taken, other;
    std::vector<std::pair<int, int>> pieces{{0, n}};
    while (!pieces.empty()) {
        const auto [begin, end] = pieces.back();
        pieces.pop_back();
        if (static_cast<std::size_t>(end - begin) <= halved_piece_rows) continue;
        std::array<double, 2> low{places[order[begin]]}, high{low};
        for (int i = begin; i < end; ++i)
            for (int d = 0; d < 2; ++d) {
                low[d] = std::min(low[d], places[order[i]][d]);
                high[d] = std::max(high[d], places[order[i]][d]);
            }
        const int axis = high[0] - low[0] >= high[1] - low[1] ? 0 : 1;
        constexpr std::size_t no_cut = std::numeric_limits<std::size_t>::max();
        const auto parted = [&](const halves& cut) {  // all rows above the median: one piece
            return cut.upper.size() == static_cast<std::size_t>(end - begin) ? no_cut
                                                                             : cut.parting.size();
        };
        cut_along(begin, end, axis, taken);
        if (const double rows = end - begin; parted(taken) > crowded_cut * std::sqrt(rows)) {
            cut_along(begin, end, 1 - axis, other);
            if (parted(other) < parted(taken)) std::swap(taken, other);
        }
        if (parted(taken) == no_cut) continue;
        const auto& [lower, upper, parting] = taken;
        auto place = order.begin() + begin;
        place = std::copy(lower.begin(), lower.end(), place);
        place = std::copy(upper.begin(), upper.end(), place);
        std::copy(parting.begin(), parting.end(), place);
        const int lower_end = begin + static_cast<int>(lower.size());
        pieces.emplace_back(begin, lower_end);
        pieces.emplace_back(lower_end, lower_end + static_cast<int>(upper.size()));
    }
    return order;
}

/// The symmetric part (E + Eᵀ)/2 of E, its diagonal and lower triangle by rows (so its upper
/// triangle by columns, as `compressed` gives it), counted from 0. Each row merges its own entries
/// left of the diagonal with the mirrors of the entries above the diagonal in its column; both
/// lists come in ascending order, the mirrors because the rows are read in order.
compressed<int> symmetric_half(const equilibrated& a) {
    const int n = a.rows();
    std::vector<int> mirror_starts(n + 1, 0);
    for (int r = 1; r <= n; ++r)
        a.for_row(r, 0, [&](int column, double) {
            if (column > r) ++mirror_starts[column];
        });
    for (int r = 0; r < n; ++r) mirror_starts[r + 1] += mirror_starts[r];
    std::vector<int> next(mirror_starts.begin(), mirror_starts.end() - 1);
    std::vector<int> mirror_columns(mirror_starts[n]);
    std::vector<double> mirror_values(mirror_starts[n]);
    for (int r = 1; r <= n; ++r)
        a.for_row(r, 0, [&](int column, double value) {
            if (column <= r) return;
            const int k = next[column - 1]++;
            mirror_columns[k] = r - 1;
            mirror_values[k] = value / 2;
        });

    compressed<int> half;
    half.indices.reserve(a.matrix.entry_count() / 2 + n);
    half.values.reserve(a.matrix.entry_count() / 2 + n);
    for (int r = 1; r <= n; ++r) {
        int k = mirror_starts[r - 1];
        const int end = mirror_starts[r];
        const auto take_mirrors_below = [&](int column) {
            for (; k < end && mirror_columns[k] < column; ++k) {
                half.indices.push_back(mirror_columns[k]);
                half.values.push_back(mirror_values[k]);
            }
        };
        a.for_row(r, 0, [&](int column, double value) {
            if (column > r) return;
            take_mirrors_below(column - 1);
            const bool diagonal = column == r;
            double entry = diagonal ? value : value / 2;
            if (k < end && mirror_columns[k] == column - 1) entry += mirror_values[k++];
            half.indices.push_back(column - 1);
            half.values.push_back(entry);
        });
        half.starts.push_back(static_cast<int>(half.indices.size()));
    }
    return half;
}

/// Cholesky factors of E, or with `symmetric_part` of (E + Eᵀ)/2: factors that only precondition
/// an unsymmetric E, and that serve only while they are regular.
class cholesky : public direct_factors {
public:
    explicit cholesky(bool symmetric_part) : symmetric_part_{symmetric_part} {
        cholmod_start(&common_);
        common_.print = 0;
        common_.final_ll = true;  // the LDLᵀ form would accept an indefinite matrix
        common_.quick_return_if_not_posdef = true;
    }
    ~cholesky() override {
        for (cholmod_dense*& work : work_) cholmod_free_dense(&work, &common_);
        cholmod_free_factor(&factor_, &common_);
        cholmod_finish(&common_);
    }

    bool factor(const equilibrated& a, int dimension, const row_places& places) override {
        const factoring_threads threads{a};
        compressed<int> half = symmetric_part_ ? symmetric_half(a) : compressed<int>{a, 0, true};
        cholmod_sparse matrix = view(half);
        const std::size_t hash = half.pattern_hash();
        if (!factor_ || hash != analysed_) {
            packed_ = false;  // the factor is made anew
            analyse(half, matrix, dimension, places);
        } else {
            unpack();
        }
        analysed_ = hash;
        if (!factor_) return false;
        const bool regular =
            factor_shifted(matrix, 0) && cholmod_rcond(factor_, &common_) > singular_pivot_ratio;
        exact_ = regular && !symmetric_part_;
        const bool factored =
            regular || (!symmetric_part_ && factor_shifted(matrix, singular_shift));
        supernodes_ = factored ? layout_of(*factor_) : supernode_layout{};
        single_.clear();
        if (supernodes_.valid && symmetric_part_) {
            single_.resize(supernodes_.starts.back());
            move_columns(static_cast<const double*>(factor_->x), single_.data(), true);
        }
        return factored;
    }

    /// Cholesky factors of a definite matrix are backward stable whatever its condition.
    bool exact() const override { return exact_; }
    std::size_t entry_count() const override {
        if (!factor_) return 0;
        return factor_->is_super ? factor_->xsize : factor_->nzmax;
    }

private:
    static cholmod_sparse view(compressed<int>& half) {
        cholmod_sparse matrix{};
        matrix.nrow = matrix.ncol = half.starts.size() - 1;
        matrix.nzmax = half.values.size();
        matrix.p = half.starts.data();
        matrix.i = half.indices.data();
        matrix.x = half.values.data();
        matrix.stype = 1;
        matrix.itype = CHOLMOD_INT;
        matrix.xtype = CHOLMOD_REAL;
        matrix.dtype = CHOLMOD_DOUBLE;
        matrix.sorted = matrix.packed = true;
        return matrix;
    }

    void analyse(const compressed<int>& half, cholmod_sparse& matrix, int dimension,
                 const row_places& places) {
        cholmod_free_factor(&factor_, &common_);
        std::vector<std::array<double, 2>> where;
        const auto finite = [](const std::array<double, 2>& place) {
            return std::isfinite(place[0]) && std::isfinite(place[1]);
        };
        if (dimension == 2 && matrix.nrow >= fewest_halved_rows && places && places(where) &&
            where.size() == matrix.nrow && std::ranges::all_of(where, finite)) {
            std::vector<int> order = halving_order(half, where);
            common_.nmethods = 1;
            common_.method[0].ordering = CHOLMOD_GIVEN;
            factor_ = cholmod_analyze_p(&matrix, order.data(), nullptr, 0, &common_);
            return;
        }
        // A graph partitioner's nested dissection earns its cost only in three dimensions.
        common_.nmethods = dimension < 3 ? 1 : 0;
        common_.method[0].ordering = dimension < 3 ? CHOLMOD_AMD : CHOLMOD_GIVEN;
        factor_ = cholmod_analyze(&matrix, &common_);
    }

    bool factor_shifted(cholmod_sparse& matrix, double shift) {
        std::array<double, 2> complex_shift{shift, 0};
        return cholmod_factorize_p(&matrix, complex_shift.data(), nullptr, 0, factor_, &common_) &&
               common_.status == CHOLMOD_OK;
    }

    /// One vector is solved by the substitutions below. CHOLMOD's own sweep calls BLAS twice for
    /// each supernode, and a plane factor's supernodes are mostly about a dozen columns by a few
    /// dozen rows: plain loops over them take about four fifths of its time. Several vectors at
    /// once still go to CHOLMOD, whose blocks then serve them all.
    void solve(dvector& v) override {
        if (!supernodes_.valid) return cholmod_solve(v);
        if (single_.empty()) pack();
        const cholmod_factor& f = *factor_;
        const int* const order = static_cast<const int*>(f.Perm);
        permuted_.resize(f.n);
        for (std::size_t k = 0; k < f.n; ++k) permuted_[k] = v[order[k] + 1];
        if (single_.empty()) {
            forward_substitution(static_cast<const double*>(f.x));
            backward_substitution(static_cast<const double*>(f.x));
        } else {
            forward_substitution(single_.data());
            backward_substitution(single_.data());
        }
        for (std::size_t k = 0; k < f.n; ++k) v[order[k] + 1] = permuted_[k];
    }

    void cholmod_solve(dvector& v) {
        unpack();
        std::copy_n(sweep(v.data(), v.size(), 1), v.size(), v.begin());
    }

    /// The supernodes of the factor, where it has a layout that the substitutions read: each one
    /// a dense block by columns, `height` rows of L by `width` consecutive columns, whose first
    /// `width` rows are those columns themselves, so that the block starts with its triangle.
    /// The factor keeps each column whole, the slots above the triangle unused, about a sixth of
    /// a plane factor; the substitutions read the blocks without them, each column from its own
    /// row on, and a block then starts at `starts`.
    struct supernode_layout {
        bool valid = false;
        std::size_t tallest = 0;
        std::vector<std::size_t> starts;
    };

    static supernode_layout layout_of(const cholmod_factor& f) {
        supernode_layout layout;
        layout.valid = f.is_super && f.is_ll && f.itype == CHOLMOD_INT && f.xtype == CHOLMOD_REAL &&
                       f.dtype == CHOLMOD_DOUBLE && f.Perm;
        if (!layout.valid) return layout;
        const int* const first_column = static_cast<const int*>(f.super);
        const int* const row_start = static_cast<const int*>(f.pi);
        layout.starts.assign(f.nsuper + 1, 0);
        for (std::size_t s = 0; s < f.nsuper; ++s) {
            const int width = first_column[s + 1] - first_column[s];
            const int height = row_start[s + 1] - row_start[s];
            layout.tallest = std::max(layout.tallest, static_cast<std::size_t>(height));
            layout.starts[s + 1] = layout.starts[s] + packed_column(width, height);
        }
        return layout;
    }

    /// Where column j of a block of `height` rows starts, without the slots above the triangle.
    static std::ptrdiff_t packed_column(int j, int height) {
        return static_cast<std::ptrdiff_t>(j) * height -
               static_cast<std::ptrdiff_t>(j) * (j - 1) / 2;
    }

    /// Copies each column of each block from the factor's layout to the one without the slots
    /// above the triangles (`to_packed`), or back, leaving those slots zero. Either may be done
    /// in place: each column moves towards the start when packed and away from it when not, and
    /// the columns are taken in the order that reads each before it is overwritten.
    template <class From, class To>
    void move_columns(const From* from, To* to, bool to_packed) const {
        const cholmod_factor& f = *factor_;
        const int* const first_column = static_cast<const int*>(f.super);
        const int* const row_start = static_cast<const int*>(f.pi);
        const int* const whole_start = static_cast<const int*>(f.px);
        const auto move = [&](std::size_t s, int j) {
            const int height = row_start[s + 1] - row_start[s];
            const std::ptrdiff_t whole =
                whole_start[s] + static_cast<std::ptrdiff_t>(j) * height + j;
            const std::ptrdiff_t packed = supernodes_.starts[s] + packed_column(j, height);
            const int count = height - j;
            if (to_packed) {
                if (static_cast<const void*>(from + whole) != static_cast<const void*>(to + packed))
                    std::copy_n(from + whole, count, to + packed);
            } else {
                if (static_cast<const void*>(from + packed) != static_cast<const void*>(to + whole))
                    std::copy_backward(from + packed, from + packed + count, to + whole + count);
                std::fill_n(to + whole - j, j, To{0});
            }
        };
        if (to_packed) {
            for (std::size_t s = 0; s < f.nsuper; ++s)
                for (int j = 0; j < first_column[s + 1] - first_column[s]; ++j) move(s, j);
        } else {
            for (std::size_t s = f.nsuper; s-- > 0;)
                for (int j = first_column[s + 1] - first_column[s]; j-- > 0;) move(s, j);
        }
    }

    /// The factor's own values, packed in place when one vector is to be solved, or put back in
    /// its own layout before CHOLMOD reads it again: to factorise, or to solve several vectors
    /// at once. Each costs about as much as one solve.
    void pack() {
        if (packed_ || !supernodes_.valid || symmetric_part_) return;
        auto* const values = static_cast<double*>(factor_->x);
        move_columns(values, values, true);
        packed_ = true;
    }
    void unpack() {
        if (!packed_) return;
        auto* const values = static_cast<double*>(factor_->x);
        move_columns(values, values, false);
        packed_ = false;
    }

    /// A supernode's block as the substitutions read it: its first column, its `width` columns
    /// and `height` rows, the rows' numbers, and its values by columns, each from its own row.
    template <class Value>
    struct supernode_block {
        int first, width, height;
        const int* rows;
        const Value* values;
    };

    template <class Value>
    supernode_block<Value> block_of(std::size_t s, const Value* const values) const {
        const cholmod_factor& f = *factor_;
        const int* const first_column = static_cast<const int*>(f.super);
        const int* const row_start = static_cast<const int*>(f.pi);
        const int first = first_column[s];
        return {first, first_column[s + 1] - first, row_start[s + 1] - row_start[s],
                static_cast<const int*>(f.s) + row_start[s], values + supernodes_.starts[s]};
    }

    /// Whether the substitutions fetch these values ahead of each column.
    template <class Value>
    bool by_column(const Value*) const {
        return supernodes_.starts.back() * sizeof(Value) >= least_bytes_fetched_by_column;
    }

    /// Room for the rows of the tallest block.
    double* gathered() {
        gathered_.resize(supernodes_.tallest);
        return gathered_.data();
    }

    /// L y = b in place, supernode by supernode from the first. Each column of a block, once
    /// solved, is taken from the rest of its block; the block's rows below its triangle are
    /// gathered into `gathered_` and scattered back with what they lost. The block is read
    /// column by column, in the order in which it lies, so that the work on each column's rows
    /// fills the wait for the division that solves the next one. Taking four or two columns at
    /// once, or the rows below the triangle in a second step with their sums kept in registers,
    /// gave the same sums but took longer: each gave up that overlap. This substitution reads
    /// the factor upwards, as the processor fetches it by itself, but the processor stops at
    /// each page and starts again only after a few misses in the next: fetched a few thousand
    /// bytes ahead of each column, the factor of 67,257 rows (28 MB) out of the cache took 1.9 ms
    /// against 2.2 in a time run, while one in the cache took a tenth longer (0.073 ms against
    /// 0.066 at 4,329 rows), so that only a large factor is; ahead of each block, it took a tenth
    /// longer either way.
    template <class Value>
    void forward_substitution(const Value* const values) {
        const cholmod_factor& f = *factor_;
        double* const w = gathered();
        double* const y = permuted_.data();
        read_ahead<false> ahead{values, supernodes_.starts.back(), by_column(values)};
        for (std::size_t s = 0; s < f.nsuper; ++s) {
            const auto [first, width, height, rows, block] = block_of(s, values);
            std::copy_n(y + first, width, w);
            std::fill(w + width, w + height, 0.0);
            const Value* column = block;
            for (int j = 0; j < width; ++j) {
                ahead.column_begun(column);
                const double solved = w[j] /= column[0];
                subtract_multiple(w + j + 1, column + 1, solved, height - j - 1);
                column += height - j;
            }
            std::copy_n(w, width, y + first);
            for (int i = width; i < height; ++i) y[rows[i]] += w[i];
        }
    }

    /// Lᵀ x = y in place, supernode by supernode from the last: each column of a block gives the
    /// unknown of its own row from the unknowns of the rows below it in the block, those below
    /// the triangle first.
    template <class Value>
    void backward_substitution(const Value* const values) {
        const cholmod_factor& f = *factor_;
        double* const w = gathered();
        double* const x = permuted_.data();
        read_ahead<true> ahead{values, supernodes_.starts.back(), by_column(values)};
        for (std::size_t s = f.nsuper; s-- > 0;) {
            const auto [first, width, height, rows, block] = block_of(s, values);
            ahead.block_begun(block);
            for (int i = width; i < height; ++i) w[i] = x[rows[i]];
            backward_block(block, width, height, w, x + first, ahead);
            std::copy_n(w, width, x + first);
        }
    }

    /// Fetches the factor's values into the cache a few thousand bytes ahead of a substitution: the
    /// forward one (`from_last` false) reads them in the order in which they lie, the backward one
    /// walks the blocks from the last and their columns from the last, each read upwards. The
    /// processor's own prefetching stops at each page of the forward stream and starts again only
    /// after a few misses in the next; the backward walk it takes up only after a few misses in
    /// each column, and then fetches the wrong way. For a large factor both keep ahead of the
    /// column about to be read, not of its block: the blocks of the separators near the root of the
    /// elimination tree hold tens to hundreds of kilobytes each, and fetching such a block whole as
    /// it is begun asks for more lines at once than the processor can have on their way, while the
    /// chain of its triangle waits for the first of them. With the factor out of the cache at the
    /// start, as between the steps of a time run, fetching ahead by block took a quarter off the
    /// backward substitution, and by column a further quarter (2.9 to 2.1 ms at 67,257 rows, 28 MB
    /// of factor), as fast as with the factor in the cache; from 1 to 32 kB ahead gave the same
    /// times. A smaller factor the forward substitution leaves to the processor.
    template <bool from_last>
    class read_ahead {
    public:
        template <class Value>
        read_ahead(const Value* values, std::size_t count, bool by_column)
            : low_{address(values)},
              high_{address(values + count)},
              next_{from_last ? high_ : low_},
              by_column_{by_column} {}

        void block_begun(const void* start) {
            if (from_last && !by_column_) fetch_to(start);
        }
        void column_begun(const void* start) {
            if (by_column_) fetch_to(start);
        }

    private:
        static constexpr std::uintptr_t distance = 4096, line = 64;
        static std::uintptr_t address(const void* at) {
            return reinterpret_cast<std::uintptr_t>(at);
        }

        /// Up to `distance` bytes past `start` the way the values are read.
        void fetch_to(const void* start) {
            const std::uintptr_t at = address(start);
            if constexpr (from_last) {
                const std::uintptr_t want = at - low_ > distance ? at - distance : low_;
                for (; next_ > want; next_ -= line)
                    __builtin_prefetch(reinterpret_cast<const void*>(next_ - line), 0, 1);
            } else {
                const std::uintptr_t want = std::min(at + distance, high_);
                for (; next_ < want; next_ += line)
                    __builtin_prefetch(reinterpret_cast<const void*>(next_), 0, 1);
            }
        }

        std::uintptr_t low_, high_, next_;
        bool by_column_;
    };

    /// One block of the backward substitution: w[width, height) holds the unknowns of the rows
    /// below its triangle, and `known` the right-hand sides of its own rows; w[0, width) is
    /// given their unknowns. The triangle is a chain, each column's unknown waiting for the one
    /// after it and for a division; the product of a column with the rows below the triangle
    /// does not, and is formed while the chain is at the column after it, to fill the waits.
    /// Unrolling the triangle for each width up to 16, with its unknowns in registers, gave the
    /// same sums and gained a sixth with the factor in the cache, but nothing when it comes from
    /// memory, as it does in a time run.
    template <class Value>
    static void backward_block(const Value* block, int width, int height, double* w,
                               const double* known, read_ahead<true>& ahead) {
        const auto less_below = [&](int j) {
            const Value* const column = block + packed_column(j, height);
            ahead.column_begun(column);
            return known[j] - dot(column + (width - j), w + width, height - width);
        };
        double next = less_below(width - 1);
        for (int j = width; j-- > 0;) {
            const Value* const column = block + packed_column(j, height);
            const double rest = next;
            if (j > 0) next = less_below(j - 1);
            w[j] = (rest - dot(column + 1, w + j + 1, width - j - 1)) / column[0];
        }
    }

    /// to[i] -= factor · from[i], four at a time, which pair up in vector registers.
    template <class Value>
    static void subtract_multiple(double* __restrict to, const Value* __restrict from,
                                  double factor, int count) {
        int i = 0;
        for (; i + 4 <= count; i += 4)
            for (int k = 0; k < 4; ++k) to[i + k] -= from[i + k] * factor;
        for (; i < count; ++i) to[i] -= from[i] * factor;
    }

    /// Four partial sums, each in a fixed order, so that the products pair up in vector registers.
    template <class Value>
    static double dot(const Value* __restrict a, const double* __restrict b, int count) {
        double sums[4] = {0, 0, 0, 0};
        int i = 0;
        for (; i + 4 <= count; i += 4)
            for (int k = 0; k < 4; ++k) sums[k] += a[i + k] * b[i + k];
        for (; i < count; ++i) sums[0] += a[i] * b[i];
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }

    /// Solves for `count` columns of `rows` values laid one after the other from `x`; the
    /// solutions lie as far apart as `solution_stride` says, in the factor's own workspace.
    const double* sweep(double* x, std::size_t rows, int count) {
        cholmod_dense right{};
        right.nrow = right.d = rows;
        right.ncol = count;
        right.nzmax = rows * count;
        right.x = x;
        right.xtype = CHOLMOD_REAL;
        right.dtype = CHOLMOD_DOUBLE;
        auto& [solution, first_scratch, second_scratch] = work_;
        if (!cholmod_solve2(CHOLMOD_A, factor_, &right, nullptr, &solution, nullptr, &first_scratch,
                            &second_scratch, &common_))
            throw std::bad_alloc{};
        return static_cast<const double*>(solution->x);
    }

    std::size_t solution_stride() const { return work_[0]->d; }

    /// One sweep through the factors serves a block of columns.
    void solve_all(dvector2& v) override {
        const int sweeps = (v.size() + most_columns_per_sweep - 1) / most_columns_per_sweep;
        const int width = sweeps == 0 ? 0 : (v.size() + sweeps - 1) / sweeps;
        for (int first = 1; first <= v.size(); first += width)
            solve_block(v, first, std::min(width, v.size() - first + 1));
    }

    void solve_block(dvector2& v, int first, int count) {
        if (count == 1) return solve(v[first]);
        unpack();
        const std::size_t rows = factor_->n;
        block_.resize(rows * count);
        for (int k = 0; k < count; ++k)
            std::copy_n(v[first + k].begin(), rows, block_.begin() + k * rows);
        const double* solved = sweep(block_.data(), rows, count);
        for (int k = 0; k < count; ++k)
            std::copy_n(solved + k * solution_stride(), rows, v[first + k].begin());
    }

    cholmod_common common_{};
    cholmod_factor* factor_ = nullptr;
    std::array<cholmod_dense*, 3> work_{};
    std::vector<double> block_;  ///< columns to be solved together
    supernode_layout supernodes_;
    std::vector<double> permuted_, gathered_;  ///< a vector in the factor's order; one block's rows
    /// Factors of the symmetric part only precondition: in single precision they serve as well,
    /// and a solve reads half the bytes. Packed as the substitutions read them.
    std::vector<float> single_;
    std::size_t analysed_ = 0;
    bool exact_ = false;
    bool symmetric_part_ = false;
    /// Whether the factor's own values are packed as the substitutions read them.
    bool packed_ = false;
};

/// UMFPACK's factors of a square block of E, which keep their symbolic analysis while the
/// non-zeros keep their places.
class lu_block {
public:
    lu_block() {
        umfpack_dl_defaults(control_.data());
        control_[UMFPACK_IRSTEP] = 0;  // the caller refines, on the true matrix
    }
    ~lu_block() {
        umfpack_dl_free_numeric(&numeric_);
        umfpack_dl_free_symbolic(&symbolic_);
    }
    lu_block(const lu_block&) = delete;
    lu_block& operator=(const lu_block&) = delete;

    /// False when the factorisation fails or, if it must be `regular`, finds the block singular.
    bool factor(const compressed<SuiteSparse_long>& block, int dimension, bool regular) {
        const auto rows = static_cast<SuiteSparse_long>(block.starts.size() - 1);
        const auto *starts = block.starts.data(), *indices = block.indices.data();
        control_[UMFPACK_ORDERING] =
            dimension < 3 ? UMFPACK_ORDERING_AMD : UMFPACK_ORDERING_CHOLMOD;
        umfpack_dl_free_numeric(&numeric_);
        if (const std::size_t hash = block.pattern_hash(); !symbolic_ || hash != analysed_) {
            umfpack_dl_free_symbolic(&symbolic_);
            umfpack_dl_symbolic(rows, rows, starts, indices, block.values.data(), &symbolic_,
                                control_.data(), nullptr);
            analysed_ = hash;
        }
        return symbolic_ &&
               umfpack_dl_numeric(starts, indices, block.values.data(), symbolic_, &numeric_,
                                  control_.data(), info_.data()) == UMFPACK_OK &&
               (!regular || info_[UMFPACK_RCOND] > singular_pivot_ratio);
    }

    std::size_t entry_count() const {
        return numeric_ ? static_cast<std::size_t>(info_[UMFPACK_LNZ] + info_[UMFPACK_UNZ]) : 0;
    }

    /// Solves in place with the rows of `v` from `first` (counted from 0) on.
    void solve(dvector& v, std::size_t first, std::size_t count) {
        right_.assign(v.data() + first, v.data() + first + count);
        if (umfpack_dl_solve(UMFPACK_At, nullptr, nullptr, nullptr, v.data() + first,
                             right_.data(), numeric_, control_.data(),
                             nullptr) == UMFPACK_ERROR_out_of_memory)
            throw std::bad_alloc{};
    }

private:
    std::array<double, UMFPACK_CONTROL> control_{};
    std::array<double, UMFPACK_INFO> info_{};
    void* symbolic_ = nullptr;
    void* numeric_ = nullptr;
    std::size_t analysed_ = 0;
    std::vector<double> right_;
};

/// Where E falls into two diagonal blocks with a zero block beside them, as when the equations
/// of a moving mesh refer to none of the fields that it carries: E = [A B; 0 D] or [A 0; C D].
/// Then A and D are factorised apart: together their factors hold about half the entries of those
/// of E, whose ordering would interleave the two.
struct block_split {
    std::size_t at = 0;  ///< the first row of D, counted from 0; 0 for no split
    bool zero_below = true;
};

/// The largest block of trailing rows that refers to no earlier column, else the largest block of
/// leading rows that refers to no later one; each block of at least `fewest` rows.
template <class Index>
block_split split_of(const compressed<Index>& rows, std::size_t fewest) {
    const std::size_t n = rows.starts.size() - 1;
    const auto row_columns = [&](std::size_t r) {
        return std::span{rows.indices.data() + rows.starts[r],
                         rows.indices.data() + rows.starts[r + 1]};
    };
    Index lowest = static_cast<Index>(n);
    std::size_t at = 0;
    for (std::size_t r = n; r-- > 1;) {
        for (const Index column : row_columns(r)) lowest = std::min(lowest, column);
        if (lowest >= static_cast<Index>(r)) at = r;
    }
    const auto large = [&] { return at >= fewest && n - at >= fewest; };
    if (large()) return {at, true};
    Index highest = 0;
    at = 0;
    for (std::size_t r = 1; r < n; ++r) {
        for (const Index column : row_columns(r - 1)) highest = std::max(highest, column);
        if (highest < static_cast<Index>(r)) at = r;
    }
    return {large() ? at : 0, false};
}

/// The entries of a block of rows and columns, counted from 0, renumbered from 0.
template <class Index>
compressed<Index> sub_block(const compressed<Index>& rows, std::size_t row_begin,
                            std::size_t row_end, std::size_t column_begin, std::size_t column_end) {
    compressed<Index> block;
    const auto first = static_cast<Index>(column_begin), last = static_cast<Index>(column_end);
    for (std::size_t r = row_begin; r < row_end; ++r) {
        for (Index k = rows.starts[r]; k < rows.starts[r + 1]; ++k)
            if (rows.indices[k] >= first && rows.indices[k] < last) {
                block.indices.push_back(rows.indices[k] - first);
                block.values.push_back(rows.values[k]);
            }
        block.starts.push_back(static_cast<Index>(block.indices.size()));
    }
    return block;
}

class lu : public direct_factors {
public:
    bool factor(const equilibrated& a, int dimension, const row_places&) override {
        const factoring_threads threads{a};
        return factor_shifted(a, 0, dimension) || factor_shifted(a, singular_shift, dimension);
    }

    std::size_t entry_count() const override {
        if (split_.at == 0) return first_.entry_count();
        return first_.entry_count() + second_->entry_count() + coupling_.values.size();
    }

private:
    /// A block too small to be worth a factorisation of its own stays with the rest.
    static constexpr std::size_t fewest_block_rows = 100;

    bool factor_shifted(const equilibrated& a, double shift, int dimension) {
        const compressed<SuiteSparse_long> whole{a, shift, false};
        const std::size_t n = whole.starts.size() - 1;
        split_ = split_of(whole, fewest_block_rows);
        const std::size_t at = split_.at;
        const bool regular = shift == 0;
        if (at == 0) {
            second_.reset();
            return first_.factor(whole, dimension, regular);
        }
        if (!second_) second_ = std::make_unique<lu_block>();
        coupling_ =
            split_.zero_below ? sub_block(whole, 0, at, at, n) : sub_block(whole, at, n, 0, at);
        return first_.factor(sub_block(whole, 0, at, 0, at), dimension, regular) &&
               second_->factor(sub_block(whole, at, n, at, n), dimension, regular);
    }

    /// v_to -= (the coupling block) · v_from, over the coupling block's rows and columns.
    void subtract_coupling(double* to, const double* from) const {
        for (std::size_t r = 0; r + 1 < coupling_.starts.size(); ++r) {
            double sum = 0;
            for (SuiteSparse_long k = coupling_.starts[r]; k < coupling_.starts[r + 1]; ++k)
                sum += coupling_.values[k] * from[coupling_.indices[k]];
            to[r] -= sum;
        }
    }

    /// [A B; 0 D]: D y = v2, then A x = v1 - B y. [A 0; C D]: A x = v1, then D y = v2 - C x.
    void solve(dvector& v) override {
        const std::size_t n = v.size(), at = split_.at;
        if (at == 0) return first_.solve(v, 0, n);
        double* const head = v.data();
        double* const tail = v.data() + at;
        if (split_.zero_below) {
            second_->solve(v, at, n - at);
            subtract_coupling(head, tail);
            first_.solve(v, 0, at);
        } else {
            first_.solve(v, 0, at);
            subtract_coupling(tail, head);
            second_->solve(v, at, n - at);
        }
    }

    lu_block first_;
    std::unique_ptr<lu_block> second_;       ///< of D, when E splits
    compressed<SuiteSparse_long> coupling_;  ///< B or C, by rows
    block_split split_;
};

}  // namespace

std::unique_ptr<direct_factors> cholesky_factors() { return std::make_unique<cholesky>(false); }

std::unique_ptr<direct_factors> lu_factors() { return std::make_unique<lu>(); }

std::unique_ptr<direct_factors> symmetric_part_factors() {
    return std::make_unique<cholesky>(true);
}

}  // namespace sparsecg

namespace {

/// The addresses of the machine code of the loaded object that holds `function`; none when that
/// cannot be told.
struct code_range {
    std::uintptr_t begin = 0, end = 0;
    bool holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= begin && at < end;
    }
};

code_range code_holding(const void* function) {
    struct search {
        std::uintptr_t at;
        code_range found;
    } wanted{reinterpret_cast<std::uintptr_t>(function), {}};
    if (!function) return {};
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            search& wanted = *static_cast<search*>(data);
            for (int k = 0; k < object->dlpi_phnum; ++k) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[k];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
                const std::uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
                if (wanted.at < begin || wanted.at >= begin + segment.p_memsz) continue;
                wanted.found = {begin, begin + segment.p_memsz};
                return 1;
            }
            return 0;
        },
        &wanted);
    return wanted.found;
}

}  // namespace

/// The OpenMP runtime's entry to a parallel region. CHOLMOD's loops are compiled as such regions
/// and always kept to one thread (see `factoring_threads`), yet the runtime makes and unmakes a
/// team of one around each of them: hundreds of thousands in a large factorisation, which took a
/// quarter of its time. Regions that CHOLMOD opens therefore run on the calling thread at once,
/// as that team would run them; every other caller gets the runtime's own entry.
extern "C" void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags) {
    static const code_range cholmod = code_holding(dlsym(RTLD_DEFAULT, "cholmod_start"));
    if (cholmod.holds(__builtin_return_address(0))) return body(data);
    using entry = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const auto runtime = reinterpret_cast<entry>(dlsym(RTLD_NEXT, "GOMP_parallel"));
    if (!runtime) return body(data);
    runtime(body, data, threads, flags);
}
