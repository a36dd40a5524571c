// The formula record: every definition of a problem, as the reader stores it and as the equation
// analysis compiles it.
#pragma once

#include <memory>

#include "expr/arys.h"
#include "expr/bcs.h"
#include "expr/constrn.h"
#include "expr/eqns.h"
#include "expr/forloops.h"
#include "expr/params.h"

struct fitrec;

/// A compartment, by which the compiled formulas are indexed, is a region, or in a layered problem
/// one region within one layer.
struct formularec {
    formularec();
    ~formularec();

    paramtable parameters;
    eqnvector equations;
    treevector initial_values;            ///< by variable; null where none was given
    tree_ptr initial_lambda;              ///< LAMBDA in INITIAL VALUES, or null
    treevector2 analysed_initial_values;  ///< by variable and compartment
    bctable boundary_conditions;
    constraintvector constraints;
    constraintvector global_equations;      ///< by global variable, counted from 1
    vector1<std::unique_ptr<fitrec>> fits;  ///< the global operators
    arrayvector arrays;
    forloops repeat_loops;
    treevector mesh_sizes;  ///< the MESH_SPACING and MESH_DENSITY expressions of the domain

    int common_subexpressions = 0;  ///< numbers given out by `trees::link_common`
};
