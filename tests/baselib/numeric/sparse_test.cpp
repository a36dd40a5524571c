#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "baselib/numeric/sparse/krylov.h"
#include "baselib/numeric/sparsecg.h"
#include "baselib/numeric/sparsemx.h"
#include "baselib/numeric/vecops.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"

extern "C" void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);

using sparsecg::method;
using sparsecg::precon;
using sparsecg::result;

namespace {

constexpr int side = 16, nodes = side * side;

/// The five-point Laplacian with free edges plus `reaction`, and a drift along the rows.
sparsemx grid_matrix(double reaction, double drift = 0, int extra_rows = 0) {
    sparsemx a;
    a.resize(nodes + extra_rows);
    for (int i = 1; i <= nodes; ++i) {
        a.addto(i, i, reaction);
        for (const int j : {i % side ? i + 1 : 0, i + side <= nodes ? i + side : 0}) {
            if (j == 0) continue;
            a.addto(i, i, 1);
            a.addto(j, j, 1);
            a.addto(i, j, -1 + drift);
            a.addto(j, i, -1 - drift);
        }
    }
    return a;
}

sparsemx scaled(const sparsemx& a, double factor) {
    sparsemx result;
    result.copyto_scaled(a, factor);
    return result;
}

/// The singular Laplacian, bordered by a constraint on the mean.
sparsemx saddle_point() {
    sparsemx a = grid_matrix(0, 0, 1);
    for (int i = 1; i <= nodes; ++i) {
        a.store(i, nodes + 1, 1);
        a.store(nodes + 1, i, 1);
    }
    return a;
}

/// [A B; 0 D], or its transpose: one block of rows, like the equations of a moving mesh, refers to
/// none of the other's columns.
sparsemx block_triangular(bool zero_below = true) {
    const sparsemx a = grid_matrix(0.01, 1.5), d = grid_matrix(0.2);
    sparsemx e;
    e.resize(2 * nodes);
    const auto put = [&](int r, int c, double value) {
        zero_below ? e.store(r, c, value) : e.store(c, r, value);
    };
    for (int r = 1; r <= nodes; ++r) {
        for (const auto [column, value] : a.row_entries(r)) put(r, column, value);
        for (const auto [column, value] : d.row_entries(r)) put(nodes + r, nodes + column, value);
        put(r, nodes + r, 0.5);
        put(r, nodes + (r * 7) % nodes + 1, -0.3);
    }
    return e;
}

dvector wavy(int n) {
    dvector x;
    for (int i = 1; i <= n; ++i) x.push(std::sin(0.37 * i * i));
    return x;
}

dvector product(const sparsemx& a, const dvector& x) {
    dvector y;
    a.mv(y, x);
    return y;
}

/// Joins two rows as a link of unit stiffness joins two nodes.
void join_rows(sparsemx& a, int row, int other) {
    a.addto(row, row, 1);
    a.addto(other, other, 1);
    a.addto(row, other, -1);
    a.addto(other, row, -1);
}

/// How far factors meant to invert the symmetric part (A + Aᵀ)/2 of `a` miss x, given its image.
double symmetric_part_misfit(sparsecg::preconditioner& factors, const sparsecg::equilibrated& view,
                             const sparsemx& a, const dvector& x) {
    dvector half_sum = product(a, x), mirrored, z;
    a.mtv(mirrored, x);
    vecops::add(half_sum, mirrored);
    vecops::scale(half_sum, 0.5);
    factors.apply(view, z, half_sum);
    vecops::sub(z, x);
    return vecops::max_abs(z);
}

double relative_residual(const sparsemx& a, const dvector& x, const dvector& b) {
    dvector r = product(a, x);
    vecops::sub(r, b);
    return vecops::norm(r) / vecops::norm(b);
}

/// Every method with every preconditioner, for a plane mesh and for a solid one that is solved too
/// seldom to be worth factorising.
std::vector<sparsecg::settings> all_settings() {
    std::vector<sparsecg::settings> all;
    for (int m = 0; m <= 3; ++m)
        for (int kind = 0; kind <= 6; ++kind)
            for (const int dimension : {2, 3}) {
                sparsecg::settings& how = all.emplace_back();
                how.solve_method = static_cast<method>(m);
                how.kind = static_cast<precon>(kind);
                how.tolerance = 1e-10;
                how.dimension = dimension;
                how.variable_count = 2;
                how.node_count = nodes / 2;
            }
    return all;
}

using named_system = std::pair<const char*, sparsemx>;

/// The square systems that every solver setting must handle: definite of either sign, indefinite,
/// unsymmetric and singular.
std::vector<named_system> the_usual_systems() {
    std::vector<named_system> systems;
    systems.emplace_back("positive definite", grid_matrix(0.01));
    systems.emplace_back("negative definite", scaled(grid_matrix(0.01), -1e6));
    systems.emplace_back("indefinite", grid_matrix(-0.77));
    systems.emplace_back("unsymmetric", grid_matrix(0.01, 1.5));
    systems.emplace_back("singular", grid_matrix(0));
    return systems;
}

std::string label(const sparsecg::settings& how) {
    return "method " + std::to_string(static_cast<int>(how.solve_method)) + " kind " +
           std::to_string(static_cast<int>(how.kind)) + " in " + std::to_string(how.dimension) +
           "-D";
}

}  // namespace

TEST(Sparsecg, EverySettingSolvesEveryKindOfSystem) {
    std::vector<named_system> systems = the_usual_systems();
    systems.emplace_back("saddle point", saddle_point());
    systems.emplace_back("empty row", grid_matrix(0.01, 0, 1));
    systems.emplace_back("block triangular", block_triangular());
    systems.emplace_back("other block triangular", block_triangular(false));
    systems.emplace_back("unsymmetric, indefinite symmetric part", grid_matrix(-0.77, 0.3));
    for (const auto& [name, a] : systems)
        for (const sparsecg::settings& how : all_settings()) {
            SCOPED_TRACE(name + (", " + label(how)));
            const dvector b = product(a, wavy(a.rows()));
            dvector x{1e30, std::nan("")};  // a stale start
            EXPECT_EQ(sparsecg::solver{}.cg(x, a, b, how), result::converged);
            EXPECT_LE(relative_residual(a, x, b), 1.01 * how.tolerance);
            EXPECT_LT(vecops::max_abs(x), 100);
        }
}

// The solver ends in sparse LU whatever fails before it, so its parts are also tried on their own.
TEST(Krylov, EachIterationConvergesAsFastAsItsPreconditionerAllows) {
    using namespace sparsecg;
    // The last drift adds entries that have no mirror: a pattern that is not symmetric either.
    for (const double drift : {0.0, 0.3, 0.31}) {
        sparsemx a = scaled(grid_matrix(0.5, drift), -1e3);
        for (int r = 1; drift > 0.3 && r + 2 * side <= nodes; r += 3) a.store(r, r + 2 * side, 400);
        const equilibrated view{a};
        ASSERT_EQ(view.symmetric, drift == 0);
        const dvector b = wavy(nodes);
        auto exact = view.symmetric ? cholesky_factors() : lu_factors();
        ASSERT_TRUE(exact->factor(view, 2, {}));
        auto symmetric_part = symmetric_part_factors();
        ASSERT_TRUE(symmetric_part->factor(view, 2, {}));
        {
            // Every row has the same sign, so these factors invert (A + Aᵀ)/2 itself.
            EXPECT_LT(symmetric_part_misfit(*symmetric_part, view, a, wavy(nodes)), 1e-12)
                << "drift " << drift;
        }
        const struct {
            const char* name;
            std::unique_ptr<preconditioner> inverse;
            int most_steps;
        } cases[] = {
            {"none", no_preconditioner(view), 70},
            {"diagonal", diag_dip(view), 70},
            {"column norms", ata_dip(view), 70},
            {"incomplete", view.symmetric ? inchol_factor(view, nodes) : ilut_factor(view), 16},
            {"symmetric part", std::move(symmetric_part), view.symmetric ? 1 : 16},
            {"exact", std::move(exact), 1}};
        for (const auto& [name, inverse, most_steps] : cases)
            for (const method way :
                 {method::conjugate_gradient, method::lanczos, method::vandenberg}) {
                if (way == method::conjugate_gradient && !view.symmetric) continue;
                ASSERT_TRUE(inverse) << name;
                int steps_left = most_steps;
                const iteration run{view, *inverse, 1e-8, [&] { return steps_left-- > 0; }};
                dvector x;
                if (way == method::conjugate_gradient)
                    conjugate_gradients(run, x, b);
                else
                    (way == method::lanczos ? bicgstab : gmres)(run, x, b);
                EXPECT_LT(relative_residual(a, x, b), 1e-7)
                    << name << ", method " << static_cast<int>(way) << ", drift " << drift;
            }
    }
}

