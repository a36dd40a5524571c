#include "solve/eigensol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "baselib/containers/listing.h"
#include "baselib/numeric/dense.h"
#include "baselib/numeric/mathfn.h"
#include "baselib/numeric/vecops.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "plot/doplot.h"
#include "solve/boundary.h"
#include "solve/cgsolve.h"
#include "solve/coupling.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/loading.h"
#include "solve/measures.h"
#include "solve/mode_source.h"
#include "solve/operate.h"

namespace {

/// The passes of inverse iteration on one grid.
constexpr int pass_limit = 21;
/// The passes end when the eigenvalues change by less than this fraction of XERRLIM.
constexpr double eigenvalue_tolerance = 0.1;
/// The tolerance of each solve, as a fraction of OVERSHOOT times XERRLIM.
constexpr double solve_tolerance = 0.0001;
/// Stands for the eigenvalue of a direction in which the source vanishes.
constexpr double infinite_eigenvalue = 1e300;

/// Two doubles in one register; arithmetic on it is that of each of the two alone.
using double_pair = double __attribute__((vector_size(16)));

double_pair load_pair(const double* from) {
    double_pair pair;
    std::memcpy(&pair, from, sizeof pair);
    return pair;
}

struct small_eigensystem {
    dvector values;
    dmatrix vectors;
};

small_eigensystem solve_by_qz(const dmatrix& a, const dmatrix& b) {
    auto found = eispack::rgg(a, b);
    if (!found) exec_err("RGG failure");
    dvector& values = found->real;
    for (int k = 1; k <= values.size(); ++k) {
        values[k] /= found->denominator[k];
        if (!std::isfinite(values[k])) values[k] = infinite_eigenvalue;
    }
    return {std::move(values), std::move(found->vectors)};
}

small_eigensystem solve_by_cholesky(dmatrix a, dmatrix b) {
    // The sign of B is only that in which the script wrote its equation.
    if (b(1, 1) < 0) {
        a.negate();
        b.negate();
    }
    dense::symmetrize(b);
    small_eigensystem found;
    if (!dense::gen_eig(found.vectors, found.values, a, b))
        exec_err("Choleski Factorization Failed");
    return found;
}

/// Solves A z = lambda B z and orders the result by the magnitude of lambda.
small_eigensystem sub_eigs(const dmatrix& a, const dmatrix& b, bool use_qz) {
    const small_eigensystem found = use_qz ? solve_by_qz(a, b) : solve_by_cholesky(a, b);
    const int n = a.rows();
    lvector order(n);
    std::iota(order.begin(), order.end(), 1);
    std::ranges::stable_sort(order, {}, [&](int k) { return std::abs(found.values[k]); });
    small_eigensystem sorted{dvector(n), dmatrix{n, n}};
    for (int k = 1; k <= n; ++k) {
        sorted.values[k] = found.values[order[k]];
        for (int m = 1; m <= n; ++m) sorted.vectors(m, k) = found.vectors(m, order[k]);
    }
    return sorted;
}

class eigen_driver {
public:
    explicit eigen_driver(pdedat& run)
        : run_{run},
          system_{*run.system},
          modes_{run.state.eigenvectors},
          size_{run.state.subspace_size},
          monitor_interval_{std::max(run.cpu.monitor_interval, run.settings.deadtime)} {}

    void solve_grids() {
        run_.grid_number = 0;
        run_.regrid_limit = run_.settings.gridlimit;
        bool exhausted = false;
        do {
            ++run_.grid_number;
            assemble();
            exhausted = !iterate();
            measure_modes();
        } while (run_.settings.regrid && !stopped(stop_request::finish_grid) &&
                 cgsolve::split_check(run_) > 0 && run_.grid_number < run_.regrid_limit &&
                 !stopped(stop_request::finish_grid));
        if (exhausted) run_.unconverged = true;
        run_.eig_status();
    }

private:
    [[nodiscard]] bool stopped(stop_request level) const { return run_.stop_level >= level; }

    void select_mode(int mode) {
        run_.mode = mode;
        fitting::invalidate_fits(run_, fit_level::solution);
    }

