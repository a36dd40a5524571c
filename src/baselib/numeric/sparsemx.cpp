/*
 * Keeps a square sparse matrix in compressed rows and assembles, rescales, compares and multiplies
 * it. Row r owns the places from `row_end[r - 1]` up to `row_end[r]` in `columns`, and `values_`
 * runs parallel to that. Matrices share a pattern by pointer, so equal pointers prove equal
 * layouts and let two value arrays be walked together. An entry outside the pattern waits in
 * `inserted_` until `merge_inserted` builds a new pattern, so walks over the whole arrays call
 * `settle()` first. Changes set `revision_` to 0, and `revision()` then draws a new number. Full
 * products run through `for_row_blocks`, which shares the rows out among threads.
 */
#include "baselib/numeric/sparsemx.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>

#include "baselib/numeric/sparse/mvthread.h"
#include "baselib/numeric/vecops.h"
#include "baselib/runtime/errors.h"

namespace {

// Helpers beside the calling thread, so a product is cut into four blocks at most.
constexpr int most_workers = 3;
constexpr int fewest_threaded_rows = 200;
/// Waking the workers takes as long as a product of this many entries, and far longer when the
/// machine is busy; below it, the calling thread does the product alone.
constexpr std::size_t fewest_threaded_entries = 1'000'000;

// One counter for the matrices of the whole program: two of them can carry the same number only
// through copying. It is raised before use, so 0 stays free to mean "changed since the last
// number".
std::uint64_t last_stamp = 0;

/// The index of the first entry at or beyond a column.
int position_of(const ldvector& entries, int column) {
    // The result counts from 1 and is one past the end when every label is smaller, so it also
    // serves as the place to insert at. With labels 2, 5, 9, column 5 gives 2, column 6 gives 3
    // and column 10 gives 4.
    const auto* found = std::ranges::lower_bound(entries, column, {}, &labelled<double>::label);
    return static_cast<int>(found - entries.begin()) + 1;
}

}  // namespace

sparsemx::sparsemx() : pattern_{std::make_shared<pattern>()} {}

// Assignment does not carry over `workers_` or the positions in `cleared_`; they belong to the one
// object.
sparsemx::sparsemx(const sparsemx& other) { *this = other; }

// Defined here because destroying the workers needs the complete type from mvthread.h.
sparsemx::~sparsemx() = default;

// Copies the values but shares the pattern. A number already drawn goes with the copy, since the
// values are equal; if it is still 0, the two draw different numbers later although their values
// agree.
sparsemx& sparsemx::operator=(const sparsemx& other) {
    // The waiting entries must be in the pattern by now, because the copy starts with an empty
    // `inserted_`.
    other.settle();
    pattern_ = other.pattern_;
    values_ = other.values_;
    inserted_ = {};
    revision_ = other.revision_;
    return *this;
}

// Const because merging happens within const calls too. It leaves `values_` alone: the caller has
// to bring them into line with the new pattern. Other matrices that hold the former pattern keep
// it unchanged.
void sparsemx::adopt(std::shared_ptr<pattern> fresh) const {
    pattern_ = std::move(fresh);
    inserted_ = {};
    revision_ = 0;
}

// Drops all entries, even when the size stays the same.
void sparsemx::resize(int n) {
    set_pattern(n, [](int, lvector&) {});
}

void sparsemx::set_pattern(int n, const std::function<void(int, lvector&)>& list) {
    set_pattern(n, list, 0);
}

// `set_pattern_only` leaves `values_` empty, so the resize sets every value to zero rather than
// keeping old ones at places that now mean something else.
void sparsemx::set_pattern(int n, const std::function<void(int, lvector&)>& list,
                           std::size_t entries) {
    set_pattern_only(n, list, entries);
    values_.resize(pattern_->columns.size());
    values_.shrink_to_fit();
}

