#include "baselib/numeric/sparsecg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "baselib/numeric/sparse/iterate.h"
#include "baselib/numeric/sparse/krylov.h"
#include "baselib/numeric/vecops.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/runtime/worker.h"

namespace sparsecg {
namespace {

/// A residual above this share of the largest right-hand side is a failure.
constexpr double usable_residual = 1e-3;
/// Steps with exact factors: more than a few are needed only after a shift.
constexpr int most_refinements = 30;
/// Steps with fresh factors of the symmetric part of an unsymmetric matrix. More mean that its
/// skew part is too large for them, and its own LU factors serve better.
constexpr int most_symmetric_part_steps = 8;
/// Matrix entries worked through between two ticks.
constexpr std::int64_t entries_per_tick = 2'000'000;
/// Work that reads fewer entries than this, each once, is done on the calling thread: it is over
/// well within a tick (about 10 ms at 8 million), and a thread started for it would find neither
/// them nor the vectors in its cache, which made a solve with factors of 2 million entries a
/// quarter slower.
constexpr std::size_t most_entries_read_here = 8'000'000;
/// A restart gains only if it brings the residual below this share of what it was.
constexpr double least_gain = 0.9;
/// The steps that a solve takes even with fresh exact factors.
constexpr int steps_with_fresh_factors = 3;
/// When exact factors would not fit in memory, incomplete ones are the last resort: they may take
/// this many times the iteration limit, counting a limit below `least_last_resort_limit` as that.
constexpr int last_resort_factor = 10;
constexpr int least_last_resort_limit = 1000;
/// Below this many rows a multigrid cycle takes longer to set up than it saves over incomplete
/// factors: at 51,044 rows of a quadratic Laplacian the two are even, at 173,640 it saves 38%.
constexpr int least_multigrid_rows = 100'000;

/// What things cost, counted in diagonally preconditioned steps. The formulas are fitted to timings
/// of quadratic-element Laplacians; they steer only the speed, never the answer.
struct cost_model {
    /// `symmetric_factors`: Cholesky factors, of the matrix or of its symmetric part.
    cost_model(const equilibrated& a, const settings& how, bool symmetric_factors) {
        const double n = a.rows();
        const bool solid = how.dimension >= 3;
        factorisation = solid ? 100 + n / 110 : how.dimension == 2 ? 100 + 0.4 * std::sqrt(n) : 20;
        if (!symmetric_factors) factorisation *= 2;
        direct_step = solid ? 15 : how.dimension == 2 ? 8 : 3;
        incomplete_solve = solid ? 3.6 * std::cbrt(n) : 1e30;
        fits_in_memory = n <= (solid ? 250e3 : 5e6);
    }

    static constexpr double incomplete_step = 2.5;
    /// A cycle costs about 1.7 times a step with incomplete factors, for the same matrix.
    static constexpr double multigrid_step = 4.3;
    double factorisation, direct_step, incomplete_solve;
    bool fits_in_memory;
};

/// The ways of solving, from the cheapest to the surest.
enum class tier { light, incomplete, cholesky, symmetric_part, lu, exhausted };

const char* name_of(tier level) {
    constexpr const char* names[] = {"LIGHT",          "INCOMPLETE", "CHOLESKY",
                                     "SYMMETRIC_PART", "LU",         "NONE"};
    return names[static_cast<int>(level)];
}

}  // namespace

class solver::engine {
public:
    bool prepare(const sparsemx& a, const settings& how) {
        take(a, how);
        if (!matrix_->finite) return true;
        const bool wanted_definite = how.kind == precon::cholesky;
        ready();
        return !wanted_definite || definite();
    }

