// Integral constraints and the equations of global variables, which share one record.
#pragma once

#include "baselib/containers/bitvector.h"
#include "expr/tree.h"

struct constraintrec {
    tree_ptr statement;  ///< as read: left side minus right side

    /// The statement compiled for this stage; for a global variable, without its time part.
    tree_ptr residual;
    tree_ptr time_part;        ///< global variables only
    treevector time_jacobian;  ///< by global variable, counted from 1
    treevector2 jacobian;      ///< by compartment and variable

    // Where its integrals reach; filled by `fitting::map_constraint_fits`.
    bitvector regions;          ///< compartments of the volume integrals
    bitvector surface_regions;  ///< compartments of the boundary and surface integrals
    bitvector edges;
    bitvector faces;
};

using constraintvector = vector1<constraintrec>;

namespace constrn {

/// Appends an empty record and returns its number.
int new_constraint(constraintvector& list);

/// Gives a record its statement, creating the records up to its number.
void define_constraint(constraintvector& list, int number, tree_ptr statement);

}  // namespace constrn
