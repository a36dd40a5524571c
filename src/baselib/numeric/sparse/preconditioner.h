// Approximate inverses of a sparse matrix.
#pragma once

#include <memory>

#include "baselib/numeric/sparsecg.h"
#include "baselib/numeric/sparsemx.h"

namespace sparsecg {

/// A matrix A seen as E = S·D·A·D, with the diagonal matrices S of signs and D of scales that make
/// the diagonal of E one. Factors are made of E. That takes the units out of every pivot test,
/// turns a negative definite matrix into a positive one, and lets factors outlive a rescaling.
struct equilibrated {
    explicit equilibrated(const sparsemx& a);
    /// With the symmetry of E already known, as after a rescaling that leaves E as it was.
    equilibrated(const sparsemx& a, bool known_symmetric);

    int rows() const { return matrix.rows(); }
    /// Calls `visit(column, value)` for the non-zero entries of a row of E in ascending order,
    /// always with a diagonal entry, raised by `shift`; that of an empty row is one.
    template <class Visit>
    void for_row(int row, double shift, Visit visit) const;

    const sparsemx& matrix;
    dvector sign, scale;
    tfvector empty_row;
    bool has_empty_row = false;
    bool full_diagonal = true;  ///< no diagonal entry is negligible in its row
    bool finite = true;
    bool symmetric = false;  ///< E is symmetric and has no zero diagonal, so it may be definite
};

template <class Visit>
void equilibrated::for_row(int row, double shift, Visit visit) const {
    const auto columns = matrix.columns(row);
    const auto values = matrix.values(row);
    const double factor = sign[row] * scale[row];
    const auto visit_entry = [&](std::size_t k) {
        if (values[k] != 0) visit(columns[k], factor * values[k] * scale[columns[k]]);
    };
    std::size_t k = 0;
    for (; k < columns.size() && columns[k] < row; ++k) visit_entry(k);
    const double diagonal = k < columns.size() && columns[k] == row ? values[k++] : 0;
    visit(row, empty_row[row] ? 1 : factor * diagonal * scale[row] + shift);
    for (; k < columns.size(); ++k) visit_entry(k);
}

class preconditioner {
public:
    virtual ~preconditioner() = default;
    /// z ≈ A⁻¹·r. `a` is the present matrix, which may be a later revision than the one built on.
    virtual void apply(const equilibrated& a, dvector& z, const dvector& r) = 0;
};

/// A preconditioner that solves with factors of E.
class factorisation : public preconditioner {
public:
    void apply(const equilibrated& a, dvector& z, const dvector& r) final;
    /// The same for several vectors at once, in place: each r[k] becomes what `apply` would give
    /// for it, but for rounding.
    void apply_all(const equilibrated& a, dvector2& r);

private:
    /// Replaces `v` by E⁻¹·v, as nearly as the factors allow.
    virtual void solve(dvector& v) = 0;
    /// Does so for each vector; one after the other, unless the factors can do better.
    virtual void solve_all(dvector2& v) {
        for (dvector& each : v) solve(each);
    }
};

/// Only the signs of the rows.
std::unique_ptr<preconditioner> no_preconditioner(const equilibrated& a);
/// The inverse diagonal; a zero falls back to the row's norm, and that to one.
std::unique_ptr<preconditioner> diag_dip(const equilibrated& a);
/// The inverse square root of the diagonal of AᵀA.
std::unique_ptr<preconditioner> ata_dip(const equilibrated& a);
/// The inverse of each node's block of variables; the diagonal for singular blocks and other rows.
std::unique_ptr<preconditioner> diag_bip(const equilibrated& a, int variable_count, int node_count);

/// Incomplete Cholesky factors, without fill, of the leading `nodal_rows` rows, with the diagonal
/// shifted as far as they need. Null when no modest shift helps: the matrix is not definite.
std::unique_ptr<preconditioner> inchol_factor(const equilibrated& a, int nodal_rows);
/// A smoothed-aggregation multigrid cycle for a symmetric definite E, whose leading rows are
/// `variable_count` blocks of `node_count` rows of one field each. Null when E has no hierarchy
/// worth the name, or a level of it turns out not to be definite.
std::unique_ptr<preconditioner> multigrid(const equilibrated& a, int variable_count,
                                          int node_count);
/// Incomplete LU factors with threshold dropping.
std::unique_ptr<preconditioner> ilut_factor(const equilibrated& a);

/// Complete factors. They keep their symbolic analysis while the non-zeros keep their places.
class direct_factors : public factorisation {
public:
    /// Factorises E, with a tiny shift if it is singular. False when that fails: for want of memory
    /// or, for Cholesky factors, of definiteness. May run on any thread, and call `places` there.
    virtual bool factor(const equilibrated& a, int dimension, const row_places& places) = 0;
    /// Whether the last factors are those of E itself, unshifted, by a backward-stable method: a
    /// solve with them then leaves a residual at the rounding floor, which need not be measured.
    virtual bool exact() const { return false; }
    /// The entries of the last factors, which one solve with them reads.
    virtual std::size_t entry_count() const = 0;
};

std::unique_ptr<direct_factors> cholesky_factors();
std::unique_ptr<direct_factors> lu_factors();
/// Cholesky factors of the symmetric part (E + Eᵀ)/2 of an unsymmetric E. They precondition E
/// well when its skew part is small beside that; factor() is false unless that part is definite.
std::unique_ptr<direct_factors> symmetric_part_factors();

}  // namespace sparsecg