    result solve(dvector& x, const sparsemx& a, const dvector& b, const settings& how,
                 bool extended) {
        const trace_scope trace{"sparsecg::cg"};
        if (b.size() != a.rows()) MB::uncle("MATRIX SIZE MISMATCH");
        dvector start = x;
        start.resize(b.size());
        extended_ = extended;
        iterate best{x, a, b, extended};
        take(a, how);
        if (!matrix_->finite || !std::isfinite(best.residual_norm())) return result::failed;
        largest_right_side_ = std::max(largest_right_side_, best.residual_norm());
        target_ = std::max(how.tolerance * best.residual_norm(), how.second_tolerance);
        stopped_ = false;
        if (!(is_direct() && is_current()) && vecops::max_abs(start) > 0) best.offer(start);
        if (light_outlived()) escalate();
        ++solves_on_grid_;
        // Stale factors that cannot afford the steps this solve is likely to take are rebuilt
        // before any step: an attempt bound to stop short of the target is lost work.
        if (is_direct() && !is_current() && built_on_ != 0 && step_budget() < likely_stale_steps())
            built_on_ = 0;

        while (!finished(best) && ready()) {
            attempt(best);
            if (!finished(best)) escalate();
        }
        if (tier_ == tier::exhausted) tier_ = tier::lu;
        if (best.residual_norm() <= target_) return result::converged;
        return stopped_ || is_usable(best) ? result::usable : result::failed;
    }

    bool solve_exactly(dvector2& b, const sparsemx& a, const settings& how) {
        const trace_scope trace{"sparsecg::solve_exactly"};
        for (const dvector& each : b)
            if (each.size() != a.rows()) MB::uncle("MATRIX SIZE MISMATCH");
        take(a, how);
        const bool exact = matrix_->finite && is_direct() && is_current() && factors_->exact() &&
                           !matrix_->has_empty_row;
        if (!exact || !std::ranges::all_of(b, [](const dvector& each) {
                return std::isfinite(vecops::norm(each));
            }))
            return false;
        for (const dvector& each : b)
            largest_right_side_ = std::max(largest_right_side_, vecops::norm(each));
        extended_ = false;
        stopped_ = false;
        factors_->apply_all(*matrix_, b);
        if (how_.debug)
            debug_print("SPARSECG %s ROWS=%d VECTORS=%d\n", name_of(tier_), matrix_->rows(),
                        b.size());
        return true;
    }

    void rescaled(const sparsemx& a) {
        if (!matrix_ || &matrix_->matrix != &a || a.rows() != matrix_->rows()) return;
        const bool kept = is_current();
        const bool symmetric = matrix_->symmetric;
        matrix_.reset();
        reading(a.entry_count(), a, [&] { matrix_.emplace(a, symmetric); });
        revision_ = a.revision();
        if (kept) built_on_ = revision_;
    }

private:
    /// Classifies a new revision, and starts afresh on a new pattern or new wishes.
    void take(const sparsemx& a, const settings& how) {
        const bool new_wishes = how.kind != how_.kind || how.solve_method != how_.solve_method;
        how_ = how;
        if (!matrix_ || &matrix_->matrix != &a || a.revision() != revision_) {
            // Scaling and the symmetry test read every entry of the matrix.
            matrix_.reset();
            reading(a.entry_count(), a, [&] { matrix_.emplace(a); });
            revision_ = a.revision();
        }
        // Periodic and jump rows add a few entries to a working matrix at every rebuild.
        const auto shape = std::pair{a.rows(), a.entry_count()};
        if (shape != shape_) {
            indefinite_ = false;
            solves_on_grid_ = 0;
            enter(first_tier());
        } else if (new_wishes && !is_direct()) {
            enter(std::max(tier_, first_tier()));
        }
        shape_ = shape;
        if (tier_ == tier::cholesky && !definite()) enter(direct_tier());
    }

    cost_model costs_of(tier level) const {
        return {*matrix_, how_, matrix_->symmetric || level == tier::symmetric_part};
    }
    /// Iterating without factors is weighed against the factors that would take its place.
    cost_model costs() const { return costs_of(is_direct() ? tier_ : direct_tier()); }
    bool definite() const { return matrix_->symmetric && !indefinite_; }
    bool is_direct() const { return tier_ >= tier::cholesky; }
    bool is_current() const { return built_on_ == revision_; }
    /// An unsymmetric matrix is first preconditioned by factors of its symmetric part, which cost
    /// about half as much to make and to apply as its own.
    tier direct_tier() const {
        if (definite()) return tier::cholesky;
        const bool may_split = !matrix_->symmetric && matrix_->full_diagonal && !skewed_;
        return may_split ? tier::symmetric_part : tier::lu;
    }
    bool is_usable(const iterate& best) const {
        return best.residual_norm() <= usable_residual * largest_right_side_;
    }
    bool finished(const iterate& best) const {
        return stopped_ || best.residual_norm() <= target_ ||
               (best.at_rounding_floor() && is_usable(best));
    }

