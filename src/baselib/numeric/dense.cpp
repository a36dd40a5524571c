#include "baselib/numeric/dense.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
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

/// The eigenvector, in Schur coordinates, of the eigenvalue alpha / beta whose diagonal block of
/// the quasi-triangular pencil (s, t) begins at `first`. Eigen's own back substitution divides by
/// zero where an eigenvalue is repeated.
Eigen::VectorXcd schur_eigenvector(const MatrixXd& s, const MatrixXd& t, Eigen::Index first,
                                   std::complex<double> alpha, double beta) {
    constexpr double rounding = 1e-14;
    const Eigen::MatrixXcd pencil = beta * s - alpha * t;
    const double noise = rounding * (std::abs(beta) * s.norm() + std::abs(alpha) * t.norm());
    const auto is_repeated_at = [&](Eigen::Index j) {
        return std::abs(pencil(j, j)) <= rounding * std::abs(beta * s(j, j));
    };

    Eigen::VectorXcd v = Eigen::VectorXcd::Unit(s.rows(), first);
    if (first + 1 < s.rows() && s(first + 1, first) != 0) {
        const Eigen::Matrix2cd block = pencil.block<2, 2>(first, first);
        const int row = block.row(0).norm() < block.row(1).norm();
        if (is_repeated_at(first) && block.norm() <= noise)
            v[first + 1] = {0, 1};  // a repeated real eigenvalue, split by rounding alone
        else
            v.segment<2>(first) << block(row, 1), -block(row, 0);
        v.normalize();
    }
    for (Eigen::Index last = first - 1; last >= 0;) {
        const Eigen::Index size = last > 0 && s(last, last - 1) != 0 ? 2 : 1, j = last - size + 1;
        const Eigen::VectorXcd right = -pencil.middleRows(j, size).lazyProduct(v);
        Eigen::MatrixXcd block = pencil.block(j, j, size, size);
        const bool repeated = is_repeated_at(j);
        last -= size;
        if (repeated && right.norm() <= noise * v.norm()) continue;
        const auto determinant = [&] {
            return size == 1 ? block(0, 0) : block(0, 0) * block(1, 1) - block(0, 1) * block(1, 0);
        };
        if (determinant() == 0.0) block.diagonal().array() += noise;
        if (size == 1)
            v[j] = right[0];
        else
            v.segment<2>(j) << block(1, 1) * right[0] - block(0, 1) * right[1],
                block(0, 0) * right[1] - block(1, 0) * right[0];
        v.segment(j, size) *= 1.0 / determinant();
    }
    return v;
}

/// One of the complex eigenvalues of a two-row diagonal block; that of `t` is upper triangular.
std::complex<double> block_eigenvalue(const Eigen::Matrix2d& s, const Eigen::Matrix2d& t) {
    const Eigen::Matrix2d m = t.triangularView<Eigen::Upper>().solve(s);
    const double half_gap = (m(0, 0) - m(1, 1)) / 2;
    return {m.trace() / 2, std::sqrt(std::abs(half_gap * half_gap + m(0, 1) * m(1, 0)))};
}

/// The eigenvectors come multiplied by `basis`. Nothing when the iteration does not converge.
std::optional<eispack::eigensystem> solve_by_qz(const MatrixXd& left, const MatrixXd& right,
                                                const MatrixXd& basis) {
    const Eigen::RealQZ<MatrixXd> qz{left, right};
    if (qz.info() != Eigen::Success) return std::nullopt;

    const MatrixXd &s = qz.matrixS(), &t = qz.matrixT();
    const int n = static_cast<int>(s.rows());
    eispack::eigensystem found{dvector(n), dvector(n), dvector(n), {}};
    MatrixXd vectors(n, n);
    for (int k = 0; k < n; ++k) {
        const bool pair = k + 1 < n && s(k + 1, k) != 0;
        const std::complex<double> alpha =
            pair ? block_eigenvalue(s.block<2, 2>(k, k), t.block<2, 2>(k, k)) : s(k, k);
        const double beta = pair ? 1 : t(k, k);
        const Eigen::VectorXcd v = schur_eigenvector(s, t, k, alpha, beta).normalized();
        const auto store = [&](int place, double imaginary, const Eigen::VectorXd& column) {
            found.real[place + 1] = alpha.real();
            found.imaginary[place + 1] = imaginary;
            found.denominator[place + 1] = beta;
            vectors.col(place) = column;
        };
        store(k, alpha.imag(), v.real());
        if (pair) store(++k, -alpha.imag(), v.imag());
    }
    found.vectors = from_eigen(basis * qz.matrixZ().transpose() * vectors);
    return found;
}

}  // namespace

void dense::symmetrize(dmatrix& a) {
    for (int r = 1; r <= a.rows(); ++r)
        for (int c = 1; c < r; ++c) a(r, c) = a(c, r) = (a(r, c) + a(c, r)) / 2;
}

namespace {

/// Whether a square matrix is finite and zero off its diagonal.
bool is_finite_diagonal(const dmatrix& a) {
    for (int r = 1; r <= a.rows(); ++r)
        for (int c = 1; c <= a.columns(); ++c)
            if (c == r ? !std::isfinite(a(r, c)) : a(r, c) != 0) return false;
    return true;
}

}  // namespace

