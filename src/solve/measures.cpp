#include "solve/measures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "baselib/numeric/dense.h"
#include "baselib/numeric/weighting.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "expr/cellint.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/mesh_cursor.h"

namespace {

/// The range of a constant variable, as a fraction of its value.
constexpr double constant_range_fraction = 0.1;
/// The smaller rule cannot integrate the gradients of a tetrahedron's face bubbles.
constexpr int tetrahedron_measure_points = 15;
/// The mean of either bubble of a line.
constexpr double line_bubble_mean = 1.0 / 8;
/// Beyond this much memory for the residual maps, the remaining cells are integrated at every
/// measure.
constexpr std::size_t map_byte_limit = std::size_t{64} << 20;
/// The residuals from the maps may differ from the integrated ones by rounding alone, measured by
/// the size of the terms that make them up.
constexpr double map_agreement = 1e-9;
/// A field whose whole range is below this share of XERRLIM times the size that the other fields
/// force on it is beneath anything a solve resolves: the solves stop at OVERSHOOT (0.0005 unless
/// given) of XERRLIM, the first rough one at ten times that. What is left of it is rounding and
/// solver noise, such as a displacement that the loading holds at zero.
constexpr double unresolved_share = 0.005;

void find_range(pdedat& run, int k, const dvector& values) {
    const variable_info& variable = run.variables[k];
    double least = std::numeric_limits<double>::max(), greatest = -least, sum = 0;
    int count = 0;
    for_each_value(run, k, [&](int v) {
        least = std::min(least, values[v]);
        greatest = std::max(greatest, values[v]);
        sum += std::abs(values[v]);
        ++count;
    });
    const double magnitude = sum / count;
    if (k > run.field_count) {
        least = 0;
        greatest = variable.threshold > 0 ? variable.threshold : magnitude;
    }

    double range = std::max(greatest - least, variable.threshold);
    if (range == 0) range = constant_range_fraction * magnitude;
    if (range == 0 && variable.time_dependent_equation)
        parse_error(variable.position,
                    "Variable has unknown range\nProvide a Threshhold clause ()\n"
                    "to quantify error estimates.");
    range = std::max(range, run.error_limits.xerrlim * magnitude);

    run.state.variable_magnitude[k] = magnitude;
    run.state.variable_range[k] = range == 0 ? 1 : range;
}

/// Per nodal field k, the size that the others force on it: the sum over j ≠ k of
/// F(k, j) · range_j / F(k, k), with the error factors F summed over the cells of the last
/// assembly. 0 where the factors know no coupling, or before the first assembly.
dvector coupled_sizes(const pdedat& run) {
    const int fields = run.field_count;
    dvector sizes(fields);
    if (fields < 2 || !run.system) return sizes;
    const dmatrix& factors = run.system->error_factors;
    if (factors.columns() != fields * fields) return sizes;
    dmatrix sum{fields, fields};
    for (int c = 1; c <= factors.rows(); ++c)
        std::ranges::transform(factors.row(c), sum.entries(), sum.entries().begin(), std::plus{});
    for (int k = 1; k <= fields; ++k) {
        if (!(sum(k, k) > 0)) continue;
        for (int j = 1; j <= fields; ++j)
            if (j != k) sizes[k] += sum(k, j) / sum(k, k) * run.state.variable_range[j];
    }
    return sizes;
}

/// A field that is zero but for noise, yet not exactly zero, would have its errors judged against
/// the noise: every residual, and every rounding, would be a large error of it, which the solver
/// and the refinement would chase without end. It is judged instead on the scale that its coupling
/// gives it. A THRESHOLD is the user's own scale, and is kept.
void judge_noise_on_coupled_scale(pdedat& run) {
    const dvector coupled = coupled_sizes(run);
    for (int k = 1; k <= run.field_count; ++k) {
        const variable_info& variable = run.variables[k];
        double& range = run.state.variable_range[k];
        const bool noise = run.state.variable_magnitude[k] > 0 && variable.threshold <= 0 &&
                           variable.mover_coordinate == 0 &&
                           range < unresolved_share * run.error_limits.xerrlim * coupled[k];
        if (noise) range = coupled[k];
    }
}

/// Sums the error factors of some cells and divides residuals by them.
class factor_solver {
public:
    explicit factor_solver(const pdedat& run)
        : residuals(run.field_count),
          errors(run.field_count),
          all_factors_{run.system->error_factors},
          sum_{run.field_count, run.field_count} {}

