// How each kind of global operator computes its value; fitting::validate_fit chooses among them.
// The record's `run` must be set and its dependencies valid.
#pragma once

#include "solve/fitrec.h"

namespace fitting {

/// The argument as a region defines it.
const tree* region_tree(const fitrec& fit, int region);

/// Assembles the matrix of the projection: the mass matrix and, with `smooth` and a smoothing
/// length L, 4 L^2 times the Laplacian without its boundary term. Fixed nodes get unit rows.
void mass_matrix(fitrec& fit, const dvector2& solution, double time, bool smooth,
                 const lvector& fixed);
/// Projects the argument into `nodal`, starting from the values there; fixed nodes keep theirs.
void fit(fitrec& fit, const dvector2& solution, double time, const lvector& fixed);
/// Samples the argument at the nodes.
void do_save(fitrec& fit, const dvector2& solution, double time);
/// Averages the argument over each cell.
void do_lump(fitrec& fit, const dvector2& solution, double time);

double do_volint(fitrec& fit, const dvector2& solution, double time);
/// Over the selected edges in two dimensions, faces in three. A side that is selected from both of
/// its cells counts as the mean of the two.
double do_surfint(fitrec& fit, const dvector2& solution, double time);
/// Sets the value and the place of GLOBALMIN or GLOBALMAX, over the nodes.
void find_minmax(fitrec& fit, const dvector2& solution, double time);
/// VAL; outside the mesh, the value at a node nearby.
double evalat(fitrec& fit, const dvector2& solution, double time);

}  // namespace fitting
