// Compiling the field equations into weak forms and their Jacobians.
#include <algorithm>
#include <array>
#include <optional>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/analysis.h"
#include "expr/metrics.h"
#include "expr/treebuild.h"
#include "expr/treeclas.h"
#include "expr/treedif.h"
#include "expr/treeedit.h"
#include "expr/treemods.h"
#include "expr/treeprint.h"
#include "expr/weakform.h"
#include "graphics/displaypad.h"

using namespace treebuild;

namespace formulas {
namespace {

tree_ptr volume_terms(const treemods::weak_form& form) {
    return minus(tagged(opcode::integral, 0, trees::copy(form.volume)),
                 treemods::combine_xyz(form, opcode::integral));
}

/// Turns `vardot` leaves back into variables tagged with the time direction.
void restore_time_tags(tree* node) {
    if (!node) return;
    for (int k = 1; k <= node->arity; ++k) restore_time_tags(node->child(k).get());
    if (!node->is(opcode::vardot)) return;
    trees::modify(*node, opcode::varble);
    treedif::tag_deriv(*node, tag_t);
}

/// Compiles one equation for the analysis's current compartment.
class equation_compiler {
public:
    equation_compiler(analysis& work, int equation)
        : work_{work},
          run_{work.run},
          e_{equation},
          c_{work.context.compartment},
          record_{work.formulas.equations[equation]},
          passed_on_{work.run.variable_count} {}

    void compile() {
        tree_ptr whole = weighted_equation();
        if (run_.dimension == 1) build_pointwise(*whole);
        tree_ptr with_variables = separate_source(std::move(whole));

        with_variables =
            work_.simplified(treemods::expand_vecops(work_.context, std::move(with_variables)));
        auto [time_part, spatial_part] =
            treemods::segregate_time(work_.context, std::move(with_variables));
        if (time_part && needs_lagrangian_correction())
            apparent_convection_ = lagrangianize(work_, e_, *time_part);
        if (time_part || run_.time_dependent) build_timedep(std::move(time_part));

        spatial_part = work_.simplified(or_zero(std::move(spatial_part)));
        record_.spatial_part[c_] = trees::copy(spatial_part);
        field_equation(std::move(spatial_part));
    }

private:
    bool needs_lagrangian_correction() const {
        return run_.settings.moving && !run_.settings.lagrangian &&
               run_.variables[e_].mover_coordinate == 0;
    }

    void list(tree_ref root, const char* label, int variable = 0, int level = 1) const {
        dbeqn(work_, e_, variable, root, label, level);
    }

    /// The equation times the volume factor, with the compartment's definitions put in.
    tree_ptr weighted_equation() const {
        tree_ptr whole = or_zero(trees::copy(record_.equation));
        if (!run_.metric->is_cartesian())
            whole = times(std::move(whole), trees::copy(run_.metric->volume_factor()));
        whole = work_.simplified(treemods::copy_params(work_.context, std::move(whole)));
        treeclas::classify_value(work_.context, whole.get());
        work_.note_operators(run_.operators.solution, whole);
        if (work_.feeds_back(whole)) work_.set_nonlin(whole);
        return whole;
    }

    void build_pointwise(const tree& whole) {
        tree_ptr equation = work_.prepared(whole);
        for (int v = 1; v <= run_.variable_count; ++v)
            record_.jacobian_1d[c_].push(work_.shared(work_.derivative(equation, v)));
        record_.equation_1d[c_] = work_.shared(std::move(equation));
    }

    /// Compiles the terms without variables and returns the others. In an eigenvalue problem the
    /// terms with the eigenvalue count as source: applied to a vector they give the mass matrix.
    tree_ptr separate_source(tree_ptr whole) {
        tree_ptr eigen_terms;
        if (run_.is_eigen_run()) {
            treemods::split_tree parts = treemods::segregate_lambda(std::move(whole));
            eigen_terms = std::move(parts.chosen);
            whole = work_.simplified(std::move(parts.rest));
            trees::erase_lambda(eigen_terms.get());
        }
        auto [with_variables, known] = treemods::segregate_rhs(work_.context, std::move(whole));
        if (!with_variables)
            parse_error_at(record_.equation, "Equation is Empty in " + work_.geometry.regionid(c_));

        tree_ptr source = work_.prepared(negated(plus(std::move(known), std::move(eigen_terms))));
        record_.source_complexity[c_] = trees::count(source);
        record_.source[c_] =
            work_.shared_weak_form(trees::insert(std::move(source), opcode::integral));
        list(record_.source[c_], "SOURCE");
        return work_.simplified(std::move(with_variables));
    }