    void clear() { sum_.fill(0); }

    void add_cell(int cell) {
        const auto factors = all_factors_.row(cell);
        std::ranges::transform(factors, sum_.entries(), sum_.entries().begin(), std::plus{});
    }

    /// The factors of one cell alone: those that `clear` and `add_cell` would sum, as none of them
    /// is a negative zero.
    void take_cell(int cell) { std::ranges::copy(all_factors_.row(cell), sum_.entries().begin()); }

    /// The factors summed over the cells around a node.
    void nodal_drdu(const compmesh& mesh, int node) {
        clear();
        for (const int cell : mesh.nodecells[node]) add_cell(cell);
    }

    /// A singular matrix leaves each residual over the largest factor of its equation.
    void solve() {
        if (sum_.rows() > 1 && dense::lu_solve(sum_, errors, residuals)) return;
        for (int i = 1; i <= sum_.rows(); ++i) {
            const double largest = std::ranges::max(sum_.row(i));
            errors[i] = largest == 0 ? 0 : residuals[i] / largest;
        }
    }

    dvector residuals, errors;

private:
    const dmatrix& all_factors_;
    dmatrix sum_;
};

/// Weight functions that the basis of the mesh does not hold.
basis_id bubble_basis(const compmesh& mesh) {
    const bool linear = mesh.order() == 1;
    if (mesh.dimension == 1) return basis_id::linerr2;
    if (mesh.dimension == 2) return linear ? basis_id::trierr3 : basis_id::trierr;
    return linear ? basis_id::teterr4 : basis_id::teterr;
}

/// The fields whose errors a cell's measure averages. A mesh mover has no error of its own: counted
/// in, it would make the same error of the other fields read smaller on a mesh that moves.
int judged_fields(const pdedat& run) {
    int count = 0;
    for (int k = 1; k <= run.field_count; ++k) count += run.variables[k].mover_coordinate == 0;
    return std::max(count, 1);
}

/// Whether the measure may take the cells' residuals from fixed maps of their nodal values: a
/// time-dependent system whose terms are affine with fixed coefficients (the stepper's own test),
/// weighed by bubbles, whose source does not change.
bool maps_apply(const pdedat& run, double source_factor) {
    const discrete_system& system = *run.system;
    return run.time_dependent && run.dimension >= 2 && source_factor == 1 &&
           system.residual_is_affine && !system.source_varies && !system.jacobian_varies &&
           system.conditions.jump_cells.empty() && system.cell_maps.trusted;
}

/// The error of the solution in one cell after another.
class cell_estimator {
public:
    cell_estimator(pdedat& run, const dvector2& solution, double source_factor)
        : run_{run},
          solution_{solution},
          cursor_{run, eval_role::assembly, solution, run.time.current_time},
          usual_rule_{cursor_.ev.volume_rule},
          factors_{run},
          source_factor_{source_factor},
          bubbles_{bubble_basis(cursor_.mesh)},
          judged_{judged_fields(run)},
          maps_{maps_apply(run, source_factor) ? &run.system->cell_maps : nullptr},
          comparing_{maps_ && !maps_->compared},
          memory_{cursor_.ev} {
        if (run.dimension == 3) cursor_.ev.volume_rule.init(3, tetrahedron_measure_points);
        if (maps_) prepare_maps(*run.system);
    }

    /// Half the weighted mean of the judged variables' squared relative errors.
    double squared_error(int cell) {
        cell_residual_maps::cell_record* record = maps_ ? &maps_->cells[cell - 1] : nullptr;
        if (record && record->state == 2 && !comparing_ && mesh_holds(*record, cell)) {
            // The maps need the cell's nodes alone, which the mesh gives without loading it.
            residuals_from_map(*record, [&](int i) { return cursor_.mesh.NODIX(cell, i); });
        } else {
            integrate_or_map(record, cell);
        }
        factors_.take_cell(cell);
        factors_.solve();
        double sum = 0;
        for (int k = 1; k <= run_.field_count; ++k) {
            const double relative =
                run_.variables[k].errweight * factors_.errors[k] / run_.state.variable_range[k];
            sum += relative * relative;
        }
        return 0.5 * sum / judged_;
    }

