// Which parts of a time-dependent system can be kept from one step to the next.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "expr/formularec.h"
#include "expr/tablerec.h"
#include "expr/treecontext.h"
#include "expr/treemods.h"
#include "solve/discrete_system.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"
#include "solve/timsolve.h"

namespace {

/// Tells whether compiled trees may change their value at a fixed point. In doubt, they may. With
/// an unknown given, its values count as fixed: the trees may change only through it.
class variation_test {
public:
    explicit variation_test(const formularec& formulas, opcode unknown = opcode::undef)
        : formulas_{formulas}, unknown_{unknown} {}

    bool operator()(const tree_ptr& root) const {
        return root && (varies(*root) || std::ranges::any_of(root->children, *this));
    }

    template <class Entry>
    bool operator()(const vector1<Entry>& list) const {
        return std::ranges::any_of(list, *this);
    }

private:
    [[nodiscard]] bool varies(const tree& node) const {
        using enum opcode;
        if (node.op == unknown_ && unknown_ != undef) return false;
        switch (node.op) {
        case tcoord: case deltat: case dotwate: case timeint: case error: case randomf:
        case varble: case vardot: case jump:
        case param: case stageparam: case function: case arrayref: return true;
        case tableval:
            return std::ranges::max(formulas_.parameters.tables[node.index]->sources) >=
                   table_source::time;
        default:
            if (!is_global_operator(node.op)) return false;
            const fitrec& fit = *formulas_.fits[node.index];
            return fit.level >= fit_level::solution || fit.time_level == fit_level::timed;
        }
    }

    const formularec& formulas_;
    opcode unknown_;
};

/// Tells whether compiled trees may change with the values of the variables that `known` does not
/// name, at a fixed point and time of a step. In doubt, they may.
class dependence_test {
public:
    dependence_test(const formularec& formulas, std::function<bool(int)> known)
        : formulas_{formulas}, known_{std::move(known)} {}

    bool operator()(const tree* root) const {
        if (!root) return false;
        if (depends(*root)) return true;
        if (root->is(opcode::subref) && root->shared && (*this)(root->shared)) return true;
        return std::ranges::any_of(root->children,
                                   [this](const tree_ptr& child) { return (*this)(child.get()); });
    }
    bool operator()(const tree_ptr& root) const { return (*this)(root.get()); }

    template <class Entry>
    bool operator()(const vector1<Entry>& list) const {
        return std::ranges::any_of(list, [this](const Entry& entry) { return (*this)(entry); });
    }

private:
    [[nodiscard]] bool depends(const tree& node) const {
        using enum opcode;
        switch (node.op) {
        case varble: case vardot: return node.level != 0 || !known_(node.index);
        case jump: case jump1: case eigvec: case param: case stageparam: case function:
        case arrayref: case error: case randomf: case evalop: case pointval: case pointvec:
            return true;
        case tableval:
            return std::ranges::max(formulas_.parameters.tables[node.index]->sources) >
                   table_source::time;
        default: return is_global_operator(node.op);
        }
    }

    const formularec& formulas_;
    std::function<bool(int)> known_;
};

/// Tells whether a compiled tree is zero wherever the values (or, with `rates`, the time
/// derivatives) of the variables that `unknown` names are zero, whatever the other values. It
/// looks only at sums, products, quotients and integrals of such leaves: in doubt, it is not.
class vanishing_test {
public:
    vanishing_test(std::function<bool(int)> unknown, bool rates)
        : unknown_{std::move(unknown)}, rates_{rates} {}

    bool operator()(const tree* node) const {
        using enum opcode;
        if (trees::is_zero(node)) return true;
        switch (node->op) {
        case varble:
            if (!unknown_(node->index)) return false;
            return rates_ ? has_time_tag(*node) : node->level == 0 && !has_time_tag(*node);
        case vardot: return rates_ && unknown_(node->index);
        case realval: return node->value == 0;
        case negateop: case passive: case integral: case subdef: return (*this)(node->child(1));
        case subref: return node->shared && (*this)(node->shared);
        case addop: case subop:
            return (*this)(node->child(1)) && (*this)(node->child(2));
        case mulop: return (*this)(node->child(1)) || (*this)(node->child(2));
        case divop: return (*this)(node->child(1));
        default: return false;
        }
    }