    void assemble() {
        run_.eig_status();
        loading::map_matrix(run_, status_panel::eigen);
        select_mode(1);
        fitting::validate_fits(run_, run_.operators.solution, modes_[1], 0);
        coupling::build_matrix(run_, modes_[1], 0);
        coupling::build_precon(run_, system_.space_matrix);
        source_.emplace(run_);
    }

    /// False when the passes ran out.
    bool iterate() {
        const double tolerance = eigenvalue_tolerance * run_.error_limits.xerrlim;
        double error = 1;
        for (int pass = 1; pass <= pass_limit; ++pass) {
            run_.eig_status();
            const pad_line pass_line{run_.pad(), "Pass", pass};
            const int error_line = run_.pad().report_real(0, "Lambda Err", error);
            error = one_pass();
            run_.cpu_tick();
            run_.pad().force_real(error_line, error);
            run_.log_line(strformat(" Pass %d Lambda Err=%g\n", pass, error));
            show_monitors_when_due();
            if (error < tolerance || stopped(stop_request::finish_iteration)) break;
        }
        return !cgsolve::note_exhaustion(run_, "Eigenvalue", error, tolerance);
    }

    /// Returns the RMS relative change of the wanted eigenvalues.
    double one_pass() {
        e_solve();
        dmatrix a{size_, size_}, b{size_, size_};
        subspace(a, b);
        if (std::ranges::all_of(b.entries(), [](double entry) { return entry == 0; }))
            fatal_err("The problem has no modes.\nMODES needs a term in LAMBDA times a variable.");
        const small_eigensystem found = sub_eigs(a, b, run_.settings.eispack);
        eig_expand(found.vectors);

        double squares = 0;
        for (int m = 1; m <= run_.settings.modes; ++m) {
            const double now = found.values[m];
            const double change = now - run_.state.eigenvalues[m];
            const bool undefined = now == infinite_eigenvalue || (now == 0 && change != 0);
            squares += undefined ? 1 : change == 0 ? 0 : std::pow(change / now, 2);
        }
        run_.state.eigenvalues = found.values;
        return std::sqrt(squares / run_.settings.modes);
    }

    /// One step of inverse iteration on every vector of the subspace. With exact factors of the
    /// matrix, the vectors are solved for a few at a time.
    void e_solve() {
        const trace_scope trace{"eigensol::e_solve"};
        const pad_line status{run_.pad(), "MODE", 1};
        for (int k = 1; k <= size_; ++k) {
            debug_print("SOLVE MODE %d\n", k);
            status.force_num(k);
        }
        dvector2& residuals = work_;
        source_->build_all(residuals);
        for (dvector& residual : residuals) vecops::mul(residual, system_.row_scale);
        const double tolerance =
            solve_tolerance * run_.settings.overshoot * run_.error_limits.xerrlim;
        if (cgsolve::solve_exactly(run_, residuals, tolerance)) {
            for (int k = 1; k <= size_; ++k) {
                system_.correction.swap(residuals[k]);
                store_solution(k);
            }
            run_.cpu_tick();
            return;
        }
        for (int k = 1; k <= size_; ++k) {
            system_.residual.swap(residuals[k]);
            // A vector that has converged comes back divided by its eigenvalue.
            const double eigenvalue = run_.state.eigenvalues[k];
            operate::unmap_variable(run_, system_.correction, modes_[k]);
            vecops::div(system_.correction, system_.variable_scale);
            vecops::scale(system_.correction, eigenvalue == 0 ? 0 : 1 / eigenvalue);
            cgsolve::solve(run_, tolerance);
            store_solution(k);
            run_.cpu_tick();
            if (stopped(stop_request::finish_mode)) return;
        }
    }

    void store_solution(int mode) {
        if (run_.debug.modes > 1) debug_print("SOLVED UVAR[%d]\n", mode);
        for (int k = 1; k <= run_.variable_count; ++k) {
            const lvector& row_of = system_.equation_map[k];
            dvector& u = modes_[mode][k];
            for (int v = 1; v <= row_of.size(); ++v)
                u[v] = system_.correction[row_of[v]] * system_.variable_scale[row_of[v]];
            if (run_.debug.modes > 1)
                listing::print(debug_stream(), u, run_.variables[k].name.c_str());
        }
    }