// `list` is called once for each row, in ascending order, with an empty `row` to fill; it may give
// columns unordered and repeated. `entries` only reserves memory, so a wrong guess costs time, not
// correctness. Afterwards there are no values, and `find` asserts that there are.
void sparsemx::set_pattern_only(int n, const std::function<void(int, lvector&)>& list,
                                std::size_t entries) {
    auto fresh = std::make_shared<pattern>();
    // Holds a leading 0, so that row r lies between `listed_end[r - 1]` and `listed_end[r]` for
    // the first row as well.
    std::vector<std::size_t> listed_end;
    std::vector<std::int32_t> listed;
    listed_end.reserve(n + 1);
    listed_end.push_back(0);
    listed.reserve(entries);
    lvector row;
    for (int r = 1; r <= n; ++r) {
        row.clear();
        list(r, row);
        listed.insert(listed.end(), row.begin(), row.end());
        listed_end.push_back(listed.size());
    }
    // A symmetric pattern gets by without sorting. On false, `fresh` may be half filled, but both
    // its arrays are replaced below, and the lists themselves are still intact.
    if (!transpose_symmetric(n, listed_end, listed, *fresh)) {
        // Sorted row by row in place: each row moves down over the repeats of the rows before.
        fresh->row_end = std::move(listed_end);
        fresh->columns = std::move(listed);
        std::vector<std::size_t>& end = fresh->row_end;
        std::vector<std::int32_t>& columns = fresh->columns;
        std::size_t kept = 0, start = 0;
        // Suppose row 1 lists 3, 1, 3 and row 2 lists 2, 1. Row 1 becomes 1, 3 with `kept` = 2;
        // row 2 is sorted at places 3 and 4, moves down to places 2 and 3, and `kept` ends at 4.
        for (int r = 1; r <= n; ++r) {
            const auto first = columns.begin() + static_cast<std::ptrdiff_t>(start);
            // `start` takes the old end of this row, which the next row begins at, before `end[r]`
            // is overwritten with the compacted one.
            const auto last = columns.begin() + static_cast<std::ptrdiff_t>(start = end[r]);
            std::sort(first, last);
            const auto unique_end = std::unique(first, last);
            kept = static_cast<std::size_t>(
                std::move(first, unique_end, columns.begin() + static_cast<std::ptrdiff_t>(kept)) -
                columns.begin());
            end[r] = kept;
        }
        columns.resize(kept);
        columns.shrink_to_fit();
    }
    adopt(std::move(fresh));
    values_ = {};
}

// Row k of the transpose lists, in ascending order, the rows that list k: with the rows taken in
// order, a pass that appends each row's number to the rows it lists sorts them all at once. That
// is the pattern itself only where every row lists each column once and is listed back by it.
bool sparsemx::transpose_symmetric(int n, const std::vector<std::size_t>& listed_end,
                                   const std::vector<std::int32_t>& listed, pattern& result) {
    // `end` first counts how many rows list each column, then becomes the running sum that marks
    // the row ends of the transpose.
    std::vector<std::size_t>& end = result.row_end;
    end.assign(static_cast<std::size_t>(n) + 1, 0);
    for (const std::int32_t column : listed) {
        // Must come before the count, which uses the column as an index.
        if (column < 1 || column > n) return false;
        ++end[column];
    }
    for (int k = 1; k <= n; ++k) {
        // A symmetric pattern has as many rows listing k as row k has columns. This is necessary
        // but not enough: if row 1 lists 2, row 2 lists 3 and row 3 lists 1, the counts agree, and
        // only the marks below reject it.
        if (end[k] != listed_end[k] - listed_end[k - 1]) return false;
        end[k] += end[k - 1];
    }
    result.columns.resize(listed.size());
    // `next[k - 1]` is the place to write to next in row k, at first the start of that row.
    std::vector<std::size_t> next(end.begin(), end.end() - 1);
    for (int r = 1; r <= n; ++r)
        for (std::size_t k = listed_end[r - 1]; k < listed_end[r]; ++k)
            result.columns[next[listed[k] - 1]++] = r;
    // Each row must list the same columns as its transposed row holds, none of them twice.
    std::vector<std::int32_t> mark(static_cast<std::size_t>(n) + 1, 0);
    // `mark[c] == r` says that row r lists column c. Using the row number as the mark saves
    // clearing the array between rows, and meeting it a second time reveals a repeat.
    for (int r = 1; r <= n; ++r) {
        for (std::size_t k = listed_end[r - 1]; k < listed_end[r]; ++k)
            if (std::exchange(mark[listed[k]], r) == r) return false;
        for (std::size_t k = end[r - 1]; k < end[r]; ++k)
            if (mark[result.columns[k]] != r) return false;
    }
    return true;
}

// `row_entries` reads the old pattern, the old values and the waiting lists together, so all three
// must stay as they are until the loop is over; only then are the new arrays put in place.
void sparsemx::merge_inserted() const {
    auto fresh = std::make_shared<pattern>();
    std::size_t total = values_.size();
    for (const ldvector& entries : inserted_) total += entries.size();
    std::vector<double> merged;
    merged.reserve(total);
    fresh->columns.reserve(total);
    for (int r = 1; r <= rows(); ++r) {
        for (const auto& [column, value] : row_entries(r)) {
            fresh->columns.push_back(column);
            merged.push_back(value);
        }
        // Relies on a new pattern's `row_end` already holding its leading 0, so this appends the
        // end of row r at index r.
        fresh->row_end.push_back(merged.size());
    }
    values_ = std::move(merged);
    adopt(std::move(fresh));
}

// Merging needs the values, so it has to come before they go. What remains is the pattern alone.
void sparsemx::drop_values() {
    settle();
    // The swap gives the memory back, which clearing the vector would not do.
    std::vector<double>{}.swap(values_);
}

// Takes over the pattern of `other`, its waiting entries included, with every value zero. Sharing
// the pointer is what later allows `add`, `combine_rows` and `subtract_products` to run straight
// along the arrays.
void sparsemx::image(const sparsemx& other) {
    other.settle();
    pattern_ = other.pattern_;
    inserted_ = {};
    values_.assign(pattern_->columns.size(), 0);
    revision_ = 0;
}