    // The time part.

    /// Carries out the time derivatives, but not the space derivatives around them.
    tree_ptr with_rates(tree_ptr node) const {
        if (!node) return nullptr;
        if (node->is(opcode::deriv) && std::ranges::count(node->tags, tag_t) > 0)
            return work_.prepared(node);
        for (int k = 1; k <= node->arity; ++k)
            node->child(k) = with_rates(std::move(node->child(k)));
        return node;
    }

    /// Second space derivatives of a rate, as in del2(dt(u)), are integrated by parts like any
    /// others: taken cell by cell they would not couple the cells.
    tree_ptr time_weak_form(tree_ptr time_part) const {
        const auto is_curved_rate = [](const tree& node) {
            return node.is(opcode::vardot) && node.tags[1] != 0;
        };
        if (!trees::find_if(work_.prepared(time_part), is_curved_rate))
            return tagged(opcode::integral, 0, std::move(time_part));
        run_.variables[e_].point_equation = false;
        treemods::weak_form form;
        treemods::galerkinize(work_.context, with_rates(std::move(time_part)), form, false);
        tree_ptr terms = volume_terms(form);
        restore_time_tags(terms.get());
        return terms;
    }

    void build_timedep(tree_ptr time_part) {
        tree_ptr galerkin = work_.carried_out(time_weak_form(std::move(time_part)));
        list(galerkin, "TIME GALERKIN");
        record_.time_jacobian[c_].resize(run_.variable_count);
        for (int v = 1; v <= run_.field_count; ++v) build_time_jacobian(*galerkin, v);

        trees::erase_dot(galerkin.get());
        for (int v = run_.field_count + 1; v <= run_.variable_count; ++v)
            pass_on(work_.derivative(galerkin, v), v);
        record_.time_galerkin[c_] = work_.shared_weak_form(std::move(galerkin));
        list(record_.time_galerkin[c_], "CSE TIME GALERKIN", 0, 2);
    }

    /// The derivative by the variable's time derivative. That by its value, as in c(u) dt(u),
    /// belongs to the spatial Jacobian.
    void build_time_jacobian(const tree& galerkin, int v) {
        tree_ptr jacobian = work_.derivative(galerkin, v);
        tree_ptr by_value = trees::copy(jacobian);
        if (trees::erase_betadot(by_value.get())) pass_on(work_.simplified(std::move(by_value)), v);
        if (!trees::erase_dot(jacobian.get())) trees::replace(*jacobian, 0);

        jacobian =
            corrected(std::move(jacobian), trees::entry(record_.lagrange_time_jacobian, c_, v));
        list(jacobian, "TIME JACOBIAN", v);
        work_.check_linearity(*jacobian);
        record_.time_jacobian[c_][v] = work_.shared_weak_form(std::move(jacobian));
        list(record_.time_jacobian[c_][v], "CSE TIME JACOBIAN", v, 2);
    }

    void pass_on(tree_ptr terms, int v) {
        if (trees::is_zero(terms)) return;
        if (work_.listing_level >= 1)
            trees::print_tree(terms, debug_stream(),
                              strformat("PASS ON TO SPATIAL JACOBIAN[%d][%d]", e_, v));
        passed_on_[v] = std::move(terms);
    }

    tree_ptr corrected(tree_ptr root, const tree* lagrange_terms) const {
        return work_.simplified(minus(std::move(root), trees::copy(lagrange_terms)));
    }

    // The spatial part.