    /// A(j, k) = x_j . K x_k and B(j, k) = x_j . S(x_k).
    void subspace(dmatrix& a, dmatrix& b) {
        const trace_scope trace{"eigensol::subspace"};
        dvector2& vectors = vectors_;
        vectors.resize(size_);
        for (int k = 1; k <= size_; ++k) {
            operate::set_bvals(run_, modes_[k], 0, 0);
            to_equation_order(vectors[k], modes_[k]);
        }
        dvector2& products = work_;
        source_->build_all(products);
        b = vecops::dots(vectors, products);
        for (int k = 1; k <= size_; ++k)
            set_quotient(products[k], vectors[k], system_.variable_scale);
        system_.space_matrix.mv_all(products, products);
        a = vecops::dots_of_quotients(vectors, products, system_.row_scale);
    }

    /// What `operate::unmap_variable` gives. Each equation is one variable's, so where the
    /// variables' equations count all of them, none is left to clear first.
    void to_equation_order(dvector& global, const dvector2& solution) const {
        int mapped = 0;
        for (int k = 1; k <= run_.variable_count; ++k) mapped += system_.equation_map[k].size();
        if (mapped != system_.equation_count)
            return operate::unmap_variable(run_, global, solution);
        global.resize(system_.equation_count);
        for (int k = 1; k <= run_.variable_count; ++k) {
            const lvector& row_of = system_.equation_map[k];
            for (int v = 1; v <= row_of.size(); ++v) global[row_of[v]] = solution[k][v];
        }
    }

    /// y = x divided by `divisor`, element by element over the length of `divisor`, in one pass:
    /// what a copy of x divided by `vecops::div` holds.
    static void set_quotient(dvector& y, const dvector& x, const dvector& divisor) {
        y.resize(x.size());
        const int divided = std::min(x.size(), divisor.size());
        for (int i = 1; i <= divided; ++i) y[i] = x[i] / divisor[i];
        std::copy(x.begin() + divided, x.end(), y.begin() + divided);
    }

    /// Replaces the subspace by its combinations with the columns of z, each with an RMS of 1.
    /// Dependent vectors, such as those of ONEINIT, leave a direction undefined: it is drawn anew.
    void eig_expand(const dmatrix& z) {
        debug_print("EIG_EXPAND\n");
        dvector squares(size_);
        for (int variable = 1; variable <= run_.variable_count; ++variable) {
            const std::vector<double> sums = combine(variable, z);
            for (int k = 1; k <= size_; ++k) squares[k] += sums[k - 1];
        }
        const double entries = static_cast<double>(run_.mesh->node_count()) * run_.variable_count;
        for (int k = 1; k <= size_; ++k) {
            for (dvector& u : modes_[k]) {
                if (std::isnormal(squares[k]))
                    vecops::scale(u, std::sqrt(entries / squares[k]));
                else
                    std::ranges::generate(u, [] { return mathfn::ranf(); });
            }
        }
    }