void sparsemx::copyto_scaled(const sparsemx& source, double factor) {
    *this = source;
    for (double& value : values_) value *= factor;
    // The assignment may have brought the source's number along, which would now vouch for
    // different values.
    revision_ = 0;
}

// Row i of the block is row `rows[i]` of `whole`; `local` gives the block's column for each column
// of `whole`, or 0 to leave it out. With `local` 1 for column 2, 2 for column 5 and 0 elsewhere, a
// row with columns 1, 2, 5 yields columns 1, 2.
void sparsemx::take_block(const sparsemx& whole, const lvector& rows, const lvector& local) {
    whole.settle();
    const auto for_entries = [&](int i, auto visit) {
        const std::size_t last = whole.pattern_->row_end[rows[i]];
        for (std::size_t k = whole.pattern_->row_end[rows[i] - 1]; k < last; ++k)
            if (const int column = local[whole.pattern_->columns[k]]) visit(column, k);
    };
    // The pattern is built only when the number of rows differs. A matrix that already has that
    // number must hold the pattern of this same selection.
    if (this->rows() != rows.size())
        set_pattern(rows.size(), [&](int i, lvector& columns) {
            for_entries(i, [&](int column, std::size_t) { columns.push(column); });
        });
    settle();
    revision_ = 0;
    std::size_t at = 0;
    // Values are written in the order in which `whole` is walked, while the pattern is sorted. The
    // two agree only if `local` keeps the kept columns in ascending order.
    for (int i = 1; i <= rows.size(); ++i)
        for_entries(i, [&](int, std::size_t k) { values_[at++] = whole.values_[k]; });
}

void sparsemx::add(const sparsemx& other, double factor) {
    if (rows() != other.rows()) MB::uncle("MATRIX SIZE MISMATCH");
    settle();
    other.settle();
    revision_ = 0;
    // With one pattern, place k means the same entry in both matrices. This also covers adding a
    // matrix to itself.
    if (pattern_ == other.pattern_) {
        for (std::size_t k = 0; k < values_.size(); ++k) values_[k] += factor * other.values_[k];
        return;
    }
    // Zeros of `other` are skipped, so that entries which add nothing do not enlarge this pattern.
    for (int r = 1; r <= rows(); ++r)
        for (std::size_t k = other.pattern_->row_end[r - 1]; k < other.pattern_->row_end[r]; ++k)
            if (other.values_[k] != 0)
                addto(r, other.pattern_->columns[k], factor * other.values_[k]);
}

// Sets the listed rows to weight · `scaled` + `added` and leaves the others as they are. False,
// with no value changed, unless the three share one pattern. `scaled` or `added` may be this
// matrix, but then a row listed twice is combined twice.
bool sparsemx::combine_rows(const sparsemx& scaled, double weight, const sparsemx& added,
                            const lvector& rows) {
    settle();
    scaled.settle();
    added.settle();
    if (pattern_ != scaled.pattern_ || pattern_ != added.pattern_ ||
        values_.size() != pattern_->columns.size())
        return false;
    revision_ = 0;
    for (const int r : rows) {
        check_row(r);
        for (std::size_t k = pattern_->row_end[r - 1]; k < pattern_->row_end[r]; ++k) {
            const double part = scaled.values_[k] * weight;
            values_[k] = part + added.values_[k];
        }
    }
    return true;
}

// Counts stored places, zeros among them.
std::int64_t sparsemx::entry_count() const {
    settle();
    return std::ssize(pattern_->columns);
}

// Serves for columns too, as the matrix is square.
void sparsemx::check_row(int row) const {
    if (row < 1 || row > rows()) MB::uncle("BAD MATRIX MAP ROW");
}

// Returns a copy in ascending column order, so the caller may change the matrix while going
// through it, as `merge_rows` does. It works without merging the waiting entries into the pattern.
ldvector sparsemx::row_entries(int row) const {
    check_row(row);
    const std::size_t first = pattern_->row_end[row - 1], last = pattern_->row_end[row];
    ldvector entries = inserted_.get(row);
    const int waiting = entries.size();
    entries.reserve(waiting + static_cast<int>(last - first));
    for (std::size_t k = first; k < last; ++k) entries.push({pattern_->columns[k], values_[k]});
    // Two sorted runs are joined here: with 4 waiting and 1, 7 in the pattern, the list 4, 1, 7
    // becomes 1, 4, 7. No column is in both, because `entry` inserts only what `find` has missed.
    std::ranges::inplace_merge(entries, entries.begin() + waiting, {}, &labelled<double>::label);
    return entries;
}

