/*
 * Defines domainspec's constructor and destructor where compmesh, only declared in the header, is
 * complete for its unique_ptr members.
 */
#include "domain/layered/domainspec.h"

#include "expr/tree.h"
#include "mesh/core/compmesh.h"

domainspec::domainspec(pdedat* run) : domain{run} {}
domainspec::~domainspec() = default;