    void field_equation(tree_ptr spatial_part) {
        if (run_.settings.moving) work_.set_nonlin(record_.equation);
        const std::array<tree_ptr, 3> parts = split_by_order(std::move(spatial_part));
        if (parts[1]) run_.settings.symmetric_flag = false;
        if (parts[1] || parts[2]) run_.variables[e_].point_equation = false;

        treemods::weak_form form;
        for (const tree_ptr& part : parts)
            treemods::galerkinize(work_.context, trees::copy(part), form, run_.settings.firstparts);
        tree_ptr volume = evaluable(volume_terms(form));
        if (upwinds(parts))
            volume = work_.simplified(plus(std::move(volume), upwind_balance(parts)));
        list(volume, "GALERKIN INTEGRAL");
        tree_ptr surface = evaluable(treemods::combine_xyz(form, opcode::bintegral));
        list(surface, "SURFACE GALERKIN");

        build_jacobians(*volume, *surface);
        volume = corrected(std::move(volume), trees::entry(record_.lagrange_galerkin, c_));
        record_.galerkin_complexity[c_] = trees::count(volume);
        record_.galerkin[c_] = work_.shared_weak_form(std::move(volume));
        list(record_.galerkin[c_], "CSE GALERKIN INTEGRAL", 0, 2);
        record_.surface_galerkin_complexity[c_] = trees::count(surface);
        record_.surface_galerkin[c_] = work_.shared_weak_form(std::move(surface));
        list(record_.surface_galerkin[c_], "CSE SURFACE GALERKIN", 0, 2);

        if (upwinded()) build_upwind(work_, e_, parts, apparent_convection_.get());
    }

    /// Whether the equation's convection leans its weights. The equations of a mover are solved
    /// for the places of the nodes, and have no flow to lean into.
    [[nodiscard]] bool upwinded() const {
        return run_.settings.upwind && run_.variables[e_].mover_coordinate == 0;
    }

    /// Whether the upwinded weights meet terms that are integrated by parts.
    [[nodiscard]] bool upwinds(const std::array<tree_ptr, 3>& parts) const {
        return upwinded() && parts[1] && (parts[2] || run_.settings.firstparts);
    }

    /// Upwinding shifts the weight functions of the terms without a weight derivative: the
    /// fluxes of the terms integrated by parts (the diffusion, and with FIRSTPARTS the
    /// convection) are weighed by their gradients. For the equation to hold still for its exact
    /// solution, the shift must weigh the divergence of those fluxes too, taken whole inside the
    /// cell. Without it, the part that is missing acts as a diffusion or convection of its own,
    /// invisible to the error estimate; only a constant diffusion on straight cells of degree 1
    /// has no divergence there. What integration by parts leaves in the volume, as -u' dk/dx from
    /// k u'', already carries the shifted weights, so the divergence is those terms less that rest.
    tree_ptr upwind_balance(const std::array<tree_ptr, 3>& parts) const {
        treemods::weak_form by_parts;
        tree_ptr integrated;
        for (const int order : {1, 2}) {
            if (!parts[order] || (order == 1 && !run_.settings.firstparts)) continue;
            treemods::galerkinize(work_.context, trees::copy(parts[order]), by_parts,
                                  run_.settings.firstparts);
            integrated = plus(std::move(integrated), trees::copy(parts[order]));
        }
        tree_ptr divergence = minus(std::move(integrated), std::move(by_parts.volume));
        tree_ptr term = tagged(opcode::integral, 0, work_.prepared(divergence));
        term->tags[1] = tag_upwind_shift;
        return evaluable(std::move(term));
    }

    std::array<tree_ptr, 3> split_by_order(tree_ptr spatial_part) const {
        spatial_part = treemods::pullup(work_.context, std::move(spatial_part));
        if (spatial_part->orderclass == order_class::order3)
            parse_error_at(record_.equation, "Morvane cannot model third order equations");
        if (spatial_part->orderclass == order_class::no_orderclass)
            parse_error_at(record_.equation, "Equation analysis failed");
        auto parts = treemods::segregate_order(work_.context, std::move(spatial_part));
        for (tree_ptr& part : parts) {
            part = work_.simplified(std::move(part));
            if (trees::is_zero(part)) part.reset();
        }
        return parts;
    }

    tree_ptr evaluable(tree_ptr weak_terms) const {
        weak_terms = work_.carried_out(std::move(weak_terms));
        trees::erase_dot(weak_terms.get());
        return weak_terms;
    }