// Null when the entry is not stored, also for a column outside the matrix. The pointer holds until
// the row gets another insertion or the lists are merged. Whoever writes through it must reset
// `revision_`, as `entry` does.
double* sparsemx::find(int row, int column) const {
    check_row(row);
    assert(values_.size() == pattern_->columns.size());
    const auto* all = pattern_->columns.data();
    const auto* last = all + pattern_->row_end[row];
    const auto* found = std::lower_bound(all + pattern_->row_end[row - 1], last, column);
    if (found != last && *found == column) return &values_[found - all];
    if (inserted_.empty()) return nullptr;
    ldvector& waiting = inserted_[row];
    const int i = position_of(waiting, column);
    return waiting.has(i) && waiting[i].label == column ? &waiting[i].value : nullptr;
}

double sparsemx::fetch(int row, int column) const {
    const double* value = find(row, column);
    return value ? *value : 0;
}

// The caller may write through the reference, so the number is dropped even if it only reads. An
// entry that is not stored is created as zero. The reference lasts no longer than the pointer from
// `find`.
double& sparsemx::entry(int row, int column) {
    revision_ = 0;
    if (double* value = find(row, column)) return *value;
    // Only an insertion needs this test: a column that was found is known to be valid.
    check_row(column);
    inserted_.grow_to(rows());
    ldvector& waiting = inserted_[row];
    // Inserting at this position keeps the list sorted, which both the search and the merge in
    // `row_entries` depend on.
    const int i = position_of(waiting, column);
    waiting.insert(i, {column, 0});
    return waiting[i].value;
}

// With the block's columns in ascending order, one walk along each row finds all their entries.
void sparsemx::add_block(const lvector& block_rows, const lvector& block_columns,
                         const dmatrix& block, double factor) {
    // Kept between calls to spare an allocation for each block. It holds positions in the block,
    // not columns: for block columns 7, 2, 5 it becomes 2, 3, 1.
    thread_local std::vector<int> ascending;
    ascending.resize(block.columns());
    std::iota(ascending.begin(), ascending.end(), 1);
    std::ranges::sort(ascending, {}, [&](int b) { return block_columns[b]; });
    revision_ = 0;
    // Stays valid throughout, because `entry` puts new entries into `inserted_` and does not touch
    // the pattern.
    const std::int32_t* all = pattern_->columns.data();
    // The rows of a block lie far apart in a large matrix: asking for all of them before walking
    // any lets their reads from memory overlap.
    for (int a = 1; a <= block.rows(); ++a) {
        check_row(block_rows[a]);
        prefetch_row(block_rows[a]);
    }
    for (int a = 1; a <= block.rows(); ++a) {
        const int row = block_rows[a];
        std::size_t k = pattern_->row_end[row - 1];
        const std::size_t last = pattern_->row_end[row];
        // k only moves forward and stops on a match without stepping past it, so a column that the
        // block names twice is added to twice.
        for (const int b : ascending) {
            const int column = block_columns[b];
            while (k < last && all[k] < column) ++k;
            (k < last && all[k] == column ? values_[k] : entry(row, column)) +=
                factor * block(a, b);
        }
    }
}