// Incomplete factors are kept by columns, and their substitutions scatter forward and gather back
// two rows at a time; what they give must be what a plain row-wise substitution gives, to the bit,
// on rows of every length, with pairs of rows that need one another and with an odd count of rows.
TEST(Krylov, IncompleteFactorsSolveAsAPlainSubstitutionDoes) {
    for (const int n : {1, 2, 3, 4, 5, 8, 13, 64, 301}) {
        SCOPED_TRACE("rows " + std::to_string(n));
        // Neighbours within a band of varying width and a few far ones, dominated by the diagonal
        // but of both signs, so that neighbouring rows both share and miss columns.
        sparsemx a;
        a.resize(n);
        unsigned seed = 12345u + n;
        const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        for (int i = 1; i <= n; ++i) {
            const int reach = 1 + static_cast<int>(next() % 9);
            for (int j = i + 1; j <= std::min(n, i + reach); ++j) {
                if (next() % 3 == 0) continue;
                const double value = (next() % 2 ? 1 : -1) * (0.2 + (next() % 1000) * 1e-3);
                a.addto(i, j, value);
                a.addto(j, i, value);
                a.addto(i, i, std::abs(value));
                a.addto(j, j, std::abs(value));
            }
            if (i + 37 <= n) {
                a.addto(i, i + 37, -0.3);
                a.addto(i + 37, i, -0.3);
                a.addto(i, i, 0.3);
                a.addto(i + 37, i + 37, 0.3);
            }
            a.addto(i, i, 0.05 * i);
        }
        const sparsecg::equilibrated view{a};
        ASSERT_TRUE(view.symmetric);

        // The plain incomplete factors: L·Lᵀ on the pattern of E, stored in single precision.
        std::vector<std::vector<std::pair<int, float>>> lower(n + 1);
        dvector inverse_pivot(n), known(n);
        for (int r = 1; r <= n; ++r) {
            double pivot = 0;
            view.for_row(r, 0, [&](int column, double value) {
                if (column == r) pivot += value;
                if (column >= r) return;
                double sum = 0;
                for (const auto& [c, l] : lower[column]) sum += l * known[c];
                known[column] = (value - sum) * inverse_pivot[column];
                pivot -= known[column] * known[column];
                lower[r].emplace_back(column, static_cast<float>(known[column]));
            });
            ASSERT_GT(pivot, 1e-3) << "row " << r;
            inverse_pivot[r] = 1 / std::sqrt(pivot);
            for (const auto& [c, l] : lower[r]) known[c] = 0;
        }
        const dvector r = wavy(n);
        dvector plain(n);
        for (int i = 1; i <= n; ++i) plain[i] = view.sign[i] * view.scale[i] * r[i];
        for (int i = 1; i <= n; ++i) {
            double sum = 0;
            for (const auto& [c, l] : lower[i]) sum += l * plain[c];
            plain[i] = (plain[i] - sum) * inverse_pivot[i];
        }
        for (int i = n; i >= 1; --i) {
            const double solved = plain[i] *= inverse_pivot[i];
            for (const auto& [c, l] : lower[i]) plain[c] -= l * solved;
        }
        for (int i = 1; i <= n; ++i) plain[i] *= view.scale[i];

        const auto factors = sparsecg::inchol_factor(view, n);
        ASSERT_TRUE(factors);
        dvector z;
        for (int twice = 0; twice < 2; ++twice) {  // the second solve finds its sums left over
            factors->apply(view, z, r);
            ASSERT_EQ(z.size(), n);
            for (int i = 1; i <= n; ++i) EXPECT_EQ(z[i], plain[i]) << "row " << i;
        }
    }
}

// A large plane matrix whose rows have places is ordered by halving the plane. The factors must
// stay exact where the halves are not of one piece, where two variables share every place, and
// where the places are not on a lattice; a row without a place leaves the ordering to the factors.
TEST(Krylov, FactorsOrderedByHalvingThePlaneAreExact) {
    constexpr int across = 150;  // enough rows for the halving to be taken
    const auto lattice = [](int i) {
        return std::array<double, 2>{double(i % across), double(i / across)};
    };
    const struct {
        const char* name;
        int variables;
        bool split;  ///< two grids side by side with no coupling between them
        std::function<std::array<double, 2>(int)> place;
        bool every_row_placed;
    } cases[] = {
        {"square", 1, false, lattice, true},
        {"two unconnected pieces", 1, true, lattice, true},
        {"two variables at each place", 2, false, lattice, true},
        {"sheared and scaled", 1, false,
         [&](int i) {
             const auto p = lattice(i);
             return std::array<double, 2>{1e-3 * (p[0] + 0.4 * p[1]), 5e3 * p[1]};
         },
         true},
        {"a row without a place", 1, false, lattice, false},
    };
    for (const auto& [name, variables, split, place, every_row_placed] : cases) {
        SCOPED_TRACE(name);
        const int count = across * across;
        sparsemx a;
        a.resize(variables * count);
        for (int v = 0; v < variables; ++v)
            for (int i = 0; i < count; ++i) {
                const int row = v * count + i + 1;
                a.addto(row, row, 0.01 + v);
                if (variables == 2) {
                    a.addto(row, (1 - v) * count + i + 1, -0.005);
                }
                const bool cut = split && i % across == across / 2 - 1;
                for (const int j : {i % across + 1 < across && !cut ? i + 1 : -1,
                                    i + across < count ? i + across : -1}) {
                    if (j >= 0) join_rows(a, row, v * count + j + 1);
                }
            }
        const sparsecg::equilibrated view{a};
        ASSERT_TRUE(view.symmetric);
        const sparsecg::row_places places = [&](std::vector<std::array<double, 2>>& where) {
            where.resize(a.rows());
            for (int row = 0; row < a.rows(); ++row) where[row] = place(row % count);
            return every_row_placed;
        };
        auto halved = sparsecg::cholesky_factors(), usual = sparsecg::cholesky_factors();
        ASSERT_TRUE(halved->factor(view, 2, places));
        ASSERT_TRUE(usual->factor(view, 2, {}));
        const dvector b = wavy(a.rows());
        dvector x, y;
        halved->apply(view, x, b);
        usual->apply(view, y, b);
        EXPECT_LT(relative_residual(a, x, b), 1e-12);
        vecops::sub(y, x);
        EXPECT_LT(vecops::max_abs(y), 1e-10 * vecops::max_abs(x));
    }
}

// A mesh graded from a thin strip crowds its nodes along the strip, so that a piece of the plane
// can be wider across the strip than along it and still hold most of its rows near the strip. The
// lattice here has the same rows and couplings in each case, its lines along the strip evenly
// spaced or crowding towards it, the strip lying along x or along y. Cuts along the strip part as
// many rows as a line of the lattice holds, and pile them up into dense blocks: seven times the
// entries of the even lattice. The crowding may still cost a cut a few rows; the factors stay
// within half as many entries again, and exact.
TEST(Krylov, FactorsOrderedByHalvingThePlaneStaySmallWhereRowsCrowdAlongAStrip) {
    constexpr int along = 500, lines = 50, rows = along * lines;  // enough rows to be halved
    sparsemx a;
    a.resize(rows);
    const auto row_of = [](int i, int j) { return j * along + i + 1; };
    for (int j = 0; j < lines; ++j)
        for (int i = 0; i < along; ++i) {
            const int row = row_of(i, j);
            a.addto(row, row, 1e-3);
            for (const int other :
                 {i + 1 < along ? row_of(i + 1, j) : 0, j + 1 < lines ? row_of(i, j + 1) : 0}) {
                if (other != 0) join_rows(a, row, other);
            }
        }
    const sparsecg::equilibrated view{a};
    ASSERT_TRUE(view.symmetric);
    const double step = 1.0 / along;
    // Line j's distance from the strip: a step apart throughout, or growing by `ratio` from a step
    // next to it, so that the outer lines lie farther out than the strip is long.
    const auto line_place = [&](int j, bool crowding) {
        constexpr double ratio = 1.35;
        const int from_middle = j - lines / 2, away = std::abs(from_middle);
        const double distance =
            crowding ? step * (std::pow(ratio, away) - 1) / (ratio - 1) : away * step;
        return from_middle < 0 ? -distance : distance;
    };
    ASSERT_GT(line_place(lines - 1, true) - line_place(0, true), 2.0);
    const auto factor_entries = [&](bool crowding, bool along_y) {
        const sparsecg::row_places places = [&](std::vector<std::array<double, 2>>& where) {
            where.resize(rows);
            for (int j = 0; j < lines; ++j)
                for (int i = 0; i < along; ++i) {
                    const std::array<double, 2> place{i * step, line_place(j, crowding)};
                    where[row_of(i, j) - 1] = along_y ? std::array{place[1], place[0]} : place;
                }
            return true;
        };
        auto factors = sparsecg::cholesky_factors();
        EXPECT_TRUE(factors->factor(view, 2, places));
        const dvector b = wavy(rows);
        dvector x;
        factors->apply(view, x, b);
        EXPECT_LT(relative_residual(a, x, b), 1e-12);
        return factors->entry_count();
    };
    for (const bool along_y : {false, true}) {
        SCOPED_TRACE(along_y ? "strip along y" : "strip along x");
        const std::size_t even = factor_entries(false, along_y);
        EXPECT_LT(factor_entries(true, along_y), even + even / 2);
    }
}