    [[nodiscard]] double volume() const { return volume_; }

    /// After the last cell: whether the maps, where they were checked, gave the integrated
    /// residuals; otherwise they are dropped for the rest of the run.
    void settle_maps() {
        if (!comparing_ || !compared_any_) return;
        maps_->compared = true;
        if (largest_gap_ <= map_agreement * largest_term_) return;
        maps_->cells.clear();
        maps_->stored = 0;
        maps_->trusted = false;
    }

private:
    /// Loads the cell, and takes its residuals from its maps, checks them, or integrates them.
    void integrate_or_map(cell_residual_maps::cell_record* record, int cell) {
        cursor_.mesh.load_cell(cursor_.cell, cell);
        const auto node = [this](int i) { return cursor_.cell.nodes[i]; };
        if (record && holds(*record) && record->state == 2) {
            if (comparing_) {
                integrate_residuals();
                compare_with_map(*record, node);
            } else {
                residuals_from_map(*record, node);
            }
        } else {
            integrate_residuals();
            if (record) remember(*record);
        }
    }

    void integrate_residuals() {
        treeval::deferred_volume_weights(cursor_.ev, cursor_.cell, bubbles_);
        volume_ = cursor_.cell.measure;
        for (int k = 1; k <= run_.field_count; ++k) factors_.residuals[k] = residual(k);
    }

    double residual(int k) {
        if (run_.variables[k].mover_coordinate != 0) return 0;
        const eqnrec& equation = run_.formulas->equations[k];
        if (run_.dimension == 1 && !run_.settings.galerkin1) {
            double sum = 0, squares = 0;
            treeval::square_integrate(cursor_.ev, sum, squares, here(equation.equation_1d));
            return sum * sum + run_.settings.err2 * squares;
        }
        // Cubic lines hold the bubbles, whose residuals therefore vanish; a constant weight serves.
        if (cursor_.mesh.basis == basis_id::lin4 && !is_undamped(k))
            return line_imbalance(equation);
        // Quadratic lines hold the sum of the two, which leaves them blind to a residual that is
        // symmetric about the middle of the cell. A transient system may be a wave, damped or not.
        if (cursor_.mesh.basis == basis_id::lin3 && (!run_.time_dependent || run_.field_count == 1))
            return std::max(bubble_residual(k), line_bubble_mean * line_imbalance(equation));
        return bubble_residual(k);
    }

    /// Whether only other variables drive this one, as in a wave. The ripples that initial values
    /// and regridding leave there never die out, and a constant weight would chase them without
    /// end.
    [[nodiscard]] bool is_undamped(int k) const {
        const eqnrec& equation = run_.formulas->equations[k];
        return run_.time_dependent && run_.field_count > 1 &&
               trees::is_zero(trees::entry(equation.volume_jacobian, cursor_.region(), k));
    }

    double line_imbalance(const eqnrec& equation) {
        return std::abs(treeval::vol_integrate(cursor_.ev, here(equation.equation_1d)));
    }

    /// The residuals against the bubbles, left in `total_`.
    void bubble_vector(int k) {
        const eqnrec& equation = run_.formulas->equations[k];
        treeval::vol_galerkin(cursor_.ev, total_, here(equation.galerkin));
        add_terms(equation.source, -source_factor_);
        if (is_evolving(k)) add_terms(equation.time_galerkin, 1);
    }

    double bubble_residual(int k) {
        bubble_vector(k);
        return root_mean_square(total_.data(), total_.size());
    }

    static double root_mean_square(const double* values, int count) {
        double squares = 0;
        for (int i = 0; i < count; ++i) squares += values[i] * values[i];
        return std::sqrt(squares / count);
    }

    [[nodiscard]] bool is_evolving(int k) const {
        return run_.time_dependent && run_.variables[k].time_dependent_equation;
    }

