// The convection in a field equation: the data for streamline upwinding, and the apparent
// convection that the nodes of a moving mesh see.
#include <algorithm>
#include <array>

#include "expr/analysis.h"
#include "expr/treebuild.h"
#include "expr/treeedit.h"
#include "expr/treemods.h"
#include "expr/weakform.h"

using namespace treebuild;

namespace formulas {
namespace {

/// By direction k, the coefficient in `terms` of the variable's first or second derivative along k.
tree_ptr coefficients(const analysis& work, const tree& terms, int variable, int order) {
    auto parts =
        treemods::segregate_coord(treemods::pullup(work.context, trees::copy(terms)), variable);
    return vector_of(work.context.dimension, terms.loc, [&](int k) {
        tree_ptr part = work.carried_out(std::move(parts[k - 1]));
        const bool found = trees::erase_var(part.get(), variable, k, order == 2 ? k : 0);
        if (!found && order == 1) return tree_ptr{};
        trees::erase_dot(part.get());
        return work.simplified(std::move(part));
    });
}

/// The mesh velocity dotted into the gradient of the operand of a time derivative.
tree_ptr convert_dt(const analysis& work, tree_ptr derivative) {
    tree_ptr velocity = vector_of(work.context.dimension, derivative->loc, [&](int k) {
        const int mover = work.run.mover_variable[k - 1];
        return mover ? work.variable_leaf(opcode::vardot, mover) : nullptr;
    });
    return trees::join(opcode::vdot, std::move(velocity),
                       trees::insert(std::move(derivative->child(1)), opcode::grad));
}

tree_ptr find_time_derivatives(const analysis& work, tree_ptr node) {
    if (!node) return nullptr;
    if (node->is(opcode::deriv) && node->tags[0] == tag_t) return convert_dt(work, std::move(node));
    for (int k = 1; k <= node->arity; ++k)
        node->child(k) = find_time_derivatives(work, std::move(node->child(k)));
    return node;
}

}  // namespace

void build_upwind(analysis& work, int equation, const std::array<tree_ptr, 3>& parts,
                  const tree* apparent) {
    eqnrec& record = work.formulas.equations[equation];
    const int c = work.context.compartment;
    if (parts[2])
        record.upwind_diffusion[c] = work.shared(
            work.simplified(trees::component_sum(coefficients(work, *parts[2], equation, 2))));
    if (!parts[1]) return;
    tree_ptr velocity = coefficients(work, *parts[1], equation, 1);
    if (std::ranges::all_of(velocity->children,
                            [](tree_ref component) { return trees::is_zero(component); }))
        return;
    // The equation's own convection is upwinded where the mesh moves too, along the flow that the
    // nodes see: a mover that holds the nodes still gives the weights of a fixed mesh, and a mesh
    // that rides with the flow leans on none. An equation without convection of its own is left
    // plain, as on a fixed mesh.
    if (apparent) {
        const tree_ptr carried = coefficients(work, *apparent, equation, 1);
        for (int k = 1; k <= velocity->arity; ++k)
            velocity->child(k) = work.simplified(
                minus(std::move(velocity->child(k)), trees::copy(carried->child(k))));
    }

    record.upwind_velocity[c] = work.shared(std::move(velocity));
    tree_ptr terms = work.prepared(plus(trees::copy(parts[0]), trees::copy(parts[1])));
    for (int v = 1; v <= work.run.variable_count; ++v)
        record.upwind_jacobian[c].push(work.shared(work.derivative(terms, v)));
    record.upwind_terms[c] = work.shared(std::move(terms));
    work.run.variables[equation].upwind = true;
}

tree_ptr lagrangianize(analysis& work, int equation, const tree& time_part) {
    eqnrec& record = work.formulas.equations[equation];
    const int c = work.context.compartment;
    work.run.settings.symmetric_flag = false;
    // A time derivative of the variable that is left inside the operand of another one becomes
    // the convection form of the whole time part.
    tree_ptr convection = work.simplified(
        treemods::expand_vecops(work.context, find_time_derivatives(work, trees::copy(time_part))));
    tree_ptr floated = treemods::floatdt(trees::copy(convection), equation, convection);
    record.lagrange_galerkin[c] =
        work.prepared(trees::insert(std::move(floated), opcode::integral));

    record.lagrange_jacobian[c].resize(work.run.variable_count);
    record.lagrange_time_jacobian[c].resize(work.run.variable_count);
    for (int v = 1; v <= work.run.variable_count; ++v) {
        tree_ptr jacobian = work.derivative(record.lagrange_galerkin[c], v);
        if (work.run.variables[v].mover_coordinate && trees::erase_dotwate(jacobian.get())) {
            record.lagrange_time_jacobian[c][v] = work.simplified(std::move(jacobian));
            dbeqn(work, equation, v, record.lagrange_time_jacobian[c][v], "LAGRANGE TIME JACOBIAN");
        } else {
            record.lagrange_jacobian[c][v] = std::move(jacobian);
            dbeqn(work, equation, v, record.lagrange_jacobian[c][v], "LAGRANGE SPATIAL JACOBIAN");
        }
    }
    return convection;
}

}  // namespace formulas
