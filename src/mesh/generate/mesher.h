// Entry points of mesh generation: from the prepared domain to the run's computational mesh.
#pragma once

class compmesh;
struct pdedat;

/// Lists a mesh, and the boundary conditions of its run, on the debug stream.
void list_mesh_and_conditions(compmesh& mesh, const char* title);

// Each returns whether a mesh was built: the job then goes on to equation analysis, and otherwise
// back to the editor. The user has been told of the reason for a failure.

namespace mesher1 {
bool grid1d(pdedat& run);
}
namespace mesher2 {
bool grid2d(pdedat& run);
}
namespace mesher3 {
bool grid3d(pdedat& run);
}
