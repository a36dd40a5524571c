// The sparse row matrix of the global systems.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"

class mvthread;

/// A square matrix with rows and columns numbered from 1, in compressed rows with ascending
/// columns. Copies and images share their pattern.
///
/// An entry outside the pattern may be stored at any time: it waits in a side list until the next
/// operation on the whole matrix (or `columns`, `values`) merges it in, which costs one pass.
class sparsemx {
public:
    sparsemx();
    sparsemx(const sparsemx& other);  ///< the worker threads stay with their matrix
    sparsemx& operator=(const sparsemx& other);
    ~sparsemx();

    /// Becomes a matrix of `n` empty rows.
    void resize(int n);
    /// Becomes a zero matrix of `n` rows; `list(row, columns)` appends the columns of a row to the
    /// empty vector, in any order and with repeats.
    void set_pattern(int n, const std::function<void(int, lvector&)>& list);
    /// As `set_pattern`, where `entries` is the number of entries that the rows will hold, which
    /// spares the copies of a growing pattern.
    void set_pattern(int n, const std::function<void(int, lvector&)>& list, std::size_t entries);
    /// Frees the values of a matrix that is kept for its pattern only. Afterwards `rows`,
    /// `columns`, `entry_count` and being the `image` of it hold, and nothing else until
    /// `set_pattern` or `resize`.
    void drop_values();
    /// `set_pattern` and `drop_values` in one, without ever holding the values.
    void set_pattern_only(int n, const std::function<void(int, lvector&)>& list,
                          std::size_t entries = 0);
    /// Takes the other's pattern with zero values.
    void image(const sparsemx& other);
    /// Becomes the block of `whole` on its rows `rows` (ascending) and on the columns that `local`
    /// numbers 1, 2, … in the same order (0 leaves a column out), with the whole pattern there.
    /// While the block has as many rows as before, its pattern is taken to be the same.
    void take_block(const sparsemx& whole, const lvector& rows, const lvector& local);
    void copyto_scaled(const sparsemx& source, double factor);
    /// this += factor · other.
    void add(const sparsemx& other, double factor);
    /// Makes the listed rows weight · scaled + added, the very values that `copyto_scaled`
    /// (scaled, weight) and then `add` (added, 1) give them, and leaves the other rows as they
    /// were. False, with nothing changed, unless the three matrices hold one pattern.
    bool combine_rows(const sparsemx& scaled, double weight, const sparsemx& added,
                      const lvector& rows);

    int rows() const { return static_cast<int>(pattern_->row_end.size()) - 1; }
    /// Hints that a row will soon be added to, changing nothing.
    void prefetch_row(int row) const {
        if (row < 1 || row > rows() || values_.size() != pattern_->columns.size()) return;
        const std::size_t k = pattern_->row_end[row - 1];
        __builtin_prefetch(pattern_->columns.data() + k);
        __builtin_prefetch(values_.data() + k, 1);
    }
    /// Hints that a row will be added to after a while, changing nothing: asks for all of its
    /// columns and values, not only their first lines.
    void prefetch_whole_row(int row) const {
        if (row < 1 || row > rows() || values_.size() != pattern_->columns.size()) return;
        constexpr std::size_t line = 64;
        const auto* const first_column =
            reinterpret_cast<const char*>(pattern_->columns.data() + pattern_->row_end[row - 1]);
        const auto* const end_column =
            reinterpret_cast<const char*>(pattern_->columns.data() + pattern_->row_end[row]);
        const auto* const first_value =
            reinterpret_cast<const char*>(values_.data() + pattern_->row_end[row - 1]);
        const auto* const end_value =
            reinterpret_cast<const char*>(values_.data() + pattern_->row_end[row]);
        for (const char* at = first_column; at < end_column; at += line) __builtin_prefetch(at);
        for (const char* at = first_value; at < end_value; at += line) __builtin_prefetch(at, 1);
    }
    /// Hints that a row's columns will soon be read, changing nothing; also for a pattern only.
    void prefetch_columns(int row) const {
        if (row < 1 || row > rows()) return;
        __builtin_prefetch(pattern_->columns.data() + pattern_->row_end[row - 1]);
    }
    std::int64_t entry_count() const;
    std::span<const std::int32_t> columns(int row) const;
    std::span<const double> values(int row) const;
    /// A copy of one row; unlike `columns` it stays cheap while entries are being inserted.
    ldvector row_entries(int row) const;