    /// Whether the light preconditioner's last solve on this grid, were the solves still expected
    /// to take as many steps, would cost more beyond what Cholesky factors leave than is left of
    /// what they cost to make. Iterating on regardless would waste as much as a factorisation
    /// before it escalated: on a fine grid, where each solve takes many steps, that is the cost
    /// of several solves. Factors of a definite matrix leave no steps while it lasts; other
    /// factors leave several at every solve, which light solves may well undercut, and are left
    /// to be found out by waste.
    bool light_outlived() const {
        if (tier_ != tier::light || last_light_steps_ == 0 || how_.kind == precon::none)
            return false;
        if (factoring_tier() != tier::cholesky) return false;
        const double beyond_factors = (last_light_steps_ - free_steps()) * step_cost();
        const int still_expected = std::max(how_.expected_solves - solves_on_grid_, 1);
        return beyond_factors * still_expected > costs().factorisation - wasted_;
    }

    tier factoring_tier() const {
        const cost_model cost = costs_of(direct_tier());
        const bool pays = cost.factorisation <= how_.expected_solves * cost.incomplete_solve;
        return pays && cost.fits_in_memory ? direct_tier() : tier::incomplete;
    }

    tier first_tier() const {
        if (how_.solve_method == method::fill_lu || how_.kind == precon::band_lu) return tier::lu;
        return how_.kind >= precon::cholesky ? factoring_tier() : tier::light;
    }

    void enter(tier level) {
        tier_ = level;
        inverse_.reset();
        factors_.reset();
        built_on_ = 0;
        wasted_ = 0;
        last_light_steps_ = 0;
    }

    /// For the matrix's own LU factors. A new grid brings a matrix of the same kind, so that holds
    /// for as long as the solver lasts.
    void leave_symmetric_part() {
        skewed_ = true;
        enter(tier::lu);
    }

    void escalate() {
        if (is_direct() && !is_current())
            built_on_ = 0;
        else if (tier_ == tier::lu)
            tier_ = tier::exhausted;
        else if (tier_ == tier::symmetric_part)
            leave_symmetric_part();
        else
            enter(tier_ == tier::light        ? factoring_tier()
                  : tier_ == tier::incomplete ? direct_tier()
                                              : tier::lu);
    }

    /// Provides the present tier's preconditioner, or that of the next one that can be built.
    bool ready() {
        while (tier_ != tier::exhausted) {
            const bool may_be_stale = is_direct() && built_on_ != 0;
            if (is_current() || may_be_stale) return true;
            built_on_ = 0;
            if (build()) {
                built_on_ = revision_;
                return true;
            }
            if (tier_ == tier::lu) break;
            if (tier_ == tier::symmetric_part) {
                leave_symmetric_part();
                continue;
            }
            indefinite_ = true;
            if (tier_ == tier::cholesky) enter(tier::lu);
        }
        return false;
    }

    bool build() {
        const equilibrated& a = *matrix_;
        if (is_direct()) {
            if (!factors_)
                factors_ = tier_ == tier::cholesky         ? cholesky_factors()
                           : tier_ == tier::symmetric_part ? symmetric_part_factors()
                                                           : lu_factors();
            wasted_ = 0;
            stale_steps_ = {0, 0};
            return while_ticking([&] { return factors_->factor(a, how_.dimension, how_.places); });
        }
        inverse_.reset();
        if (tier_ == tier::light) {
            inverse_ = light_preconditioner();
            return true;
        }
        return while_ticking([&] {
            multigrid_ = false;
            if (definite() && wants_multigrid()) {
                inverse_ = multigrid(a, how_.variable_count, how_.node_count);
                multigrid_ = inverse_ != nullptr;
            }
            if (!inverse_) inverse_ = definite() ? inchol_factor(a, a.rows()) : ilut_factor(a);
            return inverse_ != nullptr;
        });
    }

    /// Multigrid serves a large scalar solid problem solved once or twice on each matrix, as a
    /// steady run's is; elsewhere incomplete factors cost less, or it has not been shown to pay.
    /// In a plane time run factors win by far: a cycle there takes 15 to 18 steps a solve, which
    /// cost about seven times one solve with the Cholesky factors of 67,257 rows that serve 200
    /// steps, and on a moving mesh, with the cycle made again for the matrix of every step, about
    /// twice the steps with stale factors of the symmetric part and their rebuilding.
    bool wants_multigrid() const {
        return how_.dimension >= 3 && how_.variable_count == 1 &&
               how_.expected_solves <= settings{}.expected_solves &&
               matrix_->rows() >= least_multigrid_rows;
    }

