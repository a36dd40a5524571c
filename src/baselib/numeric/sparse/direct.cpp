// Complete factorisations by SuiteSparse: CHOLMOD and UMFPACK.
#include <cholmod.h>
#include <dlfcn.h>
#include <umfpack.h>

#include <algorithm>
#include <array>
#include <memory>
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

    std::size_t pattern_hash() const {
        const auto hash = [](const std::vector<Index>& list) {
            return std::hash<std::string_view>{}(
                {reinterpret_cast<const char*>(list.data()), list.size() * sizeof(Index)});
        };
        return hash(starts) * 31 + hash(indices);
    }
};

class cholesky : public direct_factors {
public:
    cholesky() {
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

    bool factor(const equilibrated& a, int dimension) override {
        const factoring_threads threads{a};
        compressed<int> half{a, 0, true};
        cholmod_sparse matrix = view(half);
        const std::size_t hash = half.pattern_hash();
        if (!factor_ || hash != analysed_) analyse(matrix, dimension);
        analysed_ = hash;
        if (!factor_) return false;
        exact_ = factor_shifted(matrix, 0) && cholmod_rcond(factor_, &common_) > singular_pivot_ratio;
        return exact_ || factor_shifted(matrix, singular_shift);
    }

    /// Cholesky factors of a definite matrix are backward stable whatever its condition.
    bool exact() const override { return exact_; }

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

    void analyse(cholmod_sparse& matrix, int dimension) {
        cholmod_free_factor(&factor_, &common_);
        // Nested dissection earns its cost only in three dimensions.
        common_.nmethods = dimension < 3 ? 1 : 0;
        common_.method[0].ordering = dimension < 3 ? CHOLMOD_AMD : CHOLMOD_GIVEN;
        factor_ = cholmod_analyze(&matrix, &common_);
    }

    bool factor_shifted(cholmod_sparse& matrix, double shift) {
        std::array<double, 2> complex_shift{shift, 0};
        return cholmod_factorize_p(&matrix, complex_shift.data(), nullptr, 0, factor_, &common_) &&
               common_.status == CHOLMOD_OK;
    }

    void solve(dvector& v) override {
        cholmod_dense right{};
        right.nrow = right.nzmax = right.d = v.size();
        right.ncol = 1;
        right.x = v.data();
        right.xtype = CHOLMOD_REAL;
        right.dtype = CHOLMOD_DOUBLE;
        auto& [solution, first_scratch, second_scratch] = work_;
        if (!cholmod_solve2(CHOLMOD_A, factor_, &right, nullptr, &solution, nullptr, &first_scratch,
                            &second_scratch, &common_))
            throw std::bad_alloc{};
        std::copy_n(static_cast<const double*>(solution->x), v.size(), v.begin());
    }

    cholmod_common common_{};
    cholmod_factor* factor_ = nullptr;
    std::array<cholmod_dense*, 3> work_{};
    std::size_t analysed_ = 0;
    bool exact_ = false;
};

class lu : public direct_factors {
public:
    lu() {
        umfpack_dl_defaults(control_.data());
        control_[UMFPACK_IRSTEP] = 0;  // the caller refines, on the true matrix
    }
    ~lu() override {
        umfpack_dl_free_numeric(&numeric_);
        umfpack_dl_free_symbolic(&symbolic_);
    }

    bool factor(const equilibrated& a, int dimension) override {
        const factoring_threads threads{a};
        control_[UMFPACK_ORDERING] =
            dimension < 3 ? UMFPACK_ORDERING_AMD : UMFPACK_ORDERING_CHOLMOD;
        if (factor_shifted(a, 0) && info_[UMFPACK_RCOND] > singular_pivot_ratio) return true;
        return factor_shifted(a, singular_shift);
    }

private:
    bool factor_shifted(const equilibrated& a, double shift) {
        const compressed<SuiteSparse_long> whole{a, shift, false};
        const auto *starts = whole.starts.data(), *indices = whole.indices.data();
        umfpack_dl_free_numeric(&numeric_);
        if (const std::size_t hash = whole.pattern_hash(); !symbolic_ || hash != analysed_) {
            umfpack_dl_free_symbolic(&symbolic_);
            umfpack_dl_symbolic(a.rows(), a.rows(), starts, indices, whole.values.data(),
                                &symbolic_, control_.data(), nullptr);
            analysed_ = hash;
        }
        return symbolic_ &&
               umfpack_dl_numeric(starts, indices, whole.values.data(), symbolic_, &numeric_,
                                  control_.data(), info_.data()) == UMFPACK_OK;
    }

    void solve(dvector& v) override {
        right_ = v;
        if (umfpack_dl_solve(UMFPACK_At, nullptr, nullptr, nullptr, v.data(), right_.data(),
                             numeric_, control_.data(), nullptr) == UMFPACK_ERROR_out_of_memory)
            throw std::bad_alloc{};
    }

    std::array<double, UMFPACK_CONTROL> control_{};
    std::array<double, UMFPACK_INFO> info_{};
    void* symbolic_ = nullptr;
    void* numeric_ = nullptr;
    std::size_t analysed_ = 0;
    dvector right_;
};

}  // namespace

std::unique_ptr<direct_factors> cholesky_factors() { return std::make_unique<cholesky>(); }

std::unique_ptr<direct_factors> lu_factors() { return std::make_unique<lu>(); }

}  // namespace sparsecg