// Does the same, but remembers in `places` where the entries of block number `slot` lie, so that a
// later call with the same rows and columns needs no search. Slots count from 0.
void sparsemx::add_block(const lvector& block_rows, const lvector& block_columns,
                         const dmatrix& block, double factor, block_places& places,
                         std::size_t slot) {
    // `unknown` must be 0 or at least the value that new words are filled with. `lacking` records
    // that some entry is not in the pattern, which sends later calls straight to the plain
    // version.
    enum : std::uint32_t { unknown = 0, found, lacking };
    const int n_rows = block.rows(), n_columns = block.columns();
    // Remembered places mean nothing in another pattern. Merged insertions make a new pattern, so
    // blocks marked `lacking` get a new search once their entries have been taken in.
    if (places.pattern_ != pattern_) {
        places.pattern_ = pattern_;
        places.rows_ = n_rows;
        places.columns_ = n_columns;
        places.words_.clear();
    }
    // The first block after a change of pattern fixes the shape. Blocks of another shape, and
    // patterns with more entries than 32 bits can number, take the plain way.
    if (n_rows != places.rows_ || n_columns != places.columns_ ||
        pattern_->columns.size() > std::numeric_limits<std::uint32_t>::max())
        return add_block(block_rows, block_columns, block, factor);
    // A record is the state, the rows, the columns and then one place for each entry. A 3 × 3
    // block takes 1 + 3 + 3 + 9 = 16 words, so slot 2 starts at word 32.
    const std::size_t stride =
        1 + n_rows + n_columns + static_cast<std::size_t>(n_rows) * n_columns;
    if (places.words_.size() < (slot + 1) * stride)
        places.words_.resize((slot + 1) * stride, unknown);
    // Taken only after the resize, which may move the words.
    std::uint32_t* record = places.words_.data() + slot * stride;
    std::uint32_t* const record_rows = record + 1;
    std::uint32_t* const record_columns = record_rows + n_rows;
    std::uint32_t* const at = record_columns + n_columns;
    const auto same = [](const std::uint32_t* held, const lvector& listed) {
        for (int i = 1; i <= listed.size(); ++i)
            if (held[i - 1] != static_cast<std::uint32_t>(listed[i])) return false;
        return true;
    };
    // The rows and columns are compared each time, so a slot that comes to stand for another block
    // is searched anew instead of adding to the wrong entries.
    if (record[0] == unknown || !same(record_rows, block_rows) ||
        !same(record_columns, block_columns)) {
        // Set before the search, so that a record is not taken for complete when the search ends
        // early.
        record[0] = lacking;
        for (int a = 1; a <= n_rows; ++a) record_rows[a - 1] = block_rows[a];
        for (int b = 1; b <= n_columns; ++b) record_columns[b - 1] = block_columns[b];
        const auto find_all = [&] {
            std::uint32_t* next = at;
            for (int a = 1; a <= n_rows; ++a) {
                check_row(block_rows[a]);
                const std::size_t first = pattern_->row_end[block_rows[a] - 1];
                const std::span<const std::int32_t> row{
                    pattern_->columns.data() + first,
                    pattern_->columns.data() + pattern_->row_end[block_rows[a]]};
                for (int b = 1; b <= n_columns; ++b) {
                    const auto entry = std::ranges::lower_bound(row, block_columns[b]);
                    if (entry == row.end() || *entry != block_columns[b]) return false;
                    *next++ = static_cast<std::uint32_t>(
                        first + static_cast<std::size_t>(entry - row.begin()));
                }
            }
            return true;
        };
        if (find_all()) record[0] = found;
    }
    if (record[0] != found) return add_block(block_rows, block_columns, block, factor);
    revision_ = 0;
    // The block's entries and their places both run row by row.
    const double* entries = block.entries().data();
    double* values = values_.data();
    const std::size_t count = static_cast<std::size_t>(n_rows) * n_columns;
    if (factor == 1) {
        for (std::size_t i = 0; i < count; ++i) values[at[i]] += entries[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) values[at[i]] += factor * entries[i];
    }
}

/// Calls `change(row, column, value)` for every entry.
template <class Change>
void sparsemx::change_entries(Change change) {
    // Merging first means that one walk along the pattern reaches the waiting entries too.
    settle();
    revision_ = 0;
    for (int r = 1; r <= rows(); ++r)
        for (std::size_t k = pattern_->row_end[r - 1]; k < pattern_->row_end[r]; ++k)
            change(r, pattern_->columns[k], values_[k]);
}

// Keeps the pattern, so a matrix can be assembled again without new insertions.
void sparsemx::clear() {
    settle();
    std::ranges::fill(values_, 0);
    revision_ = 0;
}

// Zeroes the waiting entries where they are instead of merging them, which would rebuild the whole
// pattern for one row. The places of the row stay.
void sparsemx::clear_row(int row) {
    check_row(row);
    std::fill(values_.begin() + pattern_->row_end[row - 1],
              values_.begin() + pattern_->row_end[row], 0);
    if (!inserted_.empty())
        for (auto& waiting : inserted_[row]) waiting.value = 0;
    revision_ = 0;
}

void sparsemx::clear_rowcol(const lvector& indices, double diagonal) {
    if (indices.empty()) return;
    settle();
    revision_ = 0;
    // Finding the places takes a walk over the whole matrix, so they are kept for the next call
    // with the same pattern and the same list. `found_on` does not keep the pattern alive: once
    // that is gone, `lock()` gives null, which matches no pattern.
    if (cleared_.found_on.lock() != pattern_ || cleared_.indices != indices) {
        tfvector listed(rows());
        for (const int i : indices) {
            check_row(i);
            listed[i] = true;
        }
        cleared_.at.clear();
        for (int r = 1; r <= rows(); ++r)
            for (std::size_t k = pattern_->row_end[r - 1]; k < pattern_->row_end[r]; ++k)
                if (listed[r] || listed[pattern_->columns[k]]) cleared_.at.push_back(k);
        cleared_.found_on = pattern_;
        cleared_.indices = indices;
    }
    for (const std::size_t k : cleared_.at) values_[k] = 0;
    // Must follow the zeroing, since the places include stored diagonal entries of the listed
    // rows.
    for (const int i : indices) store(i, i, diagonal);
}

// Adds row `from` to row `into` and zeroes it. Its own diagonal moves to the diagonal of `into`:
// with `from` 5 and `into` 2, a(5,5) goes to a(2,2) but a(5,7) to a(2,7). Column `from` of the
// other rows is left alone. The two rows must differ, or the row ends up zero.
void sparsemx::merge_rows(int into, int from) {
    for (const auto& [column, value] : row_entries(from))
        if (value != 0) addto(into, column == from ? into : column, value);
    clear_row(from);
}

// Row r times d[r], the product D·A; `post_scale_matrix` forms A·D by columns.
void sparsemx::pre_scale_matrix(const dvector& d) {
    change_entries([&](int r, int, double& value) { value *= d[r]; });
}