    void add_terms(const treevector& by_region, double factor) {
        const tree* terms = here(by_region);
        // The integral of zero, which is the source of an equation without one, adds nothing.
        if (terms && terms->is(opcode::integral) && trees::is_zero(terms->child(1))) return;
        treeval::vol_galerkin(cursor_.ev, terms_, terms);
        for (int i = 1; i <= total_.size(); ++i) total_[i] += factor * terms_[i];
    }

    [[nodiscard]] const tree* here(const treevector& by_region) const {
        return trees::entry(by_region, cursor_.region());
    }

    // Residuals from the maps of cell_residual_maps.

    void prepare_maps(const discrete_system& system) {
        const std::uint64_t space = system.space_matrix.revision();
        const std::uint64_t time = system.time_matrix.revision();
        if (maps_->follows_operators &&
            (space != maps_->space_revision || time != maps_->time_revision)) {
            maps_->cells.clear();
            maps_->stored = 0;
        }
        maps_->space_revision = space;
        maps_->time_revision = time;
        maps_->cells.resize(std::max<std::size_t>(maps_->cells.size(), cursor_.mesh.cell_count()));
    }

    [[nodiscard]] int weight_count() const { return basis_of(bubbles_).nodes; }
    [[nodiscard]] std::size_t position_numbers() const {
        return 3 * std::size_t(cursor_.cell.node_count);
    }
    /// The numbers before c, A and B: the positions and the measure.
    [[nodiscard]] std::size_t head_numbers() const { return position_numbers() + 1; }
    [[nodiscard]] std::size_t map_numbers() const {
        const std::size_t rows = std::size_t(run_.field_count) * weight_count();
        const std::size_t columns = std::size_t(run_.field_count) * cursor_.cell.node_count;
        return head_numbers() + rows * (1 + 2 * columns);
    }

    /// Whether the record was made from the mesh's cell as it stands, as `holds` would find once
    /// the cell is loaded.
    [[nodiscard]] bool mesh_holds(const cell_residual_maps::cell_record& record, int c) const {
        const compmesh& mesh = cursor_.mesh;
        const int nodes = cursor_.cell.node_count;
        if (record.basis != mesh.basis || record.region != mesh.CELLREG[c] ||
            record.numbers.size() < position_numbers())
            return false;
        const double* held = record.numbers.data();
        for (int i = 1; i <= nodes; ++i, held += 3)
            if (std::memcmp(held, &mesh.POS[mesh.NODIX(c, i)], 3 * sizeof(double)) != 0)
                return false;
        return true;
    }

    /// Whether the record was made from this very cell.
    [[nodiscard]] bool holds(const cell_residual_maps::cell_record& record) const {
        const elements& cell = cursor_.cell;
        return record.state > 0 && record.basis == cell.basis && record.region == cell.region &&
               record.numbers.size() >= position_numbers() &&
               std::memcmp(record.numbers.data(), &cell.positions[1],
                           position_numbers() * sizeof(double)) == 0;
    }

    /// Sizes a vector that keeps its size from cell to cell.
    static void sized(dvector& vector, int size) {
        if (vector.size() != size) vector.resize(size);
    }

    /// The cell's nodal values u and rates v, each variable by its nodes in turn; `node(i)` is
    /// the cell's node i.
    template <class Node>
    void gather_unknowns(const Node& node) {
        const int nodes = cursor_.cell.node_count;
        const dvector2& rates = run_.state.time_history.udot;
        sized(values_, run_.field_count * nodes);
        sized(rates_, run_.field_count * nodes);
        double* u = values_.data();
        double* v = rates_.data();
        for (int j = 1; j <= run_.field_count; ++j) {
            const dvector& values = solution_[j];
            const dvector* rate = rates.has(j) && !rates[j].empty() ? &rates[j] : nullptr;
            for (int i = 1; i <= nodes; ++i, ++u, ++v) {
                const int n = node(i);
                *u = values[n];
                *v = rate ? (*rate)[n] : 0;
            }
        }
    }