// One vector is solved by the program's own substitutions through the factor's supernodes, several
// by CHOLMOD's sweep: both must give one solution. The lattices give supernodes from one column to
// a few hundred, with and without rows below their triangle; the chain gives a factor too thin to
// be held by supernodes, and the free lattice a singular matrix that is factorised shifted. The
// substitutions read the factor's values rearranged, which the sweep and the next factorisation
// must find in the factor's own layout again: one vector solved after the sweep, and after the
// same matrix is factorised again, must give the first solution to the bit.
TEST(Krylov, OneVectorSolvedAloneOnCompleteFactorsIsSolvedAsSeveralAtOnce) {
    const auto mean = [](const dvector& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    const auto lattice = [](std::array<int, 3> counts, double reaction) {
        const int rows = counts[0] * counts[1] * counts[2];
        sparsemx a;
        a.resize(rows);
        for (int i = 0; i < rows; ++i) {
            a.addto(i + 1, i + 1, reaction);
            int stride = 1;
            for (int d = 0; d < 3; ++d) {
                const bool last = (i / stride) % counts[d] == counts[d] - 1;
                if (!last) {
                    const int j = i + stride;
                    a.addto(i + 1, i + 1, 1 + 0.1 * d);
                    a.addto(j + 1, j + 1, 1 + 0.1 * d);
                    a.addto(i + 1, j + 1, -1 - 0.1 * d);
                    a.addto(j + 1, i + 1, -1 - 0.1 * d);
                }
                stride *= counts[d];
            }
        }
        return a;
    };
    const struct {
        const char* name;
        sparsemx a;
        bool singular;
    } cases[] = {
        {"plane lattice", lattice({160, 120, 1}, 0.01), false},
        {"solid lattice", lattice({14, 13, 12}, 0.01), false},
        {"strip", lattice({400, 3, 1}, 0.5), false},
        {"chain", lattice({12, 1, 1}, 0.3), false},
        {"free lattice", lattice({120, 100, 1}, 0), true},
    };
    for (const auto& [name, a, singular] : cases) {
        SCOPED_TRACE(name);
        const sparsecg::equilibrated view{a};
        ASSERT_TRUE(view.symmetric);
        auto factors = sparsecg::cholesky_factors();
        ASSERT_TRUE(factors->factor(view, 2, {}));
        EXPECT_EQ(factors->exact(), !singular);
        dvector b = wavy(a.rows());
        if (singular) {
            const double average = mean(b);
            for (double& entry : b) entry -= average;  // consistent: orthogonal to the constants
        }
        dvector alone;
        factors->apply(view, alone, b);
        dvector2 together(2, b);
        factors->apply_all(view, together);
        if (!singular) {
            EXPECT_LT(relative_residual(a, alone, b), 1e-12);
        }
        for (dvector& each : together) {
            vecops::sub(each, alone);
            // A singular system's solutions may differ by the constants, which it leaves free.
            if (singular) {
                const double shift = mean(each);
                for (double& entry : each) entry -= shift;
            }
            EXPECT_LE(vecops::max_abs(each), 1e-12 * vecops::max_abs(alone));
        }
        dvector after_sweep, after_factoring;
        factors->apply(view, after_sweep, b);
        ASSERT_TRUE(factors->factor(view, 2, {}));
        factors->apply(view, after_factoring, b);
        EXPECT_TRUE(std::ranges::equal(after_sweep, alone));
        EXPECT_TRUE(std::ranges::equal(after_factoring, alone));
    }
}

// Factors of the symmetric part of an unsymmetric matrix are kept in single precision, as they only
// precondition: on a lattice large enough to be held by supernodes they must still invert the
// symmetric part to single precision, and lead GMRES to a residual far below that within the ten
// steps that factors in double need (after six and eight steps both leave the same residual to
// six digits).
TEST(Krylov, FactorsOfTheSymmetricPartServeInSinglePrecision) {
    using namespace sparsecg;
    constexpr int across = 150, count = across * across;
    sparsemx a;
    a.resize(count);
    for (int i = 0; i < count; ++i)
        for (const int j :
             {i % across + 1 < across ? i + 1 : -1, i + across < count ? i + across : -1}) {
            if (j < 0) continue;
            a.addto(i + 1, i + 1, 1.01);
            a.addto(j + 1, j + 1, 1.01);
            a.addto(i + 1, j + 1, -1 + 0.02);
            a.addto(j + 1, i + 1, -1 - 0.02);
        }
    const equilibrated view{a};
    ASSERT_FALSE(view.symmetric);
    auto factors = symmetric_part_factors();
    ASSERT_TRUE(factors->factor(view, 2, {}));
    const dvector x = wavy(count);
    EXPECT_LT(symmetric_part_misfit(*factors, view, a, x), 1e-5 * vecops::max_abs(x));

    const dvector b = wavy(count);
    int steps = 0;
    const iteration run{view, *factors, 1e-10 * vecops::norm(b), [&] { return ++steps <= 10; }};
    dvector solution;
    gmres(run, solution, b);
    EXPECT_LT(relative_residual(a, solution, b), 1e-10) << steps << " steps";
}

// With factors, a use of the preconditioner costs as much as many passes over a vector: GMRES then
// sums its correction from the preconditioned vectors it kept, one use a step and none after.
TEST(Krylov, GmresUsesCostlyFactorsOnceAStepAndStillSolves) {
    using namespace sparsecg;
    struct counted : preconditioner {
        explicit counted(preconditioner& inner) : inner{inner} {}
        void apply(const equilibrated& a, dvector& z, const dvector& r) override {
            ++uses;
            inner.apply(a, z, r);
        }
        preconditioner& inner;
        int uses = 0;
    };
    const sparsemx a = scaled(grid_matrix(0.5, 0.3), -1e3);
    const equilibrated view{a};
    auto factors = symmetric_part_factors();
    ASSERT_TRUE(factors->factor(view, 2, {}));
    const dvector b = wavy(nodes);
    dvector solutions[2];
    for (const bool costly : {false, true}) {
        counted inverse{*factors};
        int steps = 0;
        const iteration run{view, inverse, 1e-10 * vecops::norm(b),
                            [&] { return steps < 30 && ++steps > 0; }, costly};
        gmres(run, solutions[costly], b);
        EXPECT_EQ(inverse.uses, costly ? steps : steps + 1) << "costly " << costly;
        EXPECT_GT(steps, 2);
        EXPECT_LT(relative_residual(a, solutions[costly], b), 1e-9) << "costly " << costly;
    }
    dvector apart = solutions[1];
    vecops::sub(apart, solutions[0]);
    EXPECT_LT(vecops::norm(apart), 1e-9 * vecops::norm(solutions[0]));
}

// The factors run the parallel regions of their own loops on the calling thread; any other code
// that opens one must still get a team from the runtime, whose members it may count on.
TEST(Krylov, AParallelRegionOpenedElsewhereGetsTheRuntimesTeam) {
    using query = int (*)();
    const auto level = reinterpret_cast<query>(dlsym(RTLD_DEFAULT, "omp_get_level"));
    // The factors' library brings the runtime with it, so it is always there to be asked.
    ASSERT_NE(level, nullptr) << "no OpenMP runtime is loaded";
    struct region {
        query level;
        int seen = -1;
    } inside{level};
    GOMP_parallel(
        [](void* data) {
            auto& here = *static_cast<region*>(data);
            here.seen = here.level();
        },
        &inside, 1, 0);
    EXPECT_EQ(inside.seen, 1);
}

// Whether a solve runs on the solving thread or on another while the caller ticks is judged by
// the entries of the factors, so they must count those of every part.
TEST(Krylov, FactorsCountTheEntriesThatASolveWithThemReads) {
    using namespace sparsecg;
    const auto counted = [](const sparsemx& a, std::unique_ptr<direct_factors> factors) {
        const equilibrated view{a};
        EXPECT_TRUE(factors->factor(view, 2, {}));
        return factors->entry_count();
    };
    const auto lower_entries = [](const sparsemx& a) {
        std::size_t count = 0;
        for (int r = 1; r <= a.rows(); ++r)
            for (const int column : a.columns(r)) count += column <= r;
        return count;
    };
    const sparsemx symmetric = grid_matrix(0.5), drifting = grid_matrix(0.5, 0.3);
    const std::size_t dense = static_cast<std::size_t>(nodes) * nodes;
    for (const auto& [name, count, least] :
         {std::tuple{"Cholesky", counted(symmetric, cholesky_factors()), lower_entries(symmetric)},
          {"symmetric part", counted(drifting, symmetric_part_factors()), lower_entries(drifting)},
          {"LU", counted(drifting, lu_factors()), drifting.entry_count()}}) {
        EXPECT_GE(count, least) << name;
        EXPECT_LE(count, dense) << name;
    }
    // Each diagonal block of a block triangular matrix has factors of its own.
    const std::size_t apart = counted(grid_matrix(0.01, 1.5), lu_factors()) +
                              counted(grid_matrix(0.2), lu_factors());
    for (const bool zero_below : {true, false})
        EXPECT_GE(counted(block_triangular(zero_below), lu_factors()), apart) << zero_below;
}

// The last rows are factorised apart from the first; together the factors are still exact.
TEST(Krylov, LuFactorsOfABlockTriangularMatrixAreExact) {
    for (const bool zero_below : {true, false}) {
        const sparsemx a = block_triangular(zero_below);
        const sparsecg::equilibrated view{a};
        auto factors = sparsecg::lu_factors();
        ASSERT_TRUE(factors->factor(view, 2, {}));
        dvector x;
        factors->apply(view, x, wavy(a.rows()));
        EXPECT_LT(relative_residual(a, x, wavy(a.rows())), 1e-13) << zero_below;
    }
}

TEST(Krylov, NodeBlocksInvertAMatrixThatCouplesOnlyWithinNodes) {
    sparsemx a;
    a.resize(6);
    for (int row = 1; row <= 6; ++row) {
        a.store(row, row, row - 2);
        a.store(row, (row + 2) % 6 + 1, 3 * row);
    }
    const sparsecg::equilibrated view{a};
    dvector x;
    sparsecg::diag_bip(view, 2, 3)->apply(view, x, wavy(6));
    EXPECT_LT(relative_residual(a, x, wavy(6)), 1e-14);
}

TEST(Sparsecg, TheTickCanEndOrAbortASolve) {
    // Unpreconditioned steps on a long chain are slow enough to reach a tick.
    constexpr int n = 5000;
    sparsemx chain;
    chain.resize(n);
    for (int i = 1; i <= n; ++i)
        for (int j = std::max(i - 1, 1); j <= std::min(i + 1, n); ++j)
            chain.store(i, j, i == j ? 2 : -1);
    const dvector b = wavy(n);
    sparsecg::solver solver;
    sparsecg::settings how;
    how.kind = precon::none;
    dvector x;
    how.tick = [] { return true; };
    EXPECT_EQ(solver.cg(x, chain, b, how), result::usable);
    how.tick = []() -> bool { throw closecode{}; };
    EXPECT_THROW(solver.cg(x, chain, b, how), closecode);
    how.tick = [] { return false; };
    EXPECT_EQ(solver.cg(x, chain, b, how), result::converged);
}

/// A grid Laplacian of more entries than a tick's worth of work.
sparsemx large_grid() {
    constexpr int width = 230, n = width * width;
    sparsemx a;
    a.resize(n);
    for (int i = 1; i <= n; ++i) {
        a.addto(i, i, 1e-3);
        for (const int j : {i % width ? i + 1 : 0, i + width <= n ? i + width : 0}) {
            if (j == 0) continue;
            a.addto(i, i, 1);
            a.addto(j, j, 1);
            a.addto(i, j, -1);
            a.addto(j, i, -1);
        }
    }
    return a;
}

/// A quiet solver of a matrix beside one whose caller counts the times it is let in; `ticks`
/// holds first those of the preparation.
struct quiet_and_ticking {
    quiet_and_ticking(const sparsemx& a, const sparsecg::settings& settings)
        : how{settings}, ticked{settings} {
        EXPECT_TRUE(quiet.prepare(a, how));
        ticked.tick = [this] { return ++ticks, false; };
        EXPECT_TRUE(ticking.prepare(a, ticked));
    }
    /// Both give the same answer: the same arithmetic, on whichever thread.
    void expect_same_solution(const sparsemx& a, const dvector& b) {
        dvector unticked, x;
        EXPECT_EQ(quiet.cg(unticked, a, b, how), result::converged);
        EXPECT_EQ(ticking.cg(x, a, b, ticked), result::converged);
        EXPECT_EQ(x, unticked);
    }

    sparsecg::settings how, ticked;
    sparsecg::solver quiet, ticking;
    int ticks = 0;
};

TEST(Sparsecg, PreparingOrRescalingALargeMatrixLetsTheCallerIn) {
    // Equilibrating a large matrix and testing its symmetry read every entry, before any step of
    // an iteration ticks.
    sparsemx a = large_grid();
    sparsecg::settings how;
    how.kind = precon::diagonal;
    quiet_and_ticking solvers{a, how};
    EXPECT_GE(solvers.ticks, 1);
    solvers.expect_same_solution(a, product(a, wavy(a.rows())));

    a.pre_scale_matrix(dvector(a.rows(), 0.5));
    solvers.ticks = 0;
    solvers.quiet.rescaled(a);
    solvers.ticking.rescaled(a);
    EXPECT_GE(solvers.ticks, 1);
    solvers.expect_same_solution(a, product(a, wavy(a.rows())));
}

TEST(Sparsecg, InconsistentAndNonFiniteSystemsFail) {
    sparsemx broken = grid_matrix(1);
    broken.store(5, 6, std::nan(""));
    for (const sparsecg::settings& how : all_settings()) {
        SCOPED_TRACE(label(how));
        dvector x;
        EXPECT_EQ(sparsecg::solver{}.cg(x, grid_matrix(0), dvector(nodes, 1), how), result::failed);
        EXPECT_EQ(sparsecg::solver{}.cg(x, broken, wavy(nodes), how), result::failed);
        EXPECT_EQ(sparsecg::solver{}.cg(x, grid_matrix(1), dvector(nodes, INFINITY), how),
                  result::failed);
    }
}

TEST(Sparsecg, RoundingIsNoFailure) {
    const sparsemx a = grid_matrix(0);
    sparsecg::solver solver;
    sparsecg::settings how;
    how.tolerance = 1e-20;
    dvector x;
    EXPECT_EQ(solver.cg_dd(x, a, product(a, wavy(nodes)), how), result::usable);
    EXPECT_EQ(solver.cg(x, a, dvector(nodes, 1e-15), how), result::usable)
        << "noise after a real solve";
    EXPECT_EQ(solver.cg(x, a, dvector(nodes), how), result::converged);
    EXPECT_EQ(vecops::max_abs(x), 0);
}

TEST(Sparsecg, OneSolverFollowsAChangingMatrix) {
    for (sparsecg::settings how : all_settings()) {
        how.iteration_limit = 1;
        sparsecg::solver solver;
        sparsemx a;
        dvector x;
        for (const auto& [reaction, drift] :
             {std::pair{1.0, 0.0}, {1.1, 0}, {1e-4, 0}, {-0.77, 0}, {1, 2}}) {
            a = grid_matrix(reaction, drift);
            EXPECT_EQ(solver.cg(x, a, wavy(nodes), how), result::converged) << label(how);
            EXPECT_LE(relative_residual(a, x, wavy(nodes)), 1.01 * how.tolerance) << label(how);
        }
    }
}

/// A band of entries (r, c) = value(r, c), large enough that its products are shared by threads.
sparsemx band_matrix(double (*value)(int, int)) {
    constexpr int rows = 50'000, half_width = 12;
    sparsemx a;
    a.set_pattern(rows, [&](int row, lvector& columns) {
        for (int c = std::max(row - half_width, 1); c <= std::min(row + half_width, rows); ++c)
            columns.push(c);
    });
    for (int r = 1; r <= rows; ++r)
        for (int c = std::max(r - half_width, 1); c <= std::min(r + half_width, rows); ++c)
            a.store(r, c, value(r, c));
    return a;
}

double band_value(int r, int c) { return std::sin(r + 0.5 * c); }

/// A matrix on the pattern of `a` with other values, as a mass matrix shares a stiffness's.
sparsemx on_the_pattern_of(const sparsemx& a) {
    sparsemx b;
    b.image(a);
    for (int r = 1; r <= a.rows(); ++r)
        for (const int c : a.columns(r)) b.store(r, c, std::cos(0.3 * r - c) / 3);
    return b;
}

TEST(Sparsemx, ThreadedProductsAgreeWithPlainOnes) {
    const sparsemx plain = band_matrix(band_value);
    const sparsemx transposed = band_matrix([](int r, int c) { return band_value(c, r); });
    sparsemx threaded = plain;
    threaded.set_threads(8);
    const dvector x = wavy(plain.rows());
    EXPECT_EQ(product(threaded, x), product(plain, x));
    dvector y;
    threaded.mtv(y, x);
    EXPECT_LT(relative_residual(transposed, x, y), 1e-15);
}

// Many vectors multiplied at once are each multiplied as one alone, to the last bit: rows with an
// odd and an even number of entries, whole groups of vectors and the rest, products shared by
// threads, and the products written over the vectors themselves.
TEST(Sparsemx, ProductsOfManyVectorsAtOnceAreEachTheProductOfOne) {
    const sparsemx band = band_matrix(band_value);
    sparsemx threaded = band;
    threaded.set_threads(3);
    const sparsemx grid = grid_matrix(0.3, 0.2);
    const sparsemx* const matrices[] = {&band, &threaded, &grid};
    for (const sparsemx* a : matrices)
        for (const int count : {1, 5, 6, 7, 18}) {
            dvector2 x(count);
            for (int k = 1; k <= count; ++k) {
                x[k] = wavy(a->rows());
                vecops::scale(x[k], 1 + 0.1 * k);
                x[k][k] = -3.5 * k;
            }
            dvector2 y, in_place = x;
            a->mv_all(y, x);
            a->mv_all(in_place, in_place);
            ASSERT_EQ(y.size(), count);
            ASSERT_EQ(in_place.size(), count);
            for (int k = 1; k <= count; ++k) {
                const dvector alone = product(*a, x[k]);
                EXPECT_EQ(y[k], alone) << a->rows() << ' ' << count << ' ' << k;
                EXPECT_EQ(in_place[k], alone) << a->rows() << ' ' << count << ' ' << k;
            }
        }
}

TEST(Sparsemx, EditsReachEntriesInsideAndOutsideThePattern) {
    sparsemx a;
    a.set_pattern(3, [](int row, lvector& columns) { columns = {row, 1, row}; });
    dmatrix block{2, 2};
    block(1, 1) = 33, block(1, 2) = 31, block(2, 1) = 13, block(2, 2) = 11;
    a.add_block({3, 1}, {3, 1}, block);
    a.merge_rows(2, 1);
    EXPECT_EQ(product(a, {1, 10, 100}), (dvector{0, 1410, 3331}));
    EXPECT_FALSE(a.check_symmetry(1e-6));
    a.clear_rowcol({3}, 5);
    EXPECT_EQ(product(a, {1, 10, 100}), (dvector{0, 110, 500}));
    EXPECT_TRUE(a.check_symmetry(1e-6));
}

// The entries that a list of rows and columns clears are found once and cleared again while
// the pattern and the list stay: a new list, or an entry that grows the pattern, is found afresh.
TEST(Sparsemx, ClearingRowsAndColumnsAgainFollowsTheListAndThePattern) {
    constexpr int n = 8;
    const auto value = [](int r, int c) { return 10.0 * r + c; };
    sparsemx a;
    a.set_pattern(n, [&](int row, lvector& columns) {
        for (int c = std::max(row - 1, 1); c <= std::min(row + 1, n); ++c) columns.push(c);
    });
    std::vector<std::pair<int, int>> entries;
    for (int r = 1; r <= n; ++r)
        for (int c = std::max(r - 1, 1); c <= std::min(r + 1, n); ++c) entries.emplace_back(r, c);
    const auto fill = [&] {
        for (const auto& [r, c] : entries) a.store(r, c, value(r, c));
    };
    const auto expect_cleared = [&](const lvector& listed, const char* step) {
        const auto held = [&](int i) { return std::ranges::count(listed, i) > 0; };
        for (const auto& [r, c] : entries) {
            const double expected = held(r) || held(c) ? (r == c ? 5 : 0) : value(r, c);
            EXPECT_EQ(a.fetch(r, c), expected) << step << " at (" << r << ", " << c << ")";
        }
    };
    fill();
    a.clear_rowcol({2, 5}, 5);
    expect_cleared({2, 5}, "first");
    fill();
    a.clear_rowcol({2, 5}, 5);
    expect_cleared({2, 5}, "again");
    fill();
    a.clear_rowcol({7}, 5);
    expect_cleared({7}, "another list");
    entries.emplace_back(1, 7);  // outside the pattern
    fill();
    a.clear_rowcol({7}, 5);
    expect_cleared({7}, "a grown pattern");
}

// An entry whose mirror is missing is held against zero, on either side of the diagonal; signs
// of ±1 turn rows over, and a zero sign clears its row.
// Rows may be listed in any order and with repeats; each ends ascending, every column once,
// whether the listing is symmetric (laid out by one transposition) or not (sorted row by row).
TEST(Sparsemx, APatternHoldsTheListedColumnsOfEachRowInAscendingOrder) {
    constexpr int n = 7;
    const auto mirrored = [](std::vector<std::pair<int, int>> pairs) {
        for (auto [r, c] : std::vector(pairs))
            if (r != c) pairs.emplace_back(c, r);
        return pairs;
    };
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> listed;  // (row, column), in listing order
    } cases[] = {
        {"symmetric", mirrored({{1, 1}, {5, 2}, {2, 7}, {3, 3}, {7, 4}, {6, 1}, {4, 2}, {5, 5}})},
        {"one mirror missing", {{1, 2}, {2, 1}, {3, 6}, {6, 3}, {4, 7}, {7, 5}}},
        {"a repeat", mirrored({{2, 5}, {2, 5}, {6, 1}})},
        {"a repeated diagonal", {{3, 3}, {3, 3}}},
        {"a cycle, each row listed by another", {{1, 2}, {2, 3}, {3, 1}}},
        {"a column past the last row", {{2, 4}, {4, 2}, {3, 9}}},
        {"empty", {}},
    };
    for (const auto& [name, listed] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::vector<int>> expected(n + 1);
        for (const auto& [r, c] : listed) expected[r].push_back(c);
        for (auto& row : expected) {
            std::ranges::sort(row);
            row.erase(std::unique(row.begin(), row.end()), row.end());
        }
        for (const bool values : {false, true}) {
            sparsemx a;
            const auto list = [&](int row, lvector& columns) {
                for (const auto& [r, c] : listed)
                    if (r == row) columns.push(c);
            };
            if (values)
                a.set_pattern(n, list);
            else
                a.set_pattern_only(n, list);
            ASSERT_EQ(a.rows(), n);
            for (int r = 1; r <= n; ++r) {
                const auto columns = a.columns(r);
                EXPECT_EQ(std::vector<int>(columns.begin(), columns.end()), expected[r])
                    << "row " << r;
            }
        }
    }
}