    std::unique_ptr<preconditioner> light_preconditioner() const {
        switch (how_.kind) {
        case precon::none: return no_preconditioner(*matrix_);
        case precon::ata_diagonal: return ata_dip(*matrix_);
        case precon::block_diagonal:
            return diag_bip(*matrix_, how_.variable_count, how_.node_count);
        default: return diag_dip(*matrix_);
        }
    }

    /// Runs a long piece of work on a large matrix on another thread, so that the window stays
    /// live; a halt asked for meanwhile is seen by the next tick of the iteration.
    template <class Work>
    std::invoke_result_t<Work&> while_ticking(const sparsemx& a, Work&& work) {
        if (!how_.tick || a.entry_count() < worker::fewest_entries) return work();
        return worker::while_ticking(std::forward<Work>(work), [&] { how_.tick(); });
    }
    bool while_ticking(const std::function<bool()>& work) {
        return while_ticking(matrix_->matrix, work);
    }

    /// Does work that reads `entries` entries, each once, and lets the caller in as the work on a
    /// large matrix does: the most on another thread meanwhile, the rest here and then.
    template <class Work>
    void reading(std::size_t entries, const sparsemx& a, Work&& work) {
        if (entries >= most_entries_read_here) return while_ticking(a, std::forward<Work>(work));
        work();
        if (how_.tick && a.entry_count() >= worker::fewest_entries) how_.tick();
    }

    /// The factors age steadily as the matrix drifts: the next solve needs what the last one did,
    /// and as many more as it needed beyond the one before.
    int likely_stale_steps() const {
        const auto [before, last] = stale_steps_;
        return before > 0 ? last + std::max(last - before, 0) : last;
    }

    double step_cost() const {
        if (is_direct()) return costs().direct_step;
        if (tier_ != tier::incomplete) return 1;
        return multigrid_ ? cost_model::multigrid_step : cost_model::incomplete_step;
    }

    /// The steps of a solve that fresh factors would not make cheaper: for factors of the symmetric
    /// part, as many as the last solve with fresh ones took.
    double free_steps() const {
        if (tier_ == tier::symmetric_part) return std::max(fresh_steps_, 1);
        return is_direct() ? 1 : steps_with_fresh_factors * costs().direct_step / step_cost();
    }

    /// Iterating may go on until it has wasted as much as a factorisation costs.
    int step_budget() const {
        if (is_direct() && is_current())
            return tier_ == tier::symmetric_part ? most_symmetric_part_steps : most_refinements;
        const cost_model cost = costs();
        const int limit = std::max(how_.iteration_limit, 1);
        if (tier_ == tier::light && how_.kind == precon::none) return limit;
        if (tier_ == tier::incomplete && !cost.fits_in_memory)
            return last_resort_factor * std::max(limit, least_last_resort_limit);
        const double affordable = std::max(cost.factorisation - wasted_, 0.0) / step_cost();
        const int steps = static_cast<int>(std::ceil(free_steps() + affordable));
        return tier_ == tier::light ? std::min(steps, limit) : steps;
    }

    /// Factors that let the caller in at each solve with those of a large matrix: with their
    /// fill one solve with the largest can outlast a tick, as the factorisation does.
    class ticking_factors final : public preconditioner {
    public:
        ticking_factors(engine& owner, direct_factors& factors)
            : owner_{owner}, factors_{factors} {}
        void apply(const equilibrated& a, dvector& z, const dvector& r) override {
            owner_.reading(factors_.entry_count(), a.matrix, [&] { factors_.apply(a, z, r); });
        }

    private:
        engine& owner_;
        direct_factors& factors_;
    };

