#include "baselib/numeric/dense.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Eigen::MatrixXd;
using row_major = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

MatrixXd to_eigen(const dmatrix& a) {
    return Eigen::Map<const row_major>(a.entries().data(), a.rows(), a.columns());
}

dmatrix from_eigen(const MatrixXd& a) {
    dmatrix result(static_cast<int>(a.rows()), static_cast<int>(a.cols()));
    Eigen::Map<row_major>(result.entries().data(), a.rows(), a.cols()) = a;
    return result;
}

dvector vector_from_eigen(const Eigen::VectorXd& v) {
    dvector result(static_cast<int>(v.size()));
    std::copy(v.begin(), v.end(), result.begin());
    return result;
}

}  // namespace

void dense::symmetrize(dmatrix& a) {
    for (int r = 1; r <= a.rows(); ++r)
        for (int c = 1; c < r; ++c) a(r, c) = a(c, r) = (a(r, c) + a(c, r)) / 2;
}

bool dense::lu_solve(const dmatrix& a, dvector& x, const dvector& b) {
    const Eigen::FullPivLU<MatrixXd> factors{to_eigen(a)};
    if (!factors.isInvertible()) return false;
    x = vector_from_eigen(factors.solve(Eigen::Map<const Eigen::VectorXd>(b.data(), b.size())));
    return true;
}

bool dense::invert(dmatrix& a) {
    const Eigen::FullPivLU<MatrixXd> factors{to_eigen(a)};
    if (!factors.isInvertible()) return false;
    a = from_eigen(factors.inverse());
    return true;
}

double dense::big_eigen(const dmatrix& a, double tolerance) {
    constexpr int most_steps = 50;
    const int n = std::min(a.rows(), a.columns());
    thread_local std::vector<double> x, y;
    x.resize(n);
    y.resize(n);
    // An uneven start: constants lie in the null space of a stiffness matrix.
    for (int i = 0; i < n; ++i) x[i] = (i % 2 ? -0.5 : 1.0) / (1 + 0.1 * (n - i));
    double estimate = 0;
    for (int step = 0; step < most_steps; ++step) {
        double before = 0, after = 0;
        for (int r = 0; r < n; ++r) {
            const auto row = a.row(r + 1);
            double sum = 0;
            for (int c = 0; c < n; ++c) sum += row[c] * x[c];
            y[r] = sum;
            before += x[r] * x[r];
            after += sum * sum;
        }
        if (!(after > 0)) return after;
        const double previous = std::exchange(estimate, std::sqrt(after / before));
        if (!(std::abs(estimate - previous) > tolerance * estimate)) break;
        const double shrink = 1 / estimate;
        for (int i = 0; i < n; ++i) x[i] = y[i] * shrink;
    }
    return estimate;
}

bool dense::gen_eig(dmatrix& vectors, dvector& values, const dmatrix& a, const dmatrix& b) {
    const MatrixXd left = to_eigen(a), right = to_eigen(b);
    if (!left.allFinite() || !right.allFinite() || right.llt().info() != Eigen::Success)
        return false;
    const Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> solver{left, right};
    if (solver.info() != Eigen::Success) return false;
    vectors = from_eigen(solver.eigenvectors());
    values = vector_from_eigen(solver.eigenvalues());
    return true;
}

std::optional<eispack::eigensystem> eispack::rgg(const dmatrix& a, const dmatrix& b) {
    const MatrixXd left = to_eigen(a), right = to_eigen(b);
    if (!left.allFinite() || !right.allFinite()) return std::nullopt;
    // The QZ step judges smallness against the norm of the left matrix, and never ends without one.
    if (left.isZero(0)) return std::nullopt;
    // The solver cannot be asked whether its QZ step converged without asserting that it did.
    if (Eigen::RealQZ<MatrixXd>{left, right}.info() != Eigen::Success) return std::nullopt;
    const Eigen::GeneralizedEigenSolver<MatrixXd> solver{left, right};

    const Eigen::VectorXcd alphas = solver.alphas();
    const Eigen::MatrixXcd complex_vectors = solver.eigenvectors();
    MatrixXd vectors = complex_vectors.real();
    for (Eigen::Index k = 0; k + 1 < alphas.size(); ++k)
        if (alphas[k].imag() != 0) {
            vectors.col(k + 1) = complex_vectors.col(k).imag();
            ++k;
        }
    return eigensystem{vector_from_eigen(alphas.real()), vector_from_eigen(alphas.imag()),
                       vector_from_eigen(solver.betas()), from_eigen(vectors)};
}