bool dense::lu_solve(const dmatrix& a, dvector& x, const dvector& b) {
    if (a.rows() == a.columns() && is_finite_diagonal(a)) {
        // Full pivoting takes the diagonal entries as they come, largest first, and their
        // quotients are the solution. The factorisation's own rank test: a pivot counts above n ε
        // times the largest.
        const int n = a.rows();
        double largest = 0;
        for (int i = 1; i <= n; ++i) largest = std::max(largest, std::abs(a(i, i)));
        const double least = largest * n * std::numeric_limits<double>::epsilon();
        for (int i = 1; i <= n; ++i)
            if (!(std::abs(a(i, i)) > least)) return false;
        x.resize(n);
        for (int i = 1; i <= n; ++i) x[i] = b[i] / a(i, i);
        return true;
    }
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

namespace {

/// Power iteration on the leading n × n block of a matrix: `multiply(x, y, before, after)` sets
/// y = A·x and adds to `before` and `after` the squares of x and of y, row by row in order.
template <class Multiply, class Vector>
double power_iteration(int n, Multiply multiply, Vector& x, Vector& y, double tolerance) {
    constexpr int most_steps = 50;
    // An uneven start: constants lie in the null space of a stiffness matrix.
    for (int i = 0; i < n; ++i) x[i] = (i % 2 ? -0.5 : 1.0) / (1 + 0.1 * (n - i));
    double estimate = 0;
    for (int step = 0; step < most_steps; ++step) {
        double before = 0, after = 0;
        multiply(x, y, before, after);
        if (!(after > 0)) return after;
        const double previous = std::exchange(estimate, std::sqrt(after / before));
        if (!(std::abs(estimate - previous) > tolerance * estimate)) break;
        const double shrink = 1 / estimate;
        for (int i = 0; i < n; ++i) x[i] = y[i] * shrink;
    }
    return estimate;
}

/// The product of the power iteration, with `entry(r, c)` reading the matrix (from 0).
template <class Entry>
auto plain_product(int n, Entry entry) {
    return [n, entry](const auto& x, auto& y, double& before, double& after) {
        for (int r = 0; r < n; ++r) {
            double sum = 0;
            for (int c = 0; c < n; ++c) sum += entry(r, c) * x[c];
            y[r] = sum;
            before += x[r] * x[r];
            after += sum * sum;
        }
    };
}

/// The usual element blocks have sizes fixed at compile time, which lets the loops unroll. A block
/// of an even size takes its rows two at a time, side by side in the two lanes of a vector: each
/// lane makes the very sums of its row, in the same order.
template <int n>
double fixed_power_iteration(const dmatrix& a, double tolerance) {
    std::array<double, n> x, y;
    if constexpr (n % 2 == 1) {
        std::array<double, n * n> m;
        for (int r = 0; r < n; ++r) std::copy_n(a.row(r + 1).begin(), n, m.begin() + r * n);
        return power_iteration(
            n, plain_product(n, [&](int r, int c) { return m[r * n + c]; }), x, y, tolerance);
    } else {
        using lanes = double __attribute__((vector_size(16)));
        std::array<lanes, n * n / 2> m;  // rows 2i and 2i + 1, column by column
        for (int i = 0; i < n / 2; ++i)
            for (int c = 0; c < n; ++c) m[i * n + c] = lanes{a(2 * i + 1, c + 1), a(2 * i + 2, c + 1)};
        const auto product = [&](const std::array<double, n>& in, std::array<double, n>& out,
                                 double& before, double& after) {
            // All the pairs of rows at once, column by column: their sums do not wait on each other.
            std::array<lanes, n / 2> sums{};
            for (int c = 0; c < n; ++c)
#pragma GCC unroll 8
                for (int i = 0; i < n / 2; ++i) sums[i] += m[i * n + c] * in[c];
            for (int r = 0; r < n; ++r) {
                out[r] = sums[r / 2][r % 2];
                before += in[r] * in[r];
                after += out[r] * out[r];
            }
        };
        return power_iteration(n, product, x, y, tolerance);
    }
}

}  // namespace

double dense::big_eigen(const dmatrix& a, double tolerance) {
    const int n = std::min(a.rows(), a.columns());
    switch (n) {
    case 3: return fixed_power_iteration<3>(a, tolerance);
    case 4: return fixed_power_iteration<4>(a, tolerance);
    case 6: return fixed_power_iteration<6>(a, tolerance);
    case 10: return fixed_power_iteration<10>(a, tolerance);
    default: break;
    }
    thread_local std::vector<double> x, y;
    x.resize(n);
    y.resize(n);
    return power_iteration(
        n, plain_product(n, [&](int r, int c) { return a.row(r + 1)[c]; }), x, y, tolerance);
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
    constexpr int most_attempts = 12;
    MatrixXd left = to_eigen(a), right = to_eigen(b);
    if (!left.allFinite() || !right.allFinite()) return std::nullopt;
    // The QZ step judges smallness against the norm of the left matrix, and never ends without one.
    if (left.isZero(0)) return std::nullopt;
    MatrixXd basis = MatrixXd::Identity(left.rows(), left.cols());
    for (int attempt = 1; attempt <= most_attempts; ++attempt) {
        if (auto found = solve_by_qz(left, right, basis)) return found;
        // The iteration can stall on a cluster of eigenvalues; in another basis it seldom does
        // again.
        Eigen::VectorXd normal(left.rows());
        for (int i = 1; i <= a.rows(); ++i) normal[i - 1] = std::sin(1.0 * attempt * i * i);
        normal.normalize();
        const MatrixXd mirror =
            MatrixXd::Identity(a.rows(), a.rows()) - 2 * normal * normal.transpose();
        left = mirror * left * mirror;
        right = mirror * right * mirror;
        basis = basis * mirror;
    }
    return std::nullopt;
}