    /// r = A u + B v + c for every variable's weight functions, into `mapped_`; when asked, with
    /// the sum of the terms' sizes by row into `sizes_`, which only a check of the maps reads.
    template <class Node>
    void apply_map(const cell_residual_maps::cell_record& record, bool with_sizes,
                   const Node& node) {
        gather_unknowns(node);
        const int rows = run_.field_count * weight_count(), columns = values_.size();
        const double* c = record.numbers.data() + head_numbers();
        const double* a = c + rows;
        const double* b = a + std::size_t(rows) * columns;
        sized(mapped_, rows);
        if (with_sizes) sized(sizes_, rows);
        const double* u = values_.data();
        const double* v = rates_.data();
        for (int r = 0; r < rows; ++r, a += columns, b += columns) {
            double sum = c[r];
            for (int i = 0; i < columns; ++i) sum += a[i] * u[i] + b[i] * v[i];
            mapped_[r + 1] = sum;
            if (!with_sizes) continue;
            double size = std::abs(c[r]);
            for (int i = 0; i < columns; ++i)
                size += std::abs(a[i] * u[i]) + std::abs(b[i] * v[i]);
            sizes_[r + 1] = size;
        }
    }

    template <class Node>
    void residuals_from_map(const cell_residual_maps::cell_record& record, const Node& node) {
        apply_map(record, false, node);
        volume_ = record.numbers[position_numbers()];
        const int n = weight_count();
        for (int k = 1; k <= run_.field_count; ++k)
            factors_.residuals[k] = run_.variables[k].mover_coordinate != 0
                                        ? 0
                                        : root_mean_square(&mapped_[(k - 1) * n + 1], n);
    }

    /// Compares the map with the residuals just integrated, which `total_` does not keep for
    /// every variable: each is integrated again.
    template <class Node>
    void compare_with_map(const cell_residual_maps::cell_record& record, const Node& node) {
        apply_map(record, true, node);
        const int n = weight_count();
        compared_any_ = true;
        for (int k = 1; k <= run_.field_count; ++k) {
            bubble_vector(k);
            for (int b = 1; b <= n; ++b) {
                const int row = (k - 1) * n + b;
                largest_gap_ = std::max(largest_gap_, std::abs(mapped_[row] - total_[b]));
                largest_term_ = std::max(largest_term_, sizes_[row]);
            }
        }
    }

    /// Counts a sighting of the cell, and makes its maps at the second one in a row. Wants the
    /// cell's points placed, as `integrate_residuals` leaves them.
    void remember(cell_residual_maps::cell_record& record) {
        const elements& cell = cursor_.cell;
        if (!holds(record)) {
            if (record.numbers.size() < position_numbers()) {
                maps_->stored += position_numbers() - record.numbers.size();
                record.numbers.resize(position_numbers());
            }
            std::memcpy(record.numbers.data(), &cell.positions[1],
                        position_numbers() * sizeof(double));
            record.state = 1;
            record.basis = cell.basis;
            record.region = cell.region;
            return;
        }
        const std::size_t count = map_numbers();
        if (count > record.numbers.size()) {
            if ((maps_->stored + count - record.numbers.size()) * sizeof(double) > map_byte_limit)
                return;
            maps_->stored += count - record.numbers.size();
        }
        record.numbers.resize(count);
        make_map(record);
        record.state = 2;
    }

    void make_map(cell_residual_maps::cell_record& record) {
        const int n = weight_count(), nodes = cursor_.cell.node_count;
        const int rows = run_.field_count * n, columns = run_.field_count * nodes;
        double* c = record.numbers.data() + head_numbers();
        double* a = c + rows;
        double* b = a + std::size_t(rows) * columns;
        record.numbers[position_numbers()] = volume_;
        std::fill(a, a + 2 * std::size_t(rows) * columns, 0.0);
        gather_unknowns([this](int i) { return cursor_.cell.nodes[i]; });
        for (int k = 1; k <= run_.field_count; ++k) {
            const eqnrec& equation = run_.formulas->equations[k];
            bubble_vector(k);
            const auto put = [&](double* map, const treevector2& table, int j) {
                treeval::vol_jacobian(cursor_.ev, block_, trees::entry(table, cursor_.region(), j));
                for (int w = 1; w <= n; ++w)
                    for (int i = 1; i <= nodes; ++i)
                        map[std::size_t((k - 1) * n + w - 1) * columns + (j - 1) * nodes + i - 1] =
                            block_(w, i);
            };
            for (int j = 1; j <= run_.field_count; ++j) {
                put(a, equation.volume_jacobian, j);
                if (is_evolving(k)) put(b, equation.time_jacobian, j);
            }
            for (int w = 1; w <= n; ++w) c[(k - 1) * n + w - 1] = total_[w];
        }
        // c is what the linear terms leave of the integrated residuals.
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < columns; ++i)
                c[r] -= a[std::size_t(r) * columns + i] * values_[i + 1] +
                        b[std::size_t(r) * columns + i] * rates_[i + 1];
    }