TEST(Sparsemx, SymmetryHoldsEntryByEntryAgainstTheMirror) {
    struct entry_value {
        int row, column;
        double value;
    };
    const struct {
        std::vector<entry_value> entries;
        dvector signs;
        bool symmetric;
    } cases[] = {
        {{{1, 2, 5}, {2, 1, 5}}, {}, true},
        {{{1, 2, 5}, {2, 1, 5.1}}, {}, false},
        {{{1, 2, 5}, {2, 1, 5 + 1e-9}}, {}, true},
        {{{2, 1, 5}}, {}, false},
        {{{1, 2, 5}}, {}, false},
        {{{3, 1, 0}, {2, 2, 1}}, {}, true},
        {{{1, 3, 0}, {3, 2, 4}, {2, 3, 4}}, {}, true},
        {{{1, 2, 5}, {2, 1, -5}}, {1, -1, 1}, true},
        {{{1, 2, 5}, {2, 1, 5}}, {1, -1, 1}, false},
        {{{1, 2, 0}, {2, 1, 5}, {2, 2, 0}}, {1, 0, 1}, false},
        {{{1, 1, NAN}}, {}, false},
    };
    for (const auto& [entries, signs, symmetric] : cases) {
        sparsemx a;
        a.resize(3);
        for (int k = 1; k <= 3; ++k) a.store(k, k, 10);
        for (const auto [row, column, value] : entries) a.store(row, column, value);
        EXPECT_EQ(a.check_symmetry(1e-6, signs.empty() ? nullptr : &signs), symmetric)
            << entries.size() << " entries, first " << entries[0].row << "," << entries[0].column;
    }
}