void sparsemx::post_scale_matrix(const dvector& d) {
    change_entries([&](int, int c, double& value) { value *= d[c]; });
}

void sparsemx::scale_matrix(const dvector& rows, const dvector& columns) {
    // Multiplying in two steps rounds as `pre_scale_matrix` followed by `post_scale_matrix` would.
    // It also avoids an overflow of the factors alone: 1e-300 with factors 1e200 and 1e200 gives
    // 1e100, while their product would be infinite.
    change_entries([&](int r, int c, double& value) {
        value *= rows[r];
        value *= columns[c];
    });
}

// Undoes `pre_scale_matrix` with the same `d`, up to rounding. No element of `d` may be zero.
void sparsemx::pre_unscale_matrix(const dvector& d) {
    change_entries([&](int r, int, double& value) { value /= d[r]; });
}

void sparsemx::post_unscale_matrix(const dvector& d) {
    change_entries([&](int, int c, double& value) { value /= d[c]; });
}

// The sum of squares of a row, over the columns below `limit`, or over the whole row when that is
// 0. For 3 in column 1 and 2 in column 4, limit 4 gives 9 and limit 0 gives 13.
double sparsemx::selfdot(int row, int limit) const {
    double sum = 0;
    for (const auto& [column, value] : row_entries(row))
        if (limit == 0 || column < limit) sum += value * value;
    return sum;
}

// Tests a(r,c) against a(c,r), times the signs of both rows if given. For signs of ±1 that asks
// whether the matrix is symmetric once each row is multiplied by its sign. The tolerance is
// relative to the smaller of the largest magnitudes in the two rows.
bool sparsemx::check_symmetry(double tolerance, const dvector* row_signs) const {
    settle();
    dvector largest(rows());
    for (int r = 1; r <= rows(); ++r)
        for (const double value : values(r)) largest[r] = std::max(largest[r], std::abs(value));
    // |a(r,c) − a(c,r)·s| and |a(c,r) − a(r,c)·s| are the same number when s is ±1, so each pair
    // is tested once, from its upper entry, unless an entry below the diagonal has no mirror.
    const bool unit_signs = !row_signs || std::ranges::all_of(*row_signs, [](double sign) {
        return sign == 1 || sign == -1;
    });
    return unit_signs ? mirrors_agree(tolerance, row_signs, largest, true)
                      : mirrors_agree(tolerance, row_signs, largest, false);
}

// With `upper_only`, entries below the diagonal are merely counted. If as many were met as mirrors
// of upper entries, each has been tested; otherwise a second, full pass follows. With a(2,1)
// stored but not a(1,2), `lower` is 1 and `mirrored` 0, and the full pass compares a(2,1) with
// zero.
bool sparsemx::mirrors_agree(double tolerance, const dvector* row_signs, const dvector& largest,
                             bool upper_only) const {
    // Rows are visited in ascending order, so the mirror entries of each row are met in order too.
    std::vector<std::size_t> mirror(pattern_->row_end.begin(), pattern_->row_end.end() - 1);
    const auto& all = pattern_->columns;
    std::size_t lower = 0, mirrored = 0;
    for (int r = 1; r <= rows(); ++r)
        for (std::size_t k = pattern_->row_end[r - 1]; k < pattern_->row_end[r]; ++k) {
            const int c = all[k];
            if (upper_only && c < r) {
                ++lower;
                continue;
            }
            std::size_t& m = mirror[c - 1];
            const std::size_t last = pattern_->row_end[c];
            while (m < last && all[m] < r) ++m;
            const bool found = m < last && all[m] == r;
            if (found && c != r) ++mirrored;
            // An entry that is not stored counts as zero.
            double other = found ? values_[m] : 0;
            if (row_signs) other *= (*row_signs)[r] * (*row_signs)[c];
            // Written as a negated `<=` so that a NaN, which fails every comparison, makes the
            // matrix unsymmetric.
            if (!(std::abs(values_[k] - other) <= tolerance * std::min(largest[r], largest[c])))
                return false;
        }
    return !upper_only || mirrored == lower ||
           mirrors_agree(tolerance, row_signs, largest, false);
}

// Counts helpers, not the calling thread; 0 leaves that one alone. Workers that are already there
// are kept, and surplus ones are destroyed.
void sparsemx::set_threads(int n) {
    workers_.resize(std::clamp(n, 0, most_workers));
    for (auto& worker : workers_)
        if (!worker) worker = std::make_unique<mvthread>();
}