    pdedat& run_;
    const dvector2& solution_;
    mesh_cursor cursor_;
    scoped_value<quadrature> usual_rule_;
    factor_solver factors_;
    double source_factor_;
    basis_id bubbles_;
    int judged_;
    dvector total_, terms_;
    double volume_ = 0;

    cell_residual_maps* maps_;
    bool comparing_;  ///< this measure checks the maps against integration
    bool compared_any_ = false;
    double largest_gap_ = 0, largest_term_ = 0;
    dvector values_, rates_, mapped_, sizes_;
    dmatrix block_;
    /// The trees, the solution and the rates stay as they are over the cells.
    treeval::galerkin_memory memory_;
};

double unscaled_residual(const discrete_system& system, int row) {
    return system.residual[row] / system.row_scale[row];
}

/// The mean over the nodes of the squared relative changes that the residual asks of the nodal
/// variables there, summed over the variables.
double nodal_changes(const pdedat& run) {
    const compmesh& mesh = *run.mesh;
    const discrete_system& system = *run.system;
    const dvector& range = run.state.variable_range;
    double sum = 0;
    factor_solver factors{run};
    for (int node = 1; run.field_count > 0 && node <= mesh.node_count(); ++node) {
        dialog::pump_at(node);
        if (!mesh.node_active(node)) continue;
        factors.nodal_drdu(mesh, node);
        for (int k = 1; k <= run.field_count; ++k)
            factors.residuals[k] = unscaled_residual(system, system.equation_map[k][node]);
        factors.solve();
        for (int k = 1; k <= run.field_count; ++k) sum += std::pow(factors.errors[k] / range[k], 2);
    }
    return sum / mesh.node_count();
}

/// Adds the squared relative changes of the global variables, each from the size of its row.
void add_global_changes(const pdedat& run, double& sum) {
    const discrete_system& system = *run.system;
    for (int g = 1; g <= run.global_count; ++g) {
        const double row_norm = system.constraint_row_norm[g] * std::sqrt(system.equation_count);
        const double change = unscaled_residual(system, system.nodal_equations + g) /
                              (row_norm > 0 ? row_norm : 1);
        sum += std::pow(change / run.state.variable_range[run.field_count + g], 2);
    }
}

/// Adds the constraints, each counted with the uniform shift of the nodal values that would
/// satisfy it.
void add_constraint_shifts(const pdedat& run, double& sum) {
    const discrete_system& system = *run.system;
    const dvector& range = run.state.variable_range;
    const double widest_range = *std::max_element(range.begin(), range.begin() + run.field_count);
    for (int i = run.global_count + 1; i <= run.global_count + run.constraint_count; ++i) {
        const double row_sum = system.constraint_row_norm[i] * system.nodal_equations;
        if (row_sum > 0)
            sum += std::pow(
                unscaled_residual(system, system.nodal_equations + i) / row_sum / widest_range, 2);
    }
}

/// The rate that weighs the time blocks of the error factors: the inverse of the run's time range.
/// A residual that the mesh leaves in a cell builds up an error over the run, however the run is
/// cut into steps, on a mesh that moves as on one that stands; the step's own weight w0 would give
/// the change of one step instead, a measure that shrinks with the step. A steady run has no time
/// blocks. A run without a range of time keeps the step's weight.
double time_rate(const pdedat& run) {
    const double range = run.settings.endtime - run.settings.starttime;
    return run.time_dependent && range > 0 ? 1 / range : run.time.weight[0];
}

}  // namespace

void measures::get_range(pdedat& run, const dvector2& solution) {
    for (int k = 1; k <= run.variable_count; ++k) find_range(run, k, solution[k]);
    judge_noise_on_coupled_scale(run);
}

