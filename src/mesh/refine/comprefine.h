// Adaptive refinement of the computational mesh by its error measure.
#pragma once

class compmesh;

namespace comprefine {

/// What a split multiplies the error measure by.
constexpr double split_factor = 0.25;

/// Merges cells whose `MEASURE` is below `merge_level` and splits those above `split_level`, worst
/// first, until none is left or the live nodes pass the limit. The `ULIST` vectors are carried
/// along. Returns the number of changes; after merges the mesh may have been renumbered.
int refine(compmesh& mesh, double split_level, double merge_level, int node_limit,
           bool allow_merge);

/// The number of active cells whose `MEASURE` exceeds the level.
int count_splits(const compmesh& mesh, double level);

/// Whether undoing the split of one cell into `kept` and `absorbed`, which share the vertex
/// `middle` that the split made at the middle of the cut side or edge, keeps the present solution
/// of a time run: at every node that the merge removes, the restored cell's interpolant stays
/// within the split level of each field's range. A time run holds values that none of its
/// residuals made, such as its initial values, and its measure does not see what coarser cells
/// would lose of them; what they lose is an error of the merged solution itself, so it is held to
/// the limit of the error in space. Always true outside a time run.
bool halves_keep_values(const compmesh& mesh, int middle, int kept, int absorbed);

}  // namespace comprefine

// Each `mergecell` undoes the last split of a cell when all its children, on both images of a
// periodic boundary, have a measure of at most `level`. It returns the number of cells restored.

namespace comprefine1 {
int mergecell1(compmesh& mesh, int cell, double level);
}

namespace comprefine2 {
int mergecell2(compmesh& mesh, int cell, double level);
}

namespace comprefine3 {
/// Linear tetrahedra are never merged.
int mergecell3(compmesh& mesh, int cell, double level);
/// Bisects the cell's longest edge, and its image on a periodic or jump boundary. Returns the new
/// vertex, or 0 when the cell is left whole (`corerefine3::split_ring`).
int subdivide3(compmesh& mesh, int cell);
}  // namespace comprefine3
