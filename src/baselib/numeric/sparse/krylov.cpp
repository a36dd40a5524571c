/*
 * Three solvers that carry the residual r along by recurrence and never recompute it from d. The
 * first two move d and r together, one update at a time, so d is usable wherever they stop. The
 * third collects basis vectors and forms d only at the end, from the solution of a small
 * triangular system.
 */
#include "baselib/numeric/sparse/krylov.h"

#include <cmath>
#include <utility>

#include "baselib/numeric/vecops.h"

namespace sparsecg {
namespace {

constexpr int gmres_cycle = 50;

double signed_dot(const dvector& sign, const dvector& x, const dvector& y) {
    double sum = 0;
    for (int i = 1, n = x.size(); i <= n; ++i) sum += sign[i] * x[i] * y[i];
    return sum;
}

/// d += length · p and r −= length · A·p; returns the new norm of r.
double advance(dvector& d, dvector& r, double length, const dvector& p, const dvector& ap) {
    double squares = 0;
    for (int i = 1, n = r.size(); i <= n; ++i) {
        d[i] += length * p[i];
        r[i] -= length * ap[i];
        squares += r[i] * r[i];
    }
    return std::sqrt(squares);
}

}  // namespace

bool conjugate_gradients(const iteration& run, dvector& d, dvector r) {
    const int n = r.size();
    d.assign(n, 0);
    dvector z, p(n), ap;
    // With previous at 0, beta is 0 and the first direction is z itself.
    for (double previous = 0; run.may_step();) {
        run.inverse.apply(run.a, z, r);
        const double energy = signed_dot(run.a.sign, r, z);
        const double beta = previous > 0 ? energy / previous : 0;
        previous = energy;
        for (int i = 1; i <= n; ++i) p[i] = z[i] + beta * p[i];
        run.a.matrix.mv(ap, p);
        const double curvature = signed_dot(run.a.sign, p, ap);
        // Tested before d moves, and negated so that a NaN also counts as failure.
        if (!(energy > 0 && curvature > 0)) return false;
        if (!(advance(d, r, energy / curvature, p, ap) > run.target)) break;
    }
    // Also reached when the steps run out, so true does not mean that the target was met.
    return true;
}

void bicgstab(const iteration& run, dvector& d, dvector r) {
    const int n = r.size();
    d.assign(n, 0);
    const dvector shadow = r;
    dvector p(n), v(n), z, t;
    for (double rho = 1, alpha = 1, omega = 1; run.may_step();) {
        const double previous = std::exchange(rho, vecops::dot(shadow, r));
        const double beta = rho / previous * alpha / omega;
        for (int i = 1; i <= n; ++i) p[i] = r[i] + beta * (p[i] - omega * v[i]);
        run.inverse.apply(run.a, z, p);
        run.a.matrix.mv(v, z);
        alpha = rho / vecops::dot(shadow, v);
        // Zero, subnormal, infinite or NaN lengths stop here with d and r unchanged. A zero rho
        // makes alpha zero, so the next pass never divides by it.
        if (!std::isnormal(alpha) || !(advance(d, r, alpha, z, v) > run.target)) return;

        if (!run.may_step()) return;
        run.inverse.apply(run.a, z, r);
        run.a.matrix.mv(t, z);
        omega = vecops::dot(t, r) / vecops::dot(t, t);
        if (!std::isnormal(omega) || !(advance(d, r, omega, z, t) > run.target)) return;
    }
}

// Right-preconditioned, so the residual that it minimises is that of A itself. Givens rotations
// keep the Hessenberg matrix triangular as it grows.
void gmres(const iteration& run, dvector& d, dvector r) {
    dmatrix triangle{gmres_cycle, gmres_cycle};
    dvector cosine(gmres_cycle), sine(gmres_cycle), right(gmres_cycle + 1), z;
    dvector2 basis, preconditioned;
    double length = right[1] = vecops::norm(r);
    int steps = 0;
    while (steps < gmres_cycle && std::abs(right[steps + 1]) > run.target && run.may_step()) {
        const int k = steps + 1;
        // Length is not zero here if the target is not negative: a zero one makes sine and right[k
        // + 1] zero, which ends the loop.
        vecops::scale(r, 1 / length);
        basis.push(r);
        run.inverse.apply(run.a, z, basis[k]);
        run.a.matrix.mv(r, z);
        if (run.costly_inverse) preconditioned.push(z);
        for (int j = 1; j <= k; ++j) {
            // Each coefficient is taken from r as already reduced by the earlier ones, which
            // limits the loss of orthogonality.
            triangle(j, k) = vecops::dot(r, basis[j]);
            vecops::zaxpy(r, -triangle(j, k), basis[j]);
        }
        length = vecops::norm(r);
        for (int j = 1; j < k; ++j) {
            const double upper = triangle(j, k), lower = triangle(j + 1, k);
            triangle(j, k) = cosine[j] * upper + sine[j] * lower;
            triangle(j + 1, k) = cosine[j] * lower - sine[j] * upper;
        }
        const double pivot = std::hypot(triangle(k, k), length);
        // Leaves steps at k − 1, so the unfinished column stays out of the solution.
        if (!std::isnormal(pivot)) break;
        // Diagonal 3 and length 4 give pivot 5, cosine 0.6 and sine 0.8; a right[k] of 10 then
        // becomes 6 and leaves −8 below, whose magnitude is the new residual norm.
        cosine[k] = std::exchange(triangle(k, k), pivot) / pivot;
        sine[k] = length / pivot;
        right[k + 1] = -sine[k] * right[k];
        right[k] *= cosine[k];
        steps = k;
    }

    // Back substitution in place: right ends up holding the weights of the basis vectors.
    for (int k = steps; k >= 1; --k) {
        for (int j = k + 1; j <= steps; ++j) right[k] -= triangle(k, j) * right[j];
        right[k] /= triangle(k, k);
    }
    // d = M⁻¹·V·y: from the preconditioned vectors where they were kept, else by one more use.
    dvector2& sum_of = run.costly_inverse ? preconditioned : basis;
    // By now r is only scratch space, so it can hold the sum that the preconditioner turns into d.
    dvector& sum = run.costly_inverse ? d : r;
    sum.assign(r.size(), 0);
    for (int k = steps; k >= 1; --k) vecops::zaxpy(sum, right[k], sum_of[k]);
    if (!run.costly_inverse) run.inverse.apply(run.a, d, r);
}

}  // namespace sparsecg