    void build_jacobians(const tree& volume, const tree& surface) {
        const pad_line progress{run_.pad(), "Jacobian"};
        for (int v = 1; v <= run_.variable_count; ++v) {
            progress.force_num(v);
            tree_ptr jacobian = work_.derivative(volume, v);
            list(jacobian, "RAW VOLUME JACOBIAN", v, 2);
            jacobian = work_.simplified(plus(std::move(jacobian), std::move(passed_on_[v])));
            list(jacobian, "VOLUME JACOBIAN", v);
            jacobian =
                corrected(std::move(jacobian), trees::entry(record_.lagrange_jacobian, c_, v));
            store_jacobian(std::move(jacobian), record_.volume_jacobian,
                           record_.volume_jacobian_complexity);
            list(record_.volume_jacobian[c_][v], "CSE VOLUME JACOBIAN", v, 2);

            store_jacobian(work_.derivative(surface, v), record_.surface_jacobian,
                           record_.surface_jacobian_complexity);
            list(record_.surface_jacobian[c_][v], "SURFACE JACOBIAN", v);
        }
    }

    /// Appends the term of the next variable.
    void store_jacobian(tree_ptr jacobian, treevector2& table, lvector2& complexity) const {
        work_.check_linearity(*jacobian);
        complexity[c_].push(trees::count(jacobian));
        table[c_].push(work_.shared_weak_form(std::move(jacobian)));
    }

    analysis& work_;
    pdedat& run_;
    const int e_;
    const int c_;
    eqnrec& record_;
    treevector passed_on_;  ///< by variable: what the time part adds to the spatial Jacobian
    tree_ptr apparent_convection_;  ///< what the motion of the nodes adds; none on a fixed mesh
};

/// Empties a record of all that was compiled and gives it a slot for every compartment.
void reset_slots(const analysis& work, eqnrec& record) {
    tree_ptr equation = std::move(record.equation);
    record = {};
    record.equation = std::move(equation);
    const auto size = [&](auto&... lists) { (lists.resize(work.compartments), ...); };
    size(record.spatial_part, record.equation_1d, record.source, record.galerkin,
         record.surface_galerkin, record.time_galerkin, record.volume_jacobian,
         record.surface_jacobian, record.jacobian_1d, record.time_jacobian,
         record.source_complexity, record.galerkin_complexity, record.surface_galerkin_complexity,
         record.volume_jacobian_complexity, record.surface_jacobian_complexity);
    if (work.run.settings.moving)
        size(record.lagrange_galerkin, record.lagrange_jacobian, record.lagrange_time_jacobian);
    size(record.upwind_terms, record.upwind_diffusion, record.upwind_velocity,
         record.upwind_jacobian);
}

void build_equation(analysis& work, int e) {
    pdedat& run = work.run;
    eqnrec& record = work.formulas.equations[e];
    reset_slots(work, record);
    run.variables[e].point_equation = run.settings.pointeqs;
    run.variables[e].upwind = false;
    params::trace_params(work.formulas.parameters, record.equation, record.parameters_used);
    work.note_parameters(record.equation);

    std::optional<pad_line> layer_line;
    if (run.dimension == 3) layer_line.emplace(run.pad(), "Layer");
    const pad_line region_line{run.pad(), "Region"};
    for (int c = 1; c <= work.compartments; ++c) {
        if (!work.has_equations(c)) continue;
        const compartment_place place = work.formulas.parameters.places[c];
        if (layer_line) layer_line->force_num(place.layer);
        region_line.force_num(place.layer ? place.region : c);
        work.enter(c);
        equation_compiler{work, e}.compile();
    }
}

}  // namespace

void build_equations(analysis& work) {
    const trace_scope trace{"formulas::build_equations"};
    list_heading(work, "EQUATIONS");
    const pad_line progress{work.run.pad(), "Equation"};
    for (int e = 1; e <= work.formulas.equations.size(); ++e) {
        list_equation_heading(work, e);
        progress.force_num(e);
        build_equation(work, e);
    }
}

}  // namespace formulas
