// Basis functions and interpolation at a locator's point.
#include <algorithm>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "mesh/core/basisfun.h"
#include "mesh/locate/locator.h"

namespace {

/// Where the second derivative along local coordinates i and j is kept.
constexpr int second_slot[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

/// By the two selectors of a derivative, the lower first: the complaint about a missing axis.
constexpr const char* missing_axis[4][4] = {
    {"", "", "Dy is illegal in 1D", "Dz is illegal - not 3D"},
    {"", "", "Dxy is illegal in 1D", "Dxz is illegal - not 3D"},
    {"", "", "Dyy is illegal in 1D", "Dyz is illegal - not 3D"},
    {"", "", "", "Dzz is illegal - not 3D"}};

// Raises an error for an axis that the cell lacks, with the selectors in either order. In a
// triangle (3, 1) is sorted to low 1 and high 3, and 3 > 2 picks the Dxz message. Dimension 0
// passes for 1, so an error needs high of at least 2 and the table's empty entries are not
// reached.
void require_axes(int dimension, int d1, int d2) {
    const auto [low, high] = std::minmax(d1, d2);
    if (high > std::max(dimension, 1)) exec_err(missing_axis[low][high]);
}

bool is_axis(int selector) { return selector >= 1 && selector <= 3; }

/// The chain rule, for all functions and axes of a cell in one sweep.
void global_derivs(const cell_map& map, const dmatrix& derivs, dvector& dx, dvector& dy,
                   dvector& dz) {
    const int n = derivs.columns();
    const int dimension = derivs.rows();
    // Only the arrays of axes that the cell has are sized and written. The others keep what an
    // earlier cell left, so a reader must check the dimension first, as first_deriv does.
    dx.resize(n);
    if (dimension >= 2) dy.resize(n);
    if (dimension == 3) dz.resize(n);
    const double* d = derivs.entries().data();
    double *x = dx.data(), *y = dy.data(), *z = dz.data();
    const point3 g1 = map.G[1], g2 = map.G[2], g3 = map.G[3];
    switch (dimension) {
    case 1:
        for (int k = 0; k < n; ++k) x[k] = d[k] * g1.x;
        break;
    case 2:
        for (int k = 0; k < n; ++k) {
            // The entries lie row after row, n to a local coordinate: with six functions, k = 0
            // takes entry 0 along the first coordinate and entry 6 along the second.
            const point2 g = d[k] * g1.xy() + d[n + k] * g2.xy();
            x[k] = g.x;
            y[k] = g.y;
        }
        break;
    case 3:
        for (int k = 0; k < n; ++k) {
            const point3 g = d[k] * g1 + d[n + k] * g2 + d[2 * n + k] * g3;
            x[k] = g.x;
            y[k] = g.y;
            z[k] = g.z;
        }
    }
}

// The weights count from 0 and the cell's nodes from 1, hence the shift; the field is indexed by
// mesh node number.
template <class T>
T weighted_sum(const elements& cell, const double* weights, const vector1<T>& field) {
    T sum{};
    for (int k = 0; k < cell.node_count; ++k) sum += weights[k] * field[cell.nodes[k + 1]];
    return sum;
}

}  // namespace

void locator::tabulate_basis() {
    basisfun::basis(local, values, element->basis);
    basisfun::basis_p(local, local_derivs, element->basis);
    tabulated_basis_ = element->basis;
    tabulated_at_ = local;
    // The second derivatives still belong to the old point or basis; basis_second_deriv computes
    // them again on demand.
    second_tabulated_ = false;
}

// Applies the present G to the kept local derivatives. The result depends on the cell's shape, so
// unlike them it holds only until the next placement clears gradient_valid.
void locator::local_basisx() {
    if (!basis_valid) local_basis();
    global_derivs(*this, local_derivs, dx, dy, dz);
    gradient_valid = true;
}

void locator::local_weight(basis_id weight_basis) {
    if (weight_basis_ != weight_basis || weight_at_ != local) {
        basisfun::basis(local, weight_values, weight_basis);
        basisfun::basis_p(local, weight_derivs_, weight_basis);
        weight_basis_ = weight_basis;
        weight_at_ = local;
    }
    weight_count = weight_values.size();
    if (!basis_valid) local_basis();
    // Needed even without a new placement: after a change of the second basis, weight_slope would
    // otherwise return the slopes of the previous one.
    weight_gradient_valid_ = false;
}

// Works from the table that the last local_weight left, so after a move local_weight must be
// called before weight_slope.
void locator::weight_basisx() {
    global_derivs(*this, weight_derivs_, weight_dx, weight_dy, weight_dz);
    weight_gradient_valid_ = true;
}

// Selectors fill from the left: (2, 0) gives the y derivative, while (0, 2) is trapped.
void locator::basis(dvector& out, int d1, int d2) {
    if (!basis_valid) local_basis();
    if (d1 == 0 && d2 == 0)
        out = values;
    else if (is_axis(d1) && d2 == 0)
        basis_deriv(out, d1, local_derivs);
    else if (is_axis(d1) && is_axis(d2))
        basis_second_deriv(out, d1, d2);
    else
        trap_deriv(d1, d2, element->basis);
}

// The table may belong to a basis other than the element's. An axis that the cell lacks is an
// error here, not 0 as in interpolation.
void locator::basis_deriv(dvector& out, int axis, const dmatrix& derivs) const {
    require_axes(element->dimension, 0, axis);
    out.assign(derivs.columns(), 0);
    for (int j = 1; j <= derivs.rows(); ++j)
        for (int k = 1; k <= derivs.columns(); ++k) out[k] += derivs(j, k) * G[j][axis];
}

void locator::basis_second_deriv(dvector& out, int axis1, int axis2) {
    const int dimension = element->dimension;
    require_axes(dimension, axis1, axis2);
    // Must precede the test of second_tabulated_: local_basis is what notices a change of point or
    // basis, and tabulating anew clears that flag.
    if (!basis_valid) local_basis();
    if (!second_tabulated_) {
        // The names follow second_slot: a triangle fills slots 0, 1 and 3 and leaves the rest
        // alone.
        auto& [d11, d12, d13, d22, d23, d33] = local_second_;
        if (dimension == 1) basisfun::basis_pp1(local, d11, element->basis);
        if (dimension == 2) basisfun::basis_pp2(local, d11, d12, d22, element->basis);
        if (dimension == 3)
            basisfun::basis_pp3(local, d11, d12, d13, d22, d23, d33, element->basis);
        second_tabulated_ = true;
    }
    out.assign(element->node_count, 0);
    for (int i = 1; i <= dimension; ++i)
        for (int j = i; j <= dimension; ++j) {
            double factor = G[i][axis1] * G[j][axis2];
            // Each pair i < j also stands for (j, i), since mixed derivatives are equal. With
            // G[1].x = 2 and G[2].x = 3, the xx derivative takes d12 times 2·3 + 3·2 = 12. On the
            // diagonal the second product would count the term twice.
            if (j != i) factor += G[j][axis1] * G[i][axis2];
            const dvector& second = local_second_[second_slot[i - 1][j - 1]];
            for (int k = 1; k <= element->node_count; ++k) out[k] += factor * second[k];
        }
}

void locator::trap_deriv(int d1, int d2, basis_id basis) {
    // Printed first, because exec_err does not return and its message lacks the selectors.
    debug_print("BASIS_SEL (%d,%d) TYPE=%d\n", d1, d2, static_cast<int>(basis));
    exec_err("BAD BASIS SELECTOR");
}

point3 locator::interp_gradient(const dvector& u) {
    if (!basis_valid) local_basis();
    point3 gradient;
    // Interpolates u along each local coordinate and only then applies G, so dx, dy and dz are
    // neither needed nor filled.
    for (int j = 1; j <= element->dimension; ++j)
        gradient += weighted_sum(*element, local_derivs.row(j).data(), u) * G[j];
    return gradient;
}

double locator::first_deriv(int axis, const dvector& u) {
    if (axis > element->dimension) return 0;
    if (!gradient_valid) local_basisx();
    return weighted_sum(*element, (axis == 1 ? dx : axis == 2 ? dy : dz).data(), u);
}

double locator::second_deriv(int axis1, int axis2, const dvector& u) {
    // Tested here because basis_second_deriv raises an error for a missing axis.
    if (std::max(axis1, axis2) > element->dimension) return 0;
    basis_second_deriv(second_, axis1, axis2);
    return weighted_sum(*element, second_.data(), u);
}

double locator::third_deriv(int axis1, int axis2, int axis3, const dvector& u) {
    const int dimension = element->dimension;
    if (std::max({axis1, axis2, axis3}) > dimension) return 0;
    if (!basis_valid) local_basis();
    basisfun::basis_ppp(local, local_third_, element->basis);
    // Scratch space shared with second_deriv; both refill it before reading.
    second_.assign(element->node_count, 0);
    for (int i = 1; i <= dimension; ++i)
        for (int j = 1; j <= dimension; ++j)
            for (int l = 1; l <= dimension; ++l) {
                // One factor of G per derivative. The sum runs over all ordered triples, 27 in a
                // tetrahedron, so no term is doubled as in basis_second_deriv.
                const double factor = G[i][axis1] * G[j][axis2] * G[l][axis3];
                const dvector& third = local_third_[i - 1][j - 1][l - 1];
                for (int k = 1; k <= element->node_count; ++k) second_[k] += factor * third[k];
            }
    return weighted_sum(*element, second_.data(), u);
}

double locator::selected_deriv(int d1, int d2, int d3, const dvector& u) {
    // Below order 3 a nonzero d3 gives 0 before the other selectors are checked.
    if (d3 != 0 && basis_of(element->basis).order < 3) return 0;
    if (is_axis(d1) && is_axis(d2) && is_axis(d3)) return third_deriv(d1, d2, d3, u);
    // Without this, (1, 0, 2) in a cubic cell would pass for a plain x derivative.
    if (d3 != 0) exec_err(strformat("Bad Derivative selector (%d,%d)", d1, d2));
    if (is_axis(d1) && d2 == 0) return first_deriv(d1, u);
    if (is_axis(d1) && is_axis(d2)) return second_deriv(d1, d2, u);
    exec_err(strformat("Bad Derivative selector (%d,%d)", d1, d2));
}

double locator::interpu_local(const dvector& v) {
    if (!basis_valid) local_basis();
    double sum = 0;
    for (int k = 1; k <= element->node_count; ++k) sum += values[k] * v[k];
    return sum;
}

point2 locator::interpv(const dpointvector& field) {
    if (!basis_valid) local_basis();
    return weighted_sum(*element, values.data(), field);
}

point3 locator::interpv(const dpoint3vector& field) {
    if (!basis_valid) local_basis();
    return weighted_sum(*element, values.data(), field);
}
