/*
 * Equilibrates a matrix and makes the cheap preconditioners, which need only its diagonal, its
 * column norms or small blocks. The constructor passes once over the rows to fill the signs,
 * scales and flags that the builders read. Diagonal preconditioners merge these into one factor
 * per row when built and ignore the matrix given to apply(); factorisations hold inverses of E
 * alone and take sign and scale from that matrix at each application, around their own solve().
 */
#include "baselib/numeric/sparse/preconditioner.h"

#include <cmath>
#include <utility>
#include <vector>

#include "baselib/numeric/dense.h"
#include "baselib/numeric/vecops.h"

namespace sparsecg {
namespace {

/// A diagonal entry this far below its row's norm counts as zero.
constexpr double negligible_diagonal = 1e-12;
/// Asymmetry below this is rounding; iterating on the true matrix takes care of it.
constexpr double symmetry_tolerance = 1e-10;

class diagonal_inverse : public preconditioner {
public:
    explicit diagonal_inverse(dvector factors) : factors_{std::move(factors)} {}

    void apply(const equilibrated&, dvector& z, const dvector& r) override {
        z.resize(r.size());
        for (int i = 1, n = r.size(); i <= n; ++i) z[i] = factors_[i] * r[i];
    }

private:
    dvector factors_;
};

/// The inverse blocks of E. Variable k of node i, both counted from 0, has row k · nodes + i + 1.
class block_inverse : public factorisation {
public:
    block_inverse(const equilibrated& a, int variables, int nodes)
        : variables_{variables}, nodes_{nodes}, gathered_(variables) {
        dmatrix block;
        for (int i = 0; i < nodes; ++i) {
            block.reset(variables, variables);
            for (int k = 0; k < variables; ++k)
                a.for_row(row(i, k), 0, [&](int column, double value) {
                    // Rows are grouped by variable, so the remainder gives the node and the
                    // quotient the variable: with 100 nodes, column 205 is node 4, variable 2, and
                    // lands in block column 3. Columns past the blocks are skipped.
                    if (column <= variables * nodes && (column - 1) % nodes == i)
                        block(k + 1, (column - 1) / nodes + 1) = value;
                });
            if (!dense::invert(block)) {
                // The identity stands in for the inverse of E's block, which leaves these rows
                // with plain diagonal preconditioning, as apply() still scales before and after.
                block.fill(0);
                for (int k = 1; k <= variables; ++k) block(k, k) = 1;
            }
            inverses_.insert(inverses_.end(), block.entries().begin(), block.entries().end());
        }
    }

private:
    int row(int node, int variable) const { return variable * nodes_ + node + 1; }

    void solve(dvector& v) override {
        const double* entry = inverses_.data();
        for (int i = 0; i < nodes_; ++i) {
            // The node's values are taken out and zeroed so that the products can be summed in
            // place; rows past the blocks pass through unchanged.
            for (int k = 0; k < variables_; ++k) gathered_[k] = std::exchange(v[row(i, k)], 0);
            for (int k = 0; k < variables_; ++k)
                for (const double value : gathered_) v[row(i, k)] += *entry++ * value;
        }
    }

    int variables_, nodes_;
    std::vector<double> inverses_, gathered_;
};

}  // namespace

equilibrated::equilibrated(const sparsemx& a) : equilibrated{a, false} {
    // Must follow the delegated constructor, since the check takes the signs filled there.
    symmetric = finite && full_diagonal && a.check_symmetry(symmetry_tolerance, &sign);
}

equilibrated::equilibrated(const sparsemx& a, bool known_symmetric)
    : matrix{a}, sign(a.rows(), 1), scale(a.rows(), 1), empty_row(a.rows()) {
    for (int r = 1; r <= rows(); ++r) {
        double row_norm = 0;
        for (const double value : a.values(r)) row_norm += std::abs(value);
        finite = finite && std::isfinite(row_norm);
        empty_row[r] = row_norm == 0;
        has_empty_row = has_empty_row || empty_row[r];
        // An empty row keeps sign and scale one and does not clear full_diagonal.
        if (empty_row[r]) continue;
        const double diagonal = a.fetch(r, r);
        const bool usable = std::abs(diagonal) > negligible_diagonal * row_norm;
        full_diagonal = full_diagonal && usable;
        if (usable && diagonal < 0) sign[r] = -1;
        // A diagonal entry of −4 gives sign −1 and scale 0.5, so E has −1 · 0.5 · −4 · 0.5 = 1
        // there.
        scale[r] = 1 / std::sqrt(usable ? std::abs(diagonal) : row_norm);
    }
    symmetric = known_symmetric && finite && full_diagonal;
}

void factorisation::apply(const equilibrated& a, dvector& z, const dvector& r) {
    z.resize(r.size());
    // From E = S·D·A·D follows A⁻¹ = D·E⁻¹·S·D: sign and scale go on before the solve, the scale
    // alone after it.
    for (int i = 1, n = r.size(); i <= n; ++i) z[i] = a.sign[i] * a.scale[i] * r[i];
    solve(z);
    vecops::mul(z, a.scale);
}

void factorisation::apply_all(const equilibrated& a, dvector2& r) {
    for (dvector& each : r)
        for (int i = 1, n = each.size(); i <= n; ++i) each[i] *= a.sign[i] * a.scale[i];
    solve_all(r);
    for (dvector& each : r) vecops::mul(each, a.scale);
}

std::unique_ptr<preconditioner> no_preconditioner(const equilibrated& a) {
    return std::make_unique<diagonal_inverse>(a.sign);
}

std::unique_ptr<preconditioner> diag_dip(const equilibrated& a) {
    dvector factors = a.sign;
    for (int i = 1; i <= a.rows(); ++i) factors[i] *= a.scale[i] * a.scale[i];
    return std::make_unique<diagonal_inverse>(std::move(factors));
}

std::unique_ptr<preconditioner> ata_dip(const equilibrated& a) {
    dvector factors(a.rows());
    for (int r = 1; r <= a.rows(); ++r) {
        const double* value = a.matrix.values(r).data();
        for (const int column : a.matrix.columns(r)) factors[column] += std::pow(*value++, 2);
    }
    for (int i = 1; i <= a.rows(); ++i)
        factors[i] = a.sign[i] / (factors[i] > 0 ? std::sqrt(factors[i]) : 1);
    return std::make_unique<diagonal_inverse>(std::move(factors));
}

std::unique_ptr<preconditioner> diag_bip(const equilibrated& a, int variable_count,
                                         int node_count) {
    if (variable_count < 2 || variable_count * node_count > a.rows()) return diag_dip(a);
    return std::make_unique<block_inverse>(a, variable_count, node_count);
}

}  // namespace sparsecg