    template <class Entry>
    bool all(const vector1<Entry>& list) const {
        return std::ranges::all_of(list, [this](const Entry& entry) { return (*this)(entry.get()); });
    }

private:
    static bool has_time_tag(const tree& leaf) {
        return std::ranges::find(leaf.tags, tag_t) != leaf.tags.end();
    }

    std::function<bool(int)> unknown_;
    bool rates_;
};

/// The fields whose space terms are their volume Jacobians times the values of the fields, and
/// whose time terms their time Jacobians times the rates: with fixed Jacobians and fixed weights,
/// terms that vanish with the fields are linear in them, with no part of their own.
std::vector<bool> linear_fields(const pdedat& run, const std::function<bool(int)>& is_field,
                                const dependence_test& on_fields) {
    std::vector<bool> linear(run.field_count + 1, false);
    const vanishing_test without_values{is_field, false}, without_rates{is_field, true};
    for (int k = 1; k <= run.field_count; ++k) {
        const eqnrec& equation = run.formulas->equations[k];
        const bool fixed_weights =
            !run.variables[k].upwind ||
            (!on_fields(equation.upwind_velocity) && !on_fields(equation.upwind_diffusion));
        linear[k] = is_field(k) && !run.variables[k].point_equation && fixed_weights &&
                    without_values.all(equation.galerkin) &&
                    without_rates.all(equation.time_galerkin);
    }
    return linear;
}

/// Decides whether the steps solve the mesh first, and what each part needs.
void choose_mesh_first(const pdedat& run, mesh_first_steps& motion) {
    motion.forget_grid();
    motion.chosen = false;
    motion.residual_from_blocks.clear();
    motion.mesh_residual_from_blocks.clear();
    if (!run.settings.moving || run.global_count > 0 || run.constraint_count > 0) return;
    const formularec& formulas = *run.formulas;
    const auto moves = [&](int k) {
        return k <= run.field_count && run.variables[k].mover_coordinate != 0;
    };
    const auto is_field = [&](int k) { return k <= run.field_count && !moves(k); };
    const dependence_test on_fields{formulas, moves};
    const dependence_test on_values{formulas, [](int) { return false; }};
    const variation_test in_time{formulas};
    bool any_mover = false, mesh_linear = true, fields_linear = true, mesh_in_time = false;
    const auto columns = [&](const treevector2& by_compartment, auto chosen) {
        return std::ranges::any_of(by_compartment, [&](const treevector& by_variable) {
            for (int j = 1; j <= by_variable.size(); ++j)
                if (chosen(j) && on_fields(by_variable[j])) return true;
            return false;
        });
    };
    for (int k = 1; k <= run.field_count; ++k) {
        const eqnrec& equation = formulas.equations[k];
        if (moves(k)) {
            any_mover = true;
            // A mesh equation integrated where the nodes are now would change as they move.
            if (!run.variables[k].mover_equation || run.variables[k].point_equation) return;
            if (on_fields(equation.galerkin) || on_fields(equation.time_galerkin) ||
                on_fields(equation.surface_galerkin) || on_fields(equation.source))
                return;
            mesh_linear = mesh_linear && !on_values(equation.volume_jacobian) &&
                          !on_values(equation.time_jacobian) &&
                          !on_values(equation.surface_jacobian);
            mesh_in_time = mesh_in_time || in_time(equation.volume_jacobian) ||
                           in_time(equation.time_jacobian) || in_time(equation.surface_jacobian);
        } else {
            fields_linear = fields_linear && !columns(equation.volume_jacobian, is_field) &&
                            !columns(equation.time_jacobian, is_field) &&
                            !columns(equation.surface_jacobian, is_field);
        }
    }
    for (const bcrec& condition : formulas.boundary_conditions.records) {
        if (condition.variable < 1 || condition.variable > run.field_count) continue;
        if (moves(condition.variable)) {
            if (on_fields(condition.values) || on_fields(condition.galerkin) ||
                on_fields(condition.jacobian) || on_fields(condition.time_jacobian))
                return;
            mesh_linear = mesh_linear && !on_values(condition.jacobian) &&
                          !on_values(condition.time_jacobian);
            mesh_in_time = mesh_in_time || in_time(condition.jacobian) ||
                           in_time(condition.time_jacobian);
        } else {
            fields_linear = fields_linear && !columns(condition.jacobian, is_field) &&
                            !columns(condition.time_jacobian, is_field);
        }
    }
    motion.chosen = any_mover;
    motion.mesh_is_linear = mesh_linear;
    motion.fields_are_linear = fields_linear;
    if (fields_linear) motion.residual_from_blocks = linear_fields(run, is_field, on_fields);
    if (mesh_linear && !mesh_in_time) {
        const vanishing_test without_values{moves, false};
        motion.mesh_residual_from_blocks.assign(run.field_count + 1, false);
        for (int k = 1; k <= run.field_count; ++k) {
            const eqnrec& equation = formulas.equations[k];
            motion.mesh_residual_from_blocks[k] =
                moves(k) && !run.variables[k].upwind && without_values.all(equation.galerkin) &&
                std::ranges::all_of(equation.time_galerkin, trees::is_zero);
        }
    }
    motion.mesh_changes_in_time = mesh_in_time;
}

/// Whether the space terms change only through the solution, and the time terms only through its
/// time derivative. With fixed Jacobians they are then affine in those, with fixed offsets.
bool residual_is_affine(const pdedat& run) {
    const formularec& formulas = *run.formulas;
    const variation_test space_varies{formulas, opcode::varble};
    const variation_test time_varies{formulas, opcode::vardot};
    if (run.settings.moving || run.global_count > 0 || run.constraint_count > 0) return false;
    for (int k = 1; k <= run.field_count; ++k) {
        const eqnrec& equation = formulas.equations[k];
        if (run.variables[k].point_equation || space_varies(equation.galerkin) ||
            time_varies(equation.time_galerkin))
            return false;
    }
    // An explicit value is written into the solution, and the stepper watches those nodes.
    return std::ranges::none_of(formulas.boundary_conditions.records, [&](const bcrec& condition) {
        if (!condition.coupled && is_value_kind(condition.kind)) return false;
        return space_varies(condition.values) || space_varies(condition.galerkin);
    });
}

}  // namespace