/// Cuts the rows into one block for each worker and a last one for the calling thread.
void sparsemx::for_row_blocks(const std::function<void(int, int, int)>& work) const {
    // Has to happen before the workers start: they read the pattern and the values at the same
    // time, and a merge would replace both under them.
    settle();
    const bool worth_sharing =
        rows() >= fewest_threaded_rows && pattern_->columns.size() >= fewest_threaded_entries;
    const int helpers = worth_sharing ? threads() : 0;
    // The last block takes the remainder. With 1002 rows and 3 helpers the share is 250, and the
    // calling thread does rows 751 to 1002. Without helpers it does them all.
    const int share = rows() / (helpers + 1);
    for (int k = 0; k < helpers; ++k)
        workers_[k]->start([&, k] { work(k, k * share + 1, (k + 1) * share); });
    // The block number here is `threads()` even when no helper was used, so a caller that keeps
    // something for each block needs `threads() + 1` of them.
    work(threads(), helpers * share + 1, rows());
    // Waiting here is also what keeps `work` and the vectors it refers to alive for as long as the
    // workers use them.
    for (int k = 0; k < helpers; ++k) workers_[k]->finish();
}

namespace {

/// One row of A·x: the entries from k to end, in two interleaved sums.
double row_product(const std::int32_t* column, const double* value, const double* in,
                   std::size_t k, std::size_t end) {
    // Two sums do not wait for each other's additions. In a row of five entries, the first, third
    // and fifth go to `even` and the others to `odd`. Columns count from 1 but `in` from 0, hence
    // the −1.
    double even = 0, odd = 0;
    for (; k + 1 < end; k += 2) {
        even += value[k] * in[column[k] - 1];
        odd += value[k + 1] * in[column[k + 1] - 1];
    }
    for (; k < end; ++k) even += value[k] * in[column[k] - 1];
    return even + odd;
}

}  // namespace

// `y` must not be `x`, which is still being read while `y` is written. One thread sums a whole
// row, so the result does not depend on how the rows are shared out.
void sparsemx::mv(dvector& y, const dvector& x) const {
    assert(x.size() >= rows());
    y.resize(rows());
    for_row_blocks([&](int, int first, int last) {
        const std::vector<std::size_t>& end = pattern_->row_end;
        for (int r = first; r <= last; ++r)
            y[r] = row_product(pattern_->columns.data(), values_.data(), x.data(), end[r - 1],
                               end[r]);
    });
}

namespace {

using vecops::double_pair;
using vecops::load_pair;

/// Row r of A·x for `count` of the vectors that lie side by side in `across`, `stride` values to
/// a place, from the vector at `offset` on; each summed as `row_product` sums it, two vectors to a
/// register. So few sums stay in registers, and those of different vectors do not wait for one
/// another.
template <int count>
void row_group(const std::int32_t* column, const double* value, const double* across,
               std::size_t stride, std::size_t offset, double* const* out, int r, std::size_t k,
               std::size_t end) {
    // Five vectors, for example, take two registers of two for each kind of sum and one plain
    // number for the last vector.
    constexpr int pairs = count / 2;
    constexpr bool odd_one = count % 2 == 1;
    std::array<double_pair, pairs> even_pairs{}, odd_pairs{};
    double even_last = 0, odd_last = 0;
    const auto place = [&](std::size_t entry) {
        return across + static_cast<std::size_t>(column[entry] - 1) * stride + offset;
    };
    for (; k + 1 < end; k += 2) {
        const double* const a = place(k);
        const double* const b = place(k + 1);
        const double_pair va = {value[k], value[k]}, vb = {value[k + 1], value[k + 1]};
#pragma GCC unroll 4
        for (int g = 0; g < pairs; ++g) {
            even_pairs[g] += va * load_pair(a + 2 * g);
            odd_pairs[g] += vb * load_pair(b + 2 * g);
        }
        if constexpr (odd_one) {
            even_last += value[k] * a[count - 1];
            odd_last += value[k + 1] * b[count - 1];
        }
    }
    // The last entry of a row of odd length goes to the even sums, as in `row_product`, which
    // keeps the order of the additions the same.
    if (k < end) {
        const double* const a = place(k);
        const double_pair va = {value[k], value[k]};
#pragma GCC unroll 4
        for (int g = 0; g < pairs; ++g) even_pairs[g] += va * load_pair(a + 2 * g);
        if constexpr (odd_one) even_last += value[k] * a[count - 1];
    }
    for (int g = 0; g < pairs; ++g) {
        const double_pair sum = even_pairs[g] + odd_pairs[g];
        out[2 * g][r] = sum[0];
        out[2 * g + 1][r] = sum[1];
    }
    if constexpr (odd_one) out[count - 1][r] = even_last + odd_last;
}

}  // namespace