    double fetch(int row, int column) const;
    void store(int row, int column, double value) { entry(row, column) = value; }
    /// Returns the entry's new value.
    double addto(int row, int column, double value) { return entry(row, column) += value; }
    /// Adds factor · block(a, b) at (rows[a], columns[b]), for every a and b. Allocates nothing.
    void add_block(const lvector& rows, const lvector& columns, const dmatrix& block,
                   double factor = 1);

    /// Where the entries of many blocks of rows and columns lie among the values, for adding
    /// blocks there again and again: one block to each numbered slot, every block of one shape.
    /// It holds for matrices of the pattern it was found on: the matrix itself and its images,
    /// until one of them gains an entry outside it. The slots lie side by side, each with the
    /// block's rows and columns and the places of its entries, so that a walk over the slots in
    /// order reads one stretch of memory.
    class block_places {
    public:
        void clear() {
            pattern_.reset();
            words_ = {};
        }

    private:
        friend sparsemx;
        std::shared_ptr<const void> pattern_;
        int rows_ = 0, columns_ = 0;  ///< the shape of the blocks of every slot
        /// Slot s, from s times the stride on: its state, its rows, its columns, then the places
        /// of its entries row by row.
        std::vector<std::uint32_t> words_;
    };
    /// The same as `add_block`, without searching the rows once slot `slot` (from 0) of `places`
    /// knows where the block lies: it finds that out on the slot's first use, and again whenever
    /// the block or the pattern has changed. A block of another shape than the first one that
    /// `places` saw is searched for. The sums are the very same.
    void add_block(const lvector& rows, const lvector& columns, const dmatrix& block, double factor,
                   block_places& places, std::size_t slot);

    /// These zero values and keep the pattern.
    void clear();
    void clear_row(int row);
    /// Zeroes the listed rows and columns and puts `diagonal` where they cross. The entries that
    /// a list clears are found in one pass and remembered while the pattern and the list stay.
    void clear_rowcol(const lvector& indices, double diagonal);
    /// Adds row `from` into row `into`, its diagonal entry onto that row's diagonal, and zeroes it.
    void merge_rows(int into, int from);

    /// Row i, or column i, times d[i]; the `unscale` forms divide.
    void pre_scale_matrix(const dvector& d);
    void post_scale_matrix(const dvector& d);
    void pre_unscale_matrix(const dvector& d);
    void post_unscale_matrix(const dvector& d);
    /// Rows, then columns, in one pass: each entry is what `pre_scale_matrix` followed by
    /// `post_scale_matrix` make it.
    void scale_matrix(const dvector& rows, const dvector& columns);

    /// The sum of squares of a row's entries left of column `limit`; of all for 0.
    double selfdot(int row, int limit = 0) const;
    /// Whether every a(i, j) equals a(j, i) within `tolerance` of the smaller of the two rows'
    /// largest magnitudes. With `row_signs`, the test is on the rows multiplied by them.
    bool check_symmetry(double tolerance, const dvector* row_signs = nullptr) const;

    /// Gives the products min(n, 3) worker threads beside the calling one.
    void set_threads(int n);
    int threads() const { return static_cast<int>(workers_.size()); }
    /// y = A·x and y = Aᵀ·x; `y` is sized.
    void mv(dvector& y, const dvector& x) const;
    void mtv(dvector& y, const dvector& x) const;
    /// y[k] = A·x[k] for every k, each entry summed as `mv` sums it; the matrix is read once for
    /// all of them. `y` is sized, and may be `x` itself.
    void mv_all(dvector2& y, const dvector2& x) const;
    /// The listed rows of A·x, the same sums as `mv`, on the calling thread; `y` is sized, and
    /// zero in the other rows.
    void mv_rows(dvector& y, const dvector& x, const lvector& rows) const;
    /// y = y − A·x − B·z in one pass over the pattern that A and B hold, each product summed as
    /// `mv` sums it: the very values of two products and two subtractions. False, with nothing
    /// changed, unless the two matrices hold one pattern.
    bool subtract_products(dvector& y, const dvector& x, const sparsemx& b, const dvector& z) const;

