// The structure of the global system: which unknowns there are and which of them couple.
#pragma once

class sparsemx;
struct pdedat;
enum class status_panel;

namespace loading {

/// Makes `matrix` a zero matrix over the mesh nodes in which a node couples with the nodes of its
/// cells and, across a periodic or contact boundary, with those of its image's cells.
void link_matrix(pdedat& run, sparsemx& matrix);
/// The same without the values: a pattern to lay out other matrices by.
void link_pattern(pdedat& run, sparsemx& matrix);

/// Lists the boundary conditions of the current grid, numbers its unknowns and lays out
/// `space_matrix`.
void map_matrix(pdedat& run, status_panel panel);

}  // namespace loading
