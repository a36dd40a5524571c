/*
 * Points a context at a run's formulas and parameters and copies its dimension; a null run clears
 * these.
 */
#include "expr/treecontext.h"

#include "expr/formularec.h"
#include "solve/pdedat.h"

void treecontext::init(pdedat* root, int for_compartment, int for_stage) {
    run = root;
    formulas = root ? root->formulas.get() : nullptr;
    parameters = formulas ? &formulas->parameters : nullptr;
    dimension = root ? root->dimension : 0;
    compartment = for_compartment;
    stage = for_stage;
}