    /// A stamp, unique in the process, that changes whenever any value has changed.
    std::uint64_t revision() const;

    void print(std::FILE* out, const char* title) const;

private:
    struct pattern {
        std::vector<std::size_t> row_end{0};  ///< row r holds the entries from row_end[r − 1] on
        std::vector<std::int32_t> columns;
    };

    void check_row(int row) const;
    /// Makes `result` the transpose of the rows listed, with ascending columns, and returns
    /// whether that is the listed pattern itself; false, with `result` unfinished, otherwise.
    static bool transpose_symmetric(int n, const std::vector<std::size_t>& listed_end,
                                    const std::vector<std::int32_t>& listed, pattern& result);
    /// Whether every entry is within the tolerance of its mirror; with `upper_only`, every entry on
    /// and above the diagonal, and then all of them if one below has no mirror above.
    bool mirrors_agree(double tolerance, const dvector* row_signs, const dvector& largest,
                       bool upper_only) const;
    double* find(int row, int column) const;
    double& entry(int row, int column);
    void adopt(std::shared_ptr<pattern> fresh) const;
    void merge_inserted() const;
    void settle() const {
        if (!inserted_.empty()) merge_inserted();
    }
    template <class Change>
    void change_entries(Change change);
    void for_row_blocks(const std::function<void(int block, int first, int last)>& work) const;

    // Merging the side list changes how the matrix is held, not what it is.
    mutable std::shared_ptr<const pattern> pattern_;
    mutable std::vector<double> values_;
    mutable vector1<ldvector> inserted_;
    mutable std::uint64_t revision_ = 0;  ///< 0: changed since it was last asked for
    std::vector<std::unique_ptr<mvthread>> workers_;
    /// The entries in the rows and columns of the last list cleared, on the pattern it was found.
    struct cleared_entries {
        std::weak_ptr<const pattern> found_on;
        lvector indices;
        std::vector<std::size_t> at;
    } cleared_;
};

inline std::span<const std::int32_t> sparsemx::columns(int row) const {
    settle();
    const auto* all = pattern_->columns.data();
    return {all + pattern_->row_end[row - 1], all + pattern_->row_end[row]};
}

inline std::span<const double> sparsemx::values(int row) const {
    settle();
    assert(values_.size() == pattern_->columns.size());
    return {values_.data() + pattern_->row_end[row - 1], values_.data() + pattern_->row_end[row]};
}

/// A block map: for each block of unknowns, the matrix row of each of its members.
using bigmatx = lvector2;

namespace sparsex {

/// Sizes a block map, numbers its members block after block, and returns their total.
int resize_map(bigmatx& map, const lvector& block_sizes);

/// A renumbering of nodes; both vectors are empty for none.
struct renumbering {
    lvector new_of_old, old_of_new;
};

/// Narrows the band of a matrix with a symmetric pattern by reverse Cuthill-McKee. An empty row is
/// the internal error "UNLINKED NODE". `tick`, when given, is called every few thousand rows, and
/// may throw; so in `replicate`.
renumbering bandmin(const sparsemx& coupling, const std::function<void()>& tick = {});

/// Makes `global` a zero matrix in which each of the first `nodal_blocks` blocks couples with all
/// of them as the nodes do in `coupling`, followed by `extra_rows` empty rows. Writes the rows of
/// the renumbered nodes into those blocks of the map.
void replicate(sparsemx& global, bigmatx& map, const sparsemx& coupling, const renumbering& order,
               int nodal_blocks, int extra_rows, const std::function<void()>& tick = {});
/// As `replicate`, where block k couples with block j only when `couples(k, j)`: the entries of
/// the others stay out of the pattern.
void replicate(sparsemx& global, bigmatx& map, const sparsemx& coupling, const renumbering& order,
               int nodal_blocks, int extra_rows, const std::function<void()>& tick,
               const std::function<bool(int, int)>& couples);

}  // namespace sparsex