double measures::sum_of_squares(const dmatrix& block) {
    double sum = 0;
    for (const double entry : block.entries()) sum += entry * entry;
    return sum;
}

void measures::set_error_factor(pdedat& run, int cell, int equation, int variable,
                                double space_squares, double time_squares) {
    const double rate = time_rate(run);
    run.system->error_factors(cell, (equation - 1) * run.field_count + variable) =
        run.variables[equation].mover_coordinate != 0
            ? equation == variable
            : std::sqrt(space_squares + rate * rate * time_squares);
}

void measures::measure_equation(pdedat& run, mesh_cursor& cursor, int equation, dmatrix& block) {
    const eqnrec& record = run.formulas->equations[equation];
    cursor.ev.upwinding = false;
    for (int j = 1; j <= run.field_count; ++j) {
        const auto squares = [&](const treevector2& table) {
            treeval::vol_jacobian(cursor.ev, block, trees::entry(table, cursor.region(), j));
            return sum_of_squares(block);
        };
        const double space = squares(record.volume_jacobian);
        const double time = run.time_dependent ? squares(record.time_jacobian) : 0;
        set_error_factor(run, cursor.cell.cell, equation, j, space, time);
    }
}

double measures::measure_zgalerkin(pdedat& run, const dvector2& solution, double factor,
                                   bool accumulate) {
    const trace_scope trace{"measures::measure_zgalerkin"};
    compmesh& mesh = *run.mesh;
    get_range(run, solution);
    fitting::validate_fits(run, run.operators.solution, solution, run.time.current_time);
    if (run.field_count == 0) {
        mesh.MEASURE.fill(0);
        return 0;
    }

    const pad_line countdown{run.pad(), "Measuring Error", mesh.cell_count()};
    dvector squared_errors(mesh.cell_count()), volumes(mesh.cell_count());
    double total_volume = 0;
    cell_estimator estimator{run, solution, factor};
    for_active_cells(run, &countdown, [&](int c) {
        squared_errors[c] = estimator.squared_error(c);
        total_volume += volumes[c] = estimator.volume();
    });
    estimator.settle_maps();

    // Cells smaller than the average count for less, which ends refinement at a singularity.
    const double average_volume = total_volume / mesh.cell_count();
    weighting mean{std::ldexp(1.0, run.settings.enorm)};
    dvector& weights = run.errors.cell_weights;
    weights.assign(mesh.cell_count(), 0);
    for (int c = 1; c <= mesh.cell_count(); ++c) {
        if (!mesh.cell_active(c)) continue;
        const double weight = weights[c] = std::clamp(volumes[c] / average_volume, 0.0, 1.0);
        const double earlier = accumulate ? mesh.MEASURE[c] * mesh.MEASURE[c] : 0;
        mesh.MEASURE[c] = std::sqrt(weight * squared_errors[c] + earlier);
        mean.sumweight(mesh.MEASURE[c]);
    }
    return mean.average();
}

double measures::max_measure(const compmesh& mesh) {
    double largest = 0;
    for (int c = 1; c <= mesh.cell_count(); ++c)
        if (mesh.cell_active(c)) largest = std::max(largest, mesh.MEASURE[c]);
    return largest;
}

double measures::res_norm(pdedat& run) {
    const trace_scope trace{"measures::res_norm"};
    double sum = nodal_changes(run);
    add_global_changes(run, sum);
    add_constraint_shifts(run, sum);
    return std::sqrt(sum / run.variable_count);
}

void measures::measure_solution(pdedat& run) {
    const std::uint32_t start = timeutil::cpu_msec();
    error_state& errors = run.errors;
    errors.space_error = errors.rms_error = measure_zgalerkin(run, run.state.solution, 1, false);
    // A steady grid is judged by the solution's own largest error, a time step by the raised one.
    if (!run.time_dependent) errors.max_error = max_measure(*run.mesh);
    errors.front_error = map_fronts(run);
    errors.resolve_error = resolve(run, run.time.current_time);
    if (run.time_dependent) errors.max_error = max_measure(*run.mesh);
    if (run.uses_error) errors.cell_errors = run.mesh->MEASURE;
    if (run.debug.measure) debug_print("MEASURE TIME=%u MS\n", timeutil::cpu_msec(start));
}
