// An independent check that a triangle or tetrahedron mesh is a conforming tiling, and its quality.
#pragma once

#include <string>
#include <vector>

class compmesh;

/// The first fault of a generated mesh; empty when there is none. Cells must be positive (a curved
/// one at its nodes and wherever the solver samples it) and listed by their nodes. A side must
/// belong to two linked cells of opposite orientation, or else to one, and carry a boundary id
/// wherever its region ends. Such cells tile what their boundary encloses.
std::string mesh_fault(const compmesh& mesh);

/// The first fault of a tetrahedron mesh of a layered domain against its bricks and faces; empty
/// when there is none, and for a plane mesh. A VOID brick holds no cell, and every other brick
/// some, unless a pinch-out took all its faces. A side on which a brick ends lies on a live face
/// that bounds both that brick and the one beyond (none outside, beside a void, or across a contact
/// or periodic face). The cells of each brick that a face bounds reach it, over the same area from
/// every side.
std::string brick_fault(const compmesh& mesh);

/// By region of the mesh's domain (from 1), the volume of its cells.
std::vector<double> brick_volumes(compmesh& mesh);

/// The mesh as the solver samples it, at the points of its rule in each cell.
struct solver_sampling {
    double measure = 0;     ///< the sum of the rule's weights times the map's measure factor
    int folded_points = 0;  ///< points at which the map's Jacobian is not positive
};
solver_sampling sample_as_solver(const compmesh& mesh);

/// The area or volume of the cells of a region of the script, or (0) of all, curved ones as curved.
double mesh_measure(compmesh& mesh, int base_region = 0);

/// Over the cells, of each one's smallest angle in degrees; in a tetrahedron, the dihedral angle.
struct angle_summary {
    double smallest = 180;
    double mean = 0;
};
angle_summary smallest_angles(const compmesh& mesh);
/// The smallest angle of one cell, as `smallest_angles` measures it.
double smallest_angle(const compmesh& mesh, int cell);
