// The equations of the field variables, as read and as compiled, and the initial values.
#pragma once

#include "expr/tree.h"

/// The equation of one field variable. The analysis writes it as
///
///     time_galerkin + galerkin + surface_galerkin = source,
///
/// each a sum of `integral` (over sides: `bintegral`) terms. Lists are indexed by compartment and
/// tables by compartment and variable. Slots that are not compiled are null, and lists that do not
/// apply are empty: read them through `trees::entry`.
struct eqnrec {
    tree_ptr equation;  ///< as read: left side minus right side

    treevector spatial_part;  ///< the terms with variables and no time derivative, uncompiled
    treevector equation_1d;   ///< one dimension only: the whole equation at a point
    treevector source;
    treevector galerkin;
    treevector surface_galerkin;
    treevector time_galerkin;
    treevector lagrange_galerkin;  ///< moving meshes; already subtracted from `galerkin`
    treevector upwind_terms;       ///< the terms of order 0 and 1
    treevector upwind_diffusion;   ///< the sum of the second-order coefficients
    treevector upwind_velocity;    ///< the vector of the first-order coefficients

    treevector2 volume_jacobian;
    treevector2 surface_jacobian;
    treevector2 jacobian_1d;
    treevector2 time_jacobian;  ///< by the time derivatives (or the eigenvalue times the values)
    treevector2 lagrange_jacobian;
    treevector2 lagrange_time_jacobian;
    treevector2 upwind_jacobian;

    nvector parameters_used;
    // Node counts before sharing.
    lvector source_complexity;
    lvector galerkin_complexity;
    lvector surface_galerkin_complexity;
    lvector2 volume_jacobian_complexity;
    lvector2 surface_jacobian_complexity;
};

/// One record per field variable, numbered like the variables.
using eqnvector = vector1<eqnrec>;

namespace eqns {

/// Appends an empty record and returns its number.
int new_equation(eqnvector& list);

/// Stores the equation of a variable, creating the records up to its number.
void define_equation(eqnvector& list, int number, tree_ptr equation);

/// Stores the initial value of a variable, lengthening the list as needed.
void define_initial(treevector& initial_values, int variable, tree_ptr value);

}  // namespace eqns
