// Shape functions of every basis, their derivatives and the local coordinates of their nodes.
//
// Derivatives are taken with respect to the first `dimension` local coordinates; the last one is
// 1 minus the others. Every function sizes its outputs and returns the node count.
#pragma once

#include <array>
#include <cstdio>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"
#include "mesh/core/basis.h"

namespace basisfun {

/// The local coordinates of node `node` of an element basis (lin2 to tet20).
const local_coords& node_coords(basis_id basis, int node);

/// For each node of an element basis, the nodes it is linked to along the element's sides.
void node_links(basis_id basis, bvector2& lists);

/// Writes "(l1,l2...)" with the coordinates of a cell of dimension `n`, between two texts.
void print_point(const local_coords& point, std::FILE* out, int n, const char* before = "",
                 const char* after = "");

/// t·b + (1 − t)·a.
local_coords interpolate_coords(const local_coords& a, const local_coords& b, double t);

int basis(const local_coords& point, dvector& values, basis_id basis);

/// Entry (i, k) is the derivative of function k along local coordinate i.
int basis_p(const local_coords& point, dmatrix& derivatives, basis_id basis);

/// Second derivatives of the line, triangle and tetrahedron bases; the error bases have none.
int basis_pp1(const local_coords& point, dvector& d11, basis_id basis);
int basis_pp2(const local_coords& point, dvector& d11, dvector& d12, dvector& d22, basis_id basis);
int basis_pp3(const local_coords& point, dvector& d11, dvector& d12, dvector& d13, dvector& d22,
              dvector& d23, dvector& d33, basis_id basis);

/// Third derivatives along local coordinates i, j and k at [i - 1][j - 1][k - 1], each index
/// below the dimension; every order of the three indices holds the same vector.
using third_derivatives = std::array<std::array<std::array<dvector, 3>, 3>, 3>;

/// Third derivatives of the line, triangle and tetrahedron bases; the error bases have none.
int basis_ppp(const local_coords& point, third_derivatives& derivatives, basis_id basis);

/// Raises the internal error for a basis that an operation does not support.
[[noreturn]] void traporder(basis_id basis);

}  // namespace basisfun