void timsolve::find_time_variation(pdedat& run) {
    const formularec& formulas = *run.formulas;
    discrete_system& system = *run.system;
    const variation_test varies{formulas};
    bool jacobian = false, source = run.settings.moving;
    for (const eqnrec& equation : formulas.equations) {
        const bool weights = varies(equation.upwind_velocity) ||
                             (!equation.upwind_velocity.empty() && varies(equation.upwind_diffusion));
        jacobian |= weights || varies(equation.volume_jacobian) || varies(equation.time_jacobian);
        source |= weights || varies(equation.source);
    }
    for (const bcrec& condition : formulas.boundary_conditions.records)
        jacobian |= varies(condition.jacobian) || varies(condition.time_jacobian);

    const treecontext context{run};
    system.scalar_operators.clear();
    for (const constraintvector* list : {&formulas.global_equations, &formulas.constraints})
        for (const constraintrec& record : *list) {
            jacobian |= varies(record.jacobian) || varies(record.time_jacobian);
            treemods::find_fits(context, system.scalar_operators, record.residual);
            treemods::find_fits(context, system.scalar_operators, record.time_part);
        }
    fitting::fit_closure(run, system.scalar_operators);
    system.jacobian_varies = jacobian;
    system.source_varies = source;
    system.residual_is_affine = !jacobian && residual_is_affine(run);
    system.affine = {};
    choose_mesh_first(run, system.motion);
    system.cell_maps = {};
    nvector operators;
    for (const eqnrec& equation : formulas.equations)
        for (const treevector* terms : {&equation.galerkin, &equation.source, &equation.time_galerkin})
            for (const tree_ptr& root : *terms) treemods::find_fits(context, operators, root);
    system.cell_maps.follows_operators = !operators.empty();
}