    /// Mode k of the variable becomes the sum over m of z(m, k) times its old mode m, added in
    /// that order at every node; returns each new mode's sum of squares, summed as `vecops::dot`
    /// sums it. Block by block of nodes: the old values of a block are set aside, in the cache,
    /// while every mode is formed from them, a few nodes at a time whose sums stay in registers.
    std::vector<double> combine(int variable, const dmatrix& z) {
        constexpr int block = 128;   // a multiple of `together`
        constexpr int together = 8;  // nodes whose sums are carried together
        const int nodes = modes_[1][variable].size();
        std::vector<double> factors(static_cast<std::size_t>(size_) * size_);  // z by columns
        std::vector<double*> to(size_);
        for (int k = 1; k <= size_; ++k) {
            for (int m = 1; m <= size_; ++m) factors[(k - 1) * size_ + m - 1] = z(m, k);
            to[k - 1] = modes_[k][variable].data() - 1;
        }
        std::vector<double> old(static_cast<std::size_t>(size_) * block);
        // The four chains of `vecops::dot`, two to a register; elements past the last whole four
        // go to the first chain.
        std::vector<std::array<double_pair, 2>> chains(size_);
        const int whole = nodes - nodes % 4;
        for (int first = 1; first <= nodes; first += block) {
            const int last = std::min(nodes, first + block - 1);
            for (int m = 0; m < size_; ++m)
                std::copy(to[m] + first, to[m] + last + 1,
                          &old[static_cast<std::size_t>(m) * block]);
            for (int k = 0; k < size_; ++k) {
                const double* const column = &factors[static_cast<std::size_t>(k) * size_];
                double* const u = to[k];
                int i = first;
                for (; i + together - 1 <= last; i += together) {
                    std::array<double_pair, together / 2> sums{};
                    for (int m = 0; m < size_; ++m) {
                        const double_pair factor = {column[m], column[m]};
                        const double* const x =
                            &old[static_cast<std::size_t>(m) * block + i - first];
#pragma GCC unroll 4
                        for (int c = 0; c < together / 2; ++c)
                            sums[c] += factor * load_pair(x + 2 * c);
                    }
                    std::memcpy(u + i, sums.data(), sizeof sums);
                }
                for (; i <= last; ++i) {
                    double sum = 0;
                    for (int m = 0; m < size_; ++m)
                        sum += column[m] * old[static_cast<std::size_t>(m) * block + i - first];
                    u[i] = sum;
                }
                std::array<double_pair, 2>& chain = chains[k];
                for (i = first; i + 3 <= std::min(last, whole); i += 4) {
                    const double_pair low = load_pair(u + i), high = load_pair(u + i + 2);
                    chain[0] += low * low;
                    chain[1] += high * high;
                }
                for (i = std::max(first, whole + 1); i <= last; ++i) chain[0][0] += u[i] * u[i];
            }
        }
        std::vector<double> squares(size_);
        for (int k = 0; k < size_; ++k) {
            const auto& [low, high] = chains[k];
            squares[k] = (low[0] + low[1]) + (high[0] + high[1]);
        }
        return squares;
    }

    void show_monitors_when_due() {
        const auto waited = static_cast<int>(timeutil::cpu_msec(monitor_stamp_));
        if (!run_.settings.busymon && waited <= monitor_interval_) return;
        const std::uint32_t start = timeutil::cpu_msec();
        for (int m = 1; m <= run_.settings.modes; ++m) {
            select_mode(m);
            doplot::show_eig_monitors(run_, m);
        }
        monitor_stamp_ = timeutil::cpu_msec();
        monitor_interval_ =
            std::max(monitor_interval_,
                     cgsolve::monitor_rest_factor * static_cast<int>(monitor_stamp_ - start));
    }

    /// MEASURE becomes the RMS of the errors of the wanted modes.
    void measure_modes() {
        double error = 0;
        for (int m = 1; m <= run_.settings.modes; ++m) {
            select_mode(m);
            doplot::show_eig_monitors(run_, m);
            error = measures::measure_zgalerkin(run_, modes_[m], run_.state.eigenvalues[m], m > 1);
        }
        const double share = 1 / std::sqrt(run_.settings.modes);
        vecops::scale(run_.mesh->MEASURE, share);
        run_.errors.rms_error = error * share;
        run_.errors.max_error = measures::max_measure(*run_.mesh);
        run_.errors.resolve_error = measures::resolve(run_, 0);
        if (run_.uses_error) run_.errors.cell_errors = run_.mesh->MEASURE;
        run_.eig_status();
        cgsolve::log_linstep(run_);
    }

    pdedat& run_;
    discrete_system& system_;
    vector1<dvector2>& modes_;
    std::optional<mode_source> source_;
    // Kept from pass to pass, so that their memory is not given back and taken again each time.
    dvector2 vectors_;  ///< the subspace in the order of the equations
    dvector2 work_;     ///< a pass's right-hand sides and solutions; then K times the subspace
    int size_;
    int monitor_interval_;
    std::uint32_t monitor_stamp_ = timeutil::cpu_msec();
};

}  // namespace

run_state eigensol::do_eigen(pdedat& run) {
    const trace_scope trace{"eigensol::do_eigen"};
    const scoped_value no_mode_afterwards{run.mode, 0};
    eigen_driver{run}.solve_grids();
    return run_state::final_plots;
}