// A block of some rows and their columns, taken again after the matrix has changed.
TEST(Sparsemx, ABlockHoldsTheEntriesOfItsRowsAndColumns) {
    sparsemx whole = band_matrix(band_value), block;
    const lvector rows{2, 3, 5, 6, 40};
    lvector local(whole.rows());
    for (int i = 1; i <= rows.size(); ++i) local[rows[i]] = i;
    for (const double factor : {1.0, -3.0}) {
        if (factor != 1) whole.copyto_scaled(band_matrix(band_value), factor);
        block.take_block(whole, rows, local);
        for (int i = 1; i <= rows.size(); ++i)
            for (int j = 1; j <= rows.size(); ++j)
                EXPECT_EQ(block.fetch(i, j), whole.fetch(rows[i], rows[j])) << i << ' ' << j;
    }
}

// Rows formed on their own hold the very values of the whole w·M + K, and their products those of
// the whole product, while the other rows keep theirs; matrices of different patterns are refused.
TEST(Sparsemx, RowsCombinedAloneMatchTheWholeCombination) {
    const sparsemx space = band_matrix(band_value);
    const sparsemx time = on_the_pattern_of(space);
    const double weight = 1 / 0.0317;
    sparsemx whole, rows_only = scaled(space, 2);
    whole.set_threads(3);
    whole.copyto_scaled(time, weight);
    whole.add(space, 1);
    const lvector rows{1, 2, 700, 25'000, 49'999, 50'000};
    ASSERT_TRUE(rows_only.combine_rows(time, weight, space, rows));
    const dvector x = wavy(space.rows());
    const dvector all = product(whole, x);
    dvector some;
    rows_only.mv_rows(some, x, rows);
    ASSERT_EQ(some.size(), space.rows());
    for (int r = 1; r <= space.rows(); ++r) {
        const bool listed = rows.find(r) != 0;
        for (const int c : {std::max(r - 12, 1), r, std::min(r + 12, space.rows())})
            EXPECT_EQ(rows_only.fetch(r, c), listed ? whole.fetch(r, c) : 2 * space.fetch(r, c))
                << r << ' ' << c;
        EXPECT_EQ(some[r], listed ? all[r] : 0) << r;
    }
    sparsemx grown = space;
    grown.store(3, 40'000, 1);
    const dvector before = product(rows_only, x);
    EXPECT_FALSE(rows_only.combine_rows(time, weight, grown, rows));
    EXPECT_FALSE(grown.combine_rows(time, weight, space, rows));
    EXPECT_EQ(product(rows_only, x), before);
}

// Two products taken from y in one pass over a shared pattern give the very values of two `mv`
// and two subtractions, on one thread or several; matrices of two patterns are refused, with y
// left as it was.
TEST(Sparsemx, TwoProductsTakenInOnePassAreThoseTakenApart) {
    const sparsemx space = band_matrix(band_value);
    const sparsemx time = on_the_pattern_of(space);
    const dvector x = wavy(space.rows()), z = product(time, x);
    dvector apart = dvector(space.rows(), 0.25);
    vecops::sub(apart, product(space, x));
    vecops::sub(apart, product(time, z));
    for (const int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        sparsemx own = space;
        own.set_threads(threads);
        dvector y(space.rows(), 0.25);
        ASSERT_TRUE(own.subtract_products(y, x, time, z));
        EXPECT_EQ(y, apart);
    }
    sparsemx grown = time;
    grown.store(3, 40'000, 1);
    dvector y(space.rows(), 0.25);
    EXPECT_FALSE(space.subtract_products(y, x, grown, z));
    EXPECT_FALSE(grown.subtract_products(y, x, space, z));
    EXPECT_EQ(y, dvector(space.rows(), 0.25));
}

// A block added where it was found before gives the very sums of one that searches its rows, in
// the matrix it was found in and in an image of it; a block that moves to other rows, a pattern
// that has gained an entry, and a column outside the pattern are each found afresh. Slots taken
// out of order keep what the others found, a slot given other columns finds them, and a block of
// another shape is searched for.
TEST(Sparsemx, ABlockAtRememberedPlacesAddsAsASearchedOne) {
    sparsemx searched = band_matrix(band_value), placed = searched, image;
    image.image(placed);
    sparsemx::block_places places;
    dmatrix block{3, 3};
    const auto fill = [](dmatrix& m, double seed) {
        for (int a = 1; a <= m.rows(); ++a)
            for (int b = 1; b <= m.columns(); ++b) m(a, b) = std::sin(seed + 3 * a + b) / 7;
    };
    const auto add = [&](const lvector& rows, const lvector& columns, double seed,
                         std::size_t slot = 0, double factor = 0.3) {
        fill(block, seed);
        searched.add_block(rows, columns, block, factor);
        placed.add_block(rows, columns, block, factor, places, slot);
    };
    const dvector x = wavy(searched.rows());
    for (const double seed : {1.0, 2.0, 3.0}) add({9, 3, 7}, {7, 9, 3}, seed);
    EXPECT_EQ(product(placed, x), product(searched, x));
    // Unscaled, as the assembly adds its element blocks, and negated.
    for (const double factor : {1.0, -1.0}) add({9, 3, 7}, {7, 9, 3}, 3.5, 0, factor);
    EXPECT_EQ(product(placed, x), product(searched, x));
    add({20, 21, 30}, {30, 20, 21}, 4);
    EXPECT_EQ(product(placed, x), product(searched, x));
    image.add_block({20, 21, 30}, {30, 20, 21}, block, 1, places, 0);
    EXPECT_EQ(image.fetch(20, 30), block(1, 1));
    EXPECT_EQ(image.fetch(30, 21), block(3, 3));
    searched.store(1, 40'000, 2);
    placed.store(1, 40'000, 2);
    EXPECT_EQ(product(placed, x), product(searched, x));  // which merges the new entry in
    for (const double seed : {5.0, 6.0}) add({20, 21, 30}, {30, 20, 21}, seed);
    EXPECT_EQ(product(placed, x), product(searched, x));
    for (const double seed : {7.0, 8.0}) add({2, 100, 30'000}, {2, 100, 30'000}, seed);
    EXPECT_EQ(product(placed, x), product(searched, x));
    EXPECT_NE(placed.fetch(2, 30'000), 0);

    const struct {
        std::size_t slot;
        lvector rows;
    } blocks[] = {{7, {50, 51, 49}}, {2, {500, 499, 501}}, {0, {20, 21, 30}}, {9, {1, 2, 3}}};
    for (const double seed : {9.0, 10.0})
        for (const auto& [slot, rows] : blocks) add(rows, rows, seed + slot, slot);
    EXPECT_EQ(product(placed, x), product(searched, x));
    dmatrix wide{2, 4};
    fill(wide, 11);
    searched.add_block({60, 61}, {59, 60, 61, 62}, wide, 0.5);
    placed.add_block({60, 61}, {59, 60, 61, 62}, wide, 0.5, places, 7);
    for (const auto& [slot, rows] : blocks) add(rows, rows, 12.0 + slot, slot);
    add({500, 499, 501}, {499, 501, 502}, 13, 2);  // the same rows, other columns
    EXPECT_EQ(product(placed, x), product(searched, x));
}

namespace {

/// The pattern of a chain of n unknowns, each coupled to its neighbours.
sparsemx chain_pattern(int n) {
    sparsemx chain;
    chain.resize(n);
    for (int k = 1; k <= n; ++k)
        for (int j = std::max(k - 1, 1); j <= std::min(k + 1, n); ++j) chain.store(k, j, 0);
    chain.drop_values();
    return chain;
}

}  // namespace

// Laying out the system of a large mesh takes long enough that the window must be let in.
TEST(Sparsex, LayingOutALargeSystemLetsTheInterfaceIn) {
    constexpr int n = 40000;
    const sparsemx chain = chain_pattern(n);
    sparsemx global;
    int ticks = 0;
    const sparsex::renumbering order = sparsex::bandmin(chain, [&] { ++ticks; });
    EXPECT_GE(ticks, n / 4096);
    EXPECT_EQ(order.old_of_new, sparsex::bandmin(chain).old_of_new);
    ticks = 0;
    bigmatx map;
    sparsex::resize_map(map, {n, n});
    sparsex::replicate(global, map, chain, order, 2, 0, [&] { ++ticks; });
    EXPECT_GE(ticks, 2 * n / 4096);
}

// The coupling keeps only its pattern, as when a grid's system is laid out.
TEST(Sparsex, RenumberingMakesAShuffledChainTridiagonal) {
    constexpr int n = 101;
    sparsemx chain, global;
    chain.resize(n);
    const auto node = [](int place) { return place * 37 % n + 1; };
    for (int k = 0; k < n; ++k)
        for (int j = std::max(k - 1, 0); j <= std::min(k + 1, n - 1); ++j)
            chain.store(node(k), node(j), 0);
    chain.drop_values();
    bigmatx map;
    EXPECT_EQ(sparsex::resize_map(map, {n, n, 1}), 2 * n + 1);
    sparsex::replicate(global, map, chain, sparsex::bandmin(chain), 2, 1);
    EXPECT_EQ(global.entry_count(), 4 * chain.entry_count());
    for (int row = 1; row <= 2 * n; ++row)
        for (const int column : global.columns(row))
            EXPECT_LE(std::abs((row - 1) % n - (column - 1) % n), 1);

    // Without renumbering, one block takes the coupling's pattern with values of its own.
    sparsemx single;
    EXPECT_EQ(sparsex::resize_map(map, {n}), n);
    sparsex::replicate(single, map, chain, {}, 1, 0);
    EXPECT_EQ(single.entry_count(), chain.entry_count());
    dmatrix block{2, 2};
    block(1, 1) = 1, block(1, 2) = 2, block(2, 1) = 3, block(2, 2) = 4;
    single.add_block({node(0), node(1)}, {node(1), node(0)}, block);
    EXPECT_EQ(single.fetch(node(0), node(0)), 2);
    EXPECT_EQ(single.fetch(node(1), node(0)), 4);
    EXPECT_EQ(product(single, dvector(n, 1))[node(1)], 7);
}

// Blocks that never meet leave their entries out; the blocks that do keep the whole coupling.
TEST(Sparsex, BlocksThatDoNotCoupleHoldNoEntriesOfEachOther) {
    constexpr int n = 7;
    const sparsemx chain = chain_pattern(n);
    sparsemx global;
    bigmatx map;
    sparsex::resize_map(map, {n, n, n, 1});
    // Blocks 1 and 3 meet, block 2 keeps to itself; the last row is an extra one.
    const auto couples = [](int k, int j) { return k == j || (k != 2 && j != 2); };
    sparsex::replicate(global, map, chain, sparsex::bandmin(chain), 3, 1, {}, couples);
    EXPECT_EQ(global.rows(), 3 * n + 1);
    EXPECT_EQ(global.entry_count(), 5 * chain.entry_count());
    for (int row = 1; row <= 3 * n; ++row) {
        const int block = (row - 1) / n + 1;
        std::set<int> met;
        for (const int column : global.columns(row)) met.insert((column - 1) / n + 1);
        const std::set<int> expected = block == 2 ? std::set<int>{2} : std::set<int>{1, 3};
        EXPECT_EQ(met, expected) << "row " << row;
    }
    EXPECT_TRUE(global.columns(3 * n + 1).empty());
    // An entry between blocks that do not meet may still be stored, outside the pattern.
    global.store(map[2][1], map[1][1], 5);
    EXPECT_EQ(global.fetch(map[2][1], map[1][1]), 5);
    EXPECT_EQ(global.entry_count(), 5 * chain.entry_count() + 1);
}

// Scaling row i and column i by factors of one size leaves the equilibrated matrix as it was, so
// the solver may keep its preconditioner when it is told so.
TEST(Sparsecg, APreconditionerOutlivesARescalingAlike) {
    const std::pair<const char*, sparsemx> systems[] = {{"positive definite", grid_matrix(0.01)},
                                                        {"unsymmetric", grid_matrix(0.01, 1.5)}};
    for (const precon kind : {precon::diagonal, precon::cholesky})
        for (auto [name, a] : systems) {
            SCOPED_TRACE(name + (" kind " + std::to_string(static_cast<int>(kind))));
            sparsecg::settings how;
            how.kind = kind;
            how.tolerance = 1e-10;
            sparsecg::solver solver;
            dvector x, b = product(a, wavy(a.rows()));
            ASSERT_EQ(solver.cg(x, a, b, how), result::converged);
            dvector rows(a.rows()), columns(a.rows());
            for (int i = 1; i <= a.rows(); ++i) {
                columns[i] = 1 + 0.5 * std::sin(i);
                rows[i] = i % 3 ? columns[i] : -columns[i];
            }
            a.pre_scale_matrix(rows);
            a.post_scale_matrix(columns);
            vecops::mul(b, rows);
            solver.rescaled(a);
            EXPECT_EQ(solver.cg(x, a, b, how), result::converged);
            EXPECT_LE(relative_residual(a, x, b), 1.01 * how.tolerance);
        }
}

// Inverse iteration solves for a whole subspace of vectors with one matrix. Where exact factors
// are at hand they serve all the vectors in one sweep, which must give what solving for them one
// by one gives; elsewhere the solver declines and leaves the vectors to `cg`.
TEST(Sparsecg, ExactFactorsSolveManyVectorsAsOneByOne) {
    for (const auto& [name, a] : the_usual_systems())
        for (sparsecg::settings how : all_settings()) {
            SCOPED_TRACE(name + (", " + label(how)));
            how.expected_solves = 200;
            sparsecg::solver solver;
            solver.prepare(a, how);
            dvector2 right(35);  // more than one sweep holds: two sweeps of 18 and 17
            for (int k = 1; k <= right.size(); ++k) {
                right[k] = product(a, wavy(a.rows()));
                vecops::scale(right[k], k - 3);
                if (k != 3) right[k][k] += 1;  // the third stays zero
            }
            dvector2 solutions = right;
            const bool done = solver.solve_exactly(solutions, a, how);
            const bool definite =
                std::string{name}.ends_with("definite") && !std::string{name}.starts_with("in");
            if (definite && how.kind == precon::cholesky && how.solve_method != method::fill_lu) {
                EXPECT_TRUE(done);
            }
            if (!done) {
                EXPECT_EQ(solutions, right);
                continue;
            }
            for (int k = 1; k <= right.size(); ++k) {
                dvector one;
                EXPECT_EQ(solver.cg(one, a, right[k], how), result::converged);
                vecops::sub(one, solutions[k]);
                EXPECT_LE(vecops::max_abs(one), 1e-12 * (1 + vecops::max_abs(solutions[k])));
            }
        }
}

// A matrix that drifts a little at every solve, as on a moving mesh, is solved on the factors of
// an earlier one until they cost more than new ones. When the steps that the next solve is likely
// to take are beyond what the old factors may still spend, they are rebuilt before any step: an
// attempt that stops short of the target is lost work. An unsymmetric matrix is first solved on
// factors of its symmetric part; where its skew part is too large for them, one attempt finds that
// out, and its own LU factors serve from then on, on a new pattern too (the last matrix).
TEST(Sparsecg, StaleFactorsAreRebuiltBeforeAnAttemptTheyCannotAfford) {
    const struct {
        double drift;
        const char* factors;  ///< the tier that solves from the second solve on
    } cases[] = {{0.0, "CHOLESKY"}, {0.02, "SYMMETRIC_PART"}, {0.5, "LU"}};
    for (const auto& [drift, factors] : cases) {
        SCOPED_TRACE(factors);
        sparsecg::settings how;
        how.kind = precon::cholesky;
        how.tolerance = 1e-10;
        how.debug = true;
        std::FILE* listing = std::tmpfile();
        std::FILE* previous = redirect_debug(listing);
        sparsecg::solver solver;
        dvector x;
        for (int k = 0; k <= 40; ++k) {
            sparsemx a = grid_matrix(0.01 * std::pow(1.1, k), drift);
            if (k == 40) {
                a.store(1, nodes, -0.01);
                a.store(nodes, 1, -0.01);
            }
            EXPECT_EQ(solver.cg(x, a, wavy(nodes), how), result::converged) << k;
        }
        redirect_debug(previous);
        std::rewind(listing);
        int attempts = 0, rebuilt = 0, lost = 0, tried_symmetric_part = 0;
        for (char line[256]; std::fgets(line, sizeof line, listing);) {
            char tier[32];
            int steps = 0;
            double residual = 0, target = 0;
            if (std::sscanf(line, "SPARSECG %31s ROWS=%*d STEPS=%d RESIDUAL=%lg TARGET=%lg", tier,
                            &steps, &residual, &target) != 4)
                continue;
            if (++attempts == 1 && std::string{tier} != factors) {
                EXPECT_STREQ(tier, "SYMMETRIC_PART");
                ++tried_symmetric_part;
                continue;
            }
            EXPECT_STREQ(tier, factors);
            if (steps == 0) ++rebuilt;
            if (residual > target) ++lost;
        }
        std::fclose(listing);
        EXPECT_EQ(tried_symmetric_part, std::string{factors} == "LU" ? 1 : 0);
        if (std::string{factors} != "SYMMETRIC_PART") {
            // Exact factors solve at once: a solve without steps is one on fresh factors.
            EXPECT_GE(rebuilt, 4);  // the factors did go stale, again and again
        }
        EXPECT_LE(lost, 1);
    }
}

namespace {

/// The seven-point Laplacian of a cube of `side`³ nodes, held at zero outside it, with the
/// conductance conductivity(i)·conductivity(j) between nodes i and j (and a node outside, taken as
/// conductive as i).
sparsemx cube_laplacian(
    int side, double (*conductivity)(int) = [](int) { return 1.0; }) {
    const int n = side * side * side;
    sparsemx a;
    a.resize(n);
    for (int i = 0; i < n; ++i) {
        const int x = i % side, y = i / side % side, z = i / (side * side);
        const double own = conductivity(i);
        a.addto(i + 1, i + 1, 0);
        for (const bool inside : {x + 1 < side, y + 1 < side, z + 1 < side, x > 0, y > 0, z > 0})
            if (!inside) a.addto(i + 1, i + 1, own * own);
        for (const int j : {x + 1 < side ? i + 1 : -1, y + 1 < side ? i + side : -1,
                            z + 1 < side ? i + side * side : -1}) {
            if (j < 0) continue;
            const double conductance = own * conductivity(j);
            a.addto(i + 1, i + 1, conductance);
            a.addto(j + 1, j + 1, conductance);
            a.addto(i + 1, j + 1, -conductance);
            a.addto(j + 1, i + 1, -conductance);
        }
    }
    return a;
}

TEST(Sparsecg, ASolveWithTheFactorsOfALargeMatrixLetsTheCallerIn) {
    // With their fill, one solve with the factors of a large matrix takes as long as many steps
    // of an iteration, which tick between them; the solve too must let the caller in, whether
    // it runs on the caller's thread or, with the fill of a cube's factors, on another.
    const struct {
        const char* name;
        sparsemx a;
        int dimension;
    } cases[] = {{"plane", large_grid(), 2},
                 {"cube", cube_laplacian(34), 3}};
    for (const auto& [name, a, dimension] : cases) {
        sparsecg::settings how;
        how.kind = precon::cholesky;
        how.expected_solves = 200;
        how.dimension = dimension;
        quiet_and_ticking solvers{a, how};
        for (int solve = 1; solve <= 2; ++solve) {
            SCOPED_TRACE(testing::Message() << name << ", solve " << solve);
            solvers.ticks = 0;
            solvers.expect_same_solution(a, product(a, wavy(a.rows())));
            EXPECT_GE(solvers.ticks, 1);
        }
    }
}

/// Conjugate-gradient steps to a relative residual of 1e-8, at most 500.
int steps_to_converge(const sparsemx& a, sparsecg::preconditioner& inverse) {
    const sparsecg::equilibrated view{a};
    int steps = 0;
    const sparsecg::iteration run{view, inverse, 1e-8 * vecops::norm(wavy(a.rows())),
                                  [&] { return steps < 500 && ++steps > 0; }};
    dvector x;
    sparsecg::conjugate_gradients(run, x, wavy(a.rows()));
    EXPECT_LT(relative_residual(a, x, wavy(a.rows())), 1e-7);
    return steps;
}

}  // namespace

// The cycle preconditions conjugate gradients, so it must be a symmetric operator of the sign of
// the matrix; and its steps must grow more slowly with the mesh than those of incomplete factors
// (12 to 14 where those take 18 to 42, from 12 to 32 nodes wide). Uneven conductivities, which
// leave the diagonal uneven as the vertices and midsides of quadratic cells do, must not slow it:
// the vector that it keeps on the coarse levels is the constant of the unscaled matrix (a constant
// one takes 25 steps on the uneven cube).
TEST(Krylov, AMultigridCycleIsASymmetricDefiniteInverseTakingFewerStepsThanIncompleteFactors) {
    using namespace sparsecg;
    const auto uneven = [](int i) { return 1 + 9 * std::abs(std::sin(0.61 * i)); };
    const struct {
        const char* name;
        sparsemx a;
        int most_steps;
    } cases[] = {
        {"12 wide", cube_laplacian(12), 13},
        {"32 wide", cube_laplacian(32), 16},
        {"32 wide, uneven", cube_laplacian(32, uneven), 18},
        {"negative", scaled(cube_laplacian(32), -1e6), 16},
    };
    for (const auto& [name, a, most_steps] : cases) {
        SCOPED_TRACE(name);
        const equilibrated view{a};
        ASSERT_TRUE(view.symmetric);
        const auto cycle = multigrid(view, 1, a.rows());
        ASSERT_TRUE(cycle);
        dvector x = wavy(a.rows()), y, mx, my;
        for (int i = 1; i <= a.rows(); ++i) y.push(std::cos(0.23 * i));
        cycle->apply(view, mx, x);
        cycle->apply(view, my, y);
        EXPECT_NEAR(vecops::dot(mx, y), vecops::dot(x, my),
                    1e-12 * vecops::norm(mx) * vecops::norm(y));
        EXPECT_GT(vecops::dot(x, mx) * a.fetch(1, 1), 0);
        EXPECT_LE(steps_to_converge(a, *cycle), most_steps);
    }
    // On the wide cube the incomplete factors take more than twice the steps.
    const sparsemx wide = cube_laplacian(32);
    const equilibrated view{wide};
    EXPECT_GT(steps_to_converge(wide, *inchol_factor(view, wide.rows())),
              2 * steps_to_converge(wide, *multigrid(view, 1, wide.rows())));
}

// A matrix whose fine level is definite can still leave a coarse one that is not; and one that
// does not coarsen, for want of strong couplings, has no hierarchy. Either way there is no cycle,
// and the incomplete factors serve instead.
TEST(Krylov, AMatrixWithoutADefiniteHierarchyHasNoMultigridCycle) {
    using namespace sparsecg;
    sparsemx indefinite = cube_laplacian(12);
    for (int i = 1; i <= indefinite.rows(); ++i) indefinite.addto(i, i, -5.9);
    sparsemx diagonal;
    diagonal.resize(2000);
    for (int i = 1; i <= 2000; ++i) diagonal.store(i, i, i);
    for (const sparsemx* a : {&indefinite, &diagonal}) {
        const equilibrated view{*a};
        ASSERT_TRUE(view.symmetric);
        EXPECT_FALSE(multigrid(view, 1, a->rows()));
    }
}

// The solver takes a cycle for a large scalar solid and incomplete factors for a small one, and
// both solve it.
TEST(Sparsecg, ALargeScalarSolidIsSolvedWithAMultigridCycle) {
    for (const int side : {20, 48}) {
        const sparsemx a = cube_laplacian(side);
        sparsecg::settings how;
        how.kind = precon::cholesky;
        how.dimension = 3;
        how.node_count = a.rows();
        how.tolerance = 1e-10;
        how.debug = true;
        std::FILE* listing = std::tmpfile();
        std::FILE* previous = redirect_debug(listing);
        dvector x;
        const dvector b = wavy(a.rows());
        EXPECT_EQ(sparsecg::solver{}.cg(x, a, b, how), result::converged);
        redirect_debug(previous);
        EXPECT_LE(relative_residual(a, x, b), 1e-10);
        std::rewind(listing);
        char line[256] = "";
        ASSERT_TRUE(std::fgets(line, sizeof line, listing));
        std::fclose(listing);
        EXPECT_TRUE(
            std::string{line}.starts_with(side > 40 ? "SPARSECG MULTIGRID" : "SPARSECG INCOMPLETE"))
            << line;
    }
}

// A time run solves one matrix step after step with the light preconditioner it asked for. Once a
// light solve has shown that factors would repay what they cost within the solves still expected,
// the next solve is made on Cholesky factors, and every later one on the same; where light solves
// take a few steps, or few solves are expected, they stay light. An unsymmetric matrix, whose
// factors would leave steps at every solve, is never moved to factors by this forecast.
TEST(Sparsecg, RepeatedLightSolvesThatFactorsWouldRepayGiveWayToFactorsAtOnce) {
    const struct {
        const char* name;
        sparsemx a;
        int expected_solves;
        const char* tiers;  ///< of the attempts, one letter each: L light, C Cholesky
    } cases[] = {
        {"slow, many solves", grid_matrix(0.001), 50, "LCCCCC"},  // light: 78 steps, then 77, 24
        {"fast, many solves", grid_matrix(3), 50, "LLLLLL"},
        {"slow, two solves", grid_matrix(0.03), 2, "LL"},
        {"unsymmetric, many solves", grid_matrix(0.001, 0.02), 50, nullptr},
    };
    for (const auto& [name, a, expected_solves, tiers] : cases) {
        SCOPED_TRACE(name);
        sparsecg::settings how;
        how.kind = precon::diagonal;
        how.tolerance = 1e-10;
        how.expected_solves = expected_solves;
        how.debug = true;
        std::FILE* listing = std::tmpfile();
        std::FILE* previous = redirect_debug(listing);
        sparsecg::solver solver;
        const std::size_t solves = tiers ? std::strlen(tiers) : 6;
        for (std::size_t k = 0; k < solves; ++k) {
            dvector x, b = wavy(nodes);
            vecops::scale(b, 1 + 0.1 * k);
            b[k + 1] += 1;
            EXPECT_EQ(solver.cg(x, a, b, how), result::converged) << k;
            EXPECT_LT(relative_residual(a, x, b), 1e-9) << k;
        }
        redirect_debug(previous);
        std::rewind(listing);
        std::string taken;
        for (char line[256]; std::fgets(line, sizeof line, listing);) {
            char tier[32];
            if (std::sscanf(line, "SPARSECG %31s ROWS=", tier) == 1) taken += tier[0];
        }
        std::fclose(listing);
        if (tiers) {
            EXPECT_EQ(taken, tiers);
        } else {
            EXPECT_EQ(taken.find('C'), std::string::npos) << taken;
        }
    }
}
