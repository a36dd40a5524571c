// Takes the computational mesh from a transfer file instead of generating it.
#pragma once

struct pdedat;

namespace impmesh {

/// Whether the script has a TRANSFERMESH input.
bool requested(const pdedat& run);

/// Fills the run's empty mesh, whose domain is attached, from the TRANSFERMESH input.
/// A mesh that does not match the domain is a script error.
void importmesh(pdedat& run);

}  // namespace impmesh