    /// Iterates with the present preconditioner, restarting from the true residual, until the
    /// budget is spent or a restart gains nothing.
    void attempt(iterate& best) {
        const int budget = step_budget();
        int steps = 0;
        std::optional<ticking_factors> factors;
        if (is_direct()) factors.emplace(*this, *factors_);
        const iteration run{*matrix_, factors ? *factors : *inverse_, target_,
                            [&] {
                                if (steps == budget || should_stop()) return false;
                                ++steps;
                                return true;
                            },
                            is_direct()};
        dvector d;
        if (is_direct() && is_current()) {
            run.inverse.apply(run.a, d, best.residual());
            // Exact factors give a residual at the rounding floor: measuring it would gain nothing.
            if (factors_->exact() && !matrix_->has_empty_row && !extended_)
                best.accept(d);
            else
                best.offer(d);
        }
        for (bool gaining = true; gaining && steps < budget && !finished(best);) {
            const double before = best.residual_norm();
            const bool was_definite = definite();
            find_correction(run, d, best.residual());
            best.offer(d);
            gaining = best.residual_norm() < least_gain * before || definite() != was_definite;
        }
        if (tier_ == tier::symmetric_part && is_current()) fresh_steps_ = steps;
        if (tier_ == tier::light) last_light_steps_ = steps;
        wasted_ += std::max(steps - free_steps(), 0.0) * step_cost();
        if (is_direct() && !is_current()) stale_steps_ = {stale_steps_.second, steps};
        if (how_.debug)
            debug_print("SPARSECG %s ROWS=%d STEPS=%d RESIDUAL=%g TARGET=%g\n",
                        multigrid_ && tier_ == tier::incomplete ? "MULTIGRID" : name_of(tier_),
                        matrix_->rows(), steps, best.residual_norm(), target_);
    }

    void find_correction(const iteration& run, dvector& d, const dvector& residual) {
        if (how_.solve_method == method::conjugate_gradient && definite() && tier_ != tier::lu)
            indefinite_ = !conjugate_gradients(run, d, residual);
        else if (how_.solve_method == method::vandenberg || is_direct())
            gmres(run, d, residual);
        else
            bicgstab(run, d, residual);
    }

    bool should_stop() {
        entries_since_tick_ += matrix_->matrix.entry_count();
        if (entries_since_tick_ >= entries_per_tick && how_.tick) {
            entries_since_tick_ = 0;
            stopped_ = stopped_ || how_.tick();
        }
        return stopped_;
    }

    settings how_;
    std::optional<equilibrated> matrix_;
    std::uint64_t revision_ = 0;
    std::pair<int, std::int64_t> shape_{-1, 0};  ///< rows and entries: they identify the grid
    bool indefinite_ = false;
    bool skewed_ = false;  ///< factors of the symmetric part do not serve this matrix

    tier tier_ = tier::light;
    std::unique_ptr<preconditioner> inverse_;
    bool multigrid_ = false;  ///< the incomplete tier's preconditioner is a multigrid cycle
    std::unique_ptr<direct_factors> factors_;
    std::uint64_t built_on_ = 0;  ///< the revision that the preconditioner belongs to; 0 for none
    double wasted_ = 0;           ///< work that fresh factors would have saved
    /// The steps of the last two solves on the present factors, once they were stale; 0 for none.
    std::pair<int, int> stale_steps_{0, 0};
    /// The steps of the last solve with fresh factors of the symmetric part.
    int fresh_steps_ = 1;
    /// The steps of the last attempt with the light preconditioner on this grid; 0 for none.
    int last_light_steps_ = 0;
    int solves_on_grid_ = 0;  ///< since the pattern last changed

    bool extended_ = false;  ///< residuals in double-double arithmetic, which are always measured
    double largest_right_side_ = 0;
    double target_ = 0;
    bool stopped_ = false;
    std::int64_t entries_since_tick_ = 0;
};

solver::solver() : engine_{std::make_unique<engine>()} {}

solver::~solver() = default;

bool solver::prepare(const sparsemx& a, const settings& how) { return engine_->prepare(a, how); }

void solver::rescaled(const sparsemx& a) { engine_->rescaled(a); }

result solver::cg(dvector& x, const sparsemx& a, const dvector& b, const settings& how) {
    return engine_->solve(x, a, b, how, false);
}

result solver::cg_dd(dvector& x, const sparsemx& a, const dvector& b, const settings& how) {
    return engine_->solve(x, a, b, how, true);
}

bool solver::solve_exactly(dvector2& b, const sparsemx& a, const settings& how) {
    return engine_->solve_exactly(b, a, how);
}

void solver::reset() { engine_ = std::make_unique<engine>(); }

}  // namespace sparsecg