void sparsemx::mv_all(dvector2& y, const dvector2& x) const {
    constexpr int group = 6;  // vectors whose sums are carried through a row together
    const int count = x.size();
    // Becomes the length of the shortest vector, so the copying below does not read beyond the end
    // of one.
    std::size_t length = count == 0 ? 0 : x[1].size();
    for (const dvector& each : x) {
        assert(each.size() >= rows());
        length = std::min(length, static_cast<std::size_t>(each.size()));
    }
    settle();
    y.resize(count);  // no change when `y` is `x`
    // A group of vectors side by side, element i of all of them together: an entry of A then
    // reads one short run of memory for the group, where apart they would take a cache line each.
    const auto across = std::make_unique_for_overwrite<double[]>(length * std::min(count, group));
    using row_work = void (*)(const std::int32_t*, const double*, const double*, std::size_t,
                              std::size_t, double* const*, int, std::size_t, std::size_t);
    // Indexed by the width of the group; index 0 stays unused, as the loop below forms no empty
    // group.
    constexpr row_work row_of_group[group + 1] = {nullptr,      row_group<1>, row_group<2>,
                                                  row_group<3>, row_group<4>, row_group<5>,
                                                  row_group<6>};
    std::vector<double*> out;
    // Fourteen vectors, for example, go as groups of 6, 6 and 2.
    for (int first = 1; first <= count; first += group) {
        const int width = std::min(group, count - first + 1);
        for (std::size_t i = 0; i < length; ++i)
            for (int k = 0; k < width; ++k) across[i * width + k] = x[first + k].data()[i];
        // Only now may this group's vectors of `y`, which may be those of `x`, change.
        out.clear();
        for (int k = 0; k < width; ++k) {
            y[first + k].resize(rows());
            // Shifted by one so that `row_group` can index it with row numbers that count from 1.
            out.push_back(y[first + k].data() - 1);
        }
        const row_work work = row_of_group[width];
        for_row_blocks([&](int, int top, int bottom) {
            const std::vector<std::size_t>& end = pattern_->row_end;
            for (int r = top; r <= bottom; ++r)
                work(pattern_->columns.data(), values_.data(), across.get(), width, 0, out.data(),
                     r, end[r - 1], end[r]);
        });
    }
}

// Forms y − A·x − B·z in one pass over the rows, B being `b`. False, with `y` untouched, unless
// both matrices share a pattern and have their values. `y` must be neither `x` nor `z`, since its
// elements change while those are read.
bool sparsemx::subtract_products(dvector& y, const dvector& x, const sparsemx& b,
                                 const dvector& z) const {
    settle();
    b.settle();
    if (pattern_ != b.pattern_ || values_.size() != pattern_->columns.size() ||
        b.values_.size() != pattern_->columns.size())
        return false;
    assert(x.size() >= rows() && z.size() >= rows() && y.size() >= rows());
    for_row_blocks([&](int, int first, int last) {
        const std::vector<std::size_t>& end = pattern_->row_end;
        const std::int32_t* const columns = pattern_->columns.data();
        for (int r = first; r <= last; ++r) {
            const double own = row_product(columns, values_.data(), x.data(), end[r - 1], end[r]);
            const double other = row_product(columns, b.values_.data(), z.data(), end[r - 1], end[r]);
            // Subtracted one after the other, so the rounding is that of two separate
            // subtractions.
            y[r] = (y[r] - own) - other;
        }
    });
    return true;
}

// Computes only the listed rows, on the calling thread, and leaves zero in the others. `y` must
// not be `x`, as it is zeroed before the products are formed.
void sparsemx::mv_rows(dvector& y, const dvector& x, const lvector& rows) const {
    assert(x.size() >= this->rows());
    settle();
    y.assign(this->rows(), 0);
    const std::vector<std::size_t>& end = pattern_->row_end;
    for (const int r : rows) {
        check_row(r);
        y[r] = row_product(pattern_->columns.data(), values_.data(), x.data(), end[r - 1], end[r]);
    }
}

// Row r adds to the elements of `y` that its columns name, so threads working on different rows
// could meet in one element. Each block therefore sums into a vector of its own. `y` is written
// only after that, so it may be `x`.
void sparsemx::mtv(dvector& y, const dvector& x) const {
    std::vector<dvector> parts(threads() + 1, dvector(rows()));
    for_row_blocks([&](int block, int first, int last) {
        for (int r = first; r <= last; ++r)
            for (std::size_t k = pattern_->row_end[r - 1]; k < pattern_->row_end[r]; ++k)
                parts[block][pattern_->columns[k]] += values_[k] * x[r];
    });
    y.assign(rows(), 0);
    for (const dvector& part : parts) vecops::add(y, part);
}

// Numbers are drawn only on request, so a long run of changes costs one number. Equal numbers mean
// equal values.
std::uint64_t sparsemx::revision() const {
    // Comes first because a merge sets `revision_` to 0, which would undo a number given before
    // it.
    settle();
    if (revision_ == 0) revision_ = ++last_stamp;
    return revision_;
}

void sparsemx::print(std::FILE* out, const char* title) const {
    std::fprintf(out, "        %s\n", title);
    for (int r = 1; r <= rows(); ++r) {
        std::fprintf(out, "%5d |", r);
        // Shows the waiting entries as well, without merging them.
        for (const auto& [column, value] : row_entries(r))
            std::fprintf(out, " (%d) %g", column, value);
        std::fputc('\n', out);
    }
}
