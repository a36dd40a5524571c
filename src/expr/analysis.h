// What the steps of the equation analysis share. Only the analysis itself includes this.
#pragma once

#include <array>
#include <string>

#include "expr/formularec.h"
#include "expr/treecontext.h"
#include "solve/pdedat.h"

class domain;

namespace formulas {

/// The run under analysis, and the operations that every step applies to its trees. They work in
/// the compartment last entered.
class analysis {
public:
    explicit analysis(pdedat& root);

    void enter(int compartment) { context.compartment = compartment; }

    /// Whether the compartment is an included region, and whether it also is not void.
    bool is_plain(int compartment) const;
    bool has_equations(int compartment) const;

    tree_ptr simplified(tree_ptr root) const;

    /// The tree with its derivative operators carried out, simplified; null gives 0.
    tree_ptr carried_out(tree_ptr root) const;

    /// A classified copy of an expression that is ready to be evaluated.
    tree_ptr prepared(tree_ref expression) const;

    /// The same, for initial values and plots, in which DIFF means the plain derivative.
    tree_ptr prepared_without_basis(tree_ref expression) const;

    /// The simplified derivative by the nodal values of a variable.
    tree_ptr derivative(tree_ref root, int variable) const;

    /// Classifies a tree for storing and, with SELECT CSE, shares its repeated subexpressions.
    tree_ptr shared(tree_ptr root) const;

    /// The same for a weak form that the cell integrals will evaluate.
    tree_ptr shared_weak_form(tree_ptr root) const;

    /// Marks the problem nonlinear when a Jacobian term depends on the variables.
    void check_linearity(tree& jacobian) const;

    /// Marks the problem nonlinear, which an eigenvalue problem must not be.
    void set_nonlin(tree_ref cause) const;

    /// Whether a formula of a steady problem holds an integral, extremum or point value of the
    /// solution that its Jacobian does not show, so that the solution must be found by iteration.
    bool feeds_back(tree_ref root) const;

    void note_parameters(tree_ref root) const;
    void note_operators(nvector& list, tree_ref root) const;

    /// A leaf (`varble` or `vardot`) of a variable.
    tree_ptr variable_leaf(opcode op, int variable) const;

    pdedat& run;
    formularec& formulas;
    const domain& geometry;
    treecontext context;
    const int compartments;
    const int listing_level;  ///< 1 lists the compiled trees, 2 also their raw and shared forms
};

// The steps.

void build_fits(analysis& work);
void cse_fits(analysis& work);
void build_equations(analysis& work);
void build_bcs(analysis& work);
void build_scalars(analysis& work);
void build_constraints(analysis& work);

/// Splits the first-order terms of an equation into its convection velocity, and the second-order
/// terms into its diffusivity. `parts` are the terms of order 0, 1 and 2. On a moving mesh
/// `apparent` is the convection that the motion of the nodes adds (see `lagrangianize`; none when
/// the mesh is fixed): the flow that the weights lean into is the flow relative to the nodes.
void build_upwind(analysis& work, int equation, const std::array<tree_ptr, 3>& parts,
                  const tree* apparent = nullptr);

/// Works out what the motion of the nodes adds to the time derivatives of an equation, and
/// returns that apparent convection: the time part with each rate dt(f) replaced by the mesh
/// velocity dotted into grad(f).
tree_ptr lagrangianize(analysis& work, int equation, const tree& time_part);

// The listing, in the debug stream. A tree is listed from the given level on.

void list_legend(const analysis& work);
void list_heading(const analysis& work, const char* title);
void list_equation_heading(const analysis& work, int equation);
void dbeqn(const analysis& work, int equation, int variable, tree_ref root, const char* label,
           int level = 1);
void dbbc(const analysis& work, int condition, int variable, tree_ref root, const char* label,
          int level = 1);
void dbscal(const analysis& work, int equation, int variable, tree_ref root, const char* label);
void dbpl(const analysis& work, int plot, tree_ref root, const char* label, int level = 1);

void summarize_equations(const analysis& work);
void summarize_bcs(const analysis& work);
void summarize_fits(const analysis& work);
void summarize_plots(const analysis& work);
void list_unused_parameters(const analysis& work);

}  // namespace formulas
