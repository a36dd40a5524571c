// The best triangulation of a ring of mesh nodes, as the base of tetrahedra with a common apex.
#pragma once

#include <array>
#include <vector>

#include "baselib/containers/vector1.h"

class coremesh;

struct cutpolygon {
    using triangle = std::array<int, 3>;
    using triangulation = std::vector<triangle>;

    static constexpr int largest_ring = 9;
    static constexpr double no_cut = 1e300;

    /// Two ring positions as one number.
    static constexpr int pack(int i, int j) { return (i << 8) | j; }

    /// Every triangulation of a convex polygon with corners 1 to n (3 to 10), in a fixed order.
    /// Triangles run in ring order, and the first-to-third sides of all but the last are the
    /// diagonals.
    static const std::vector<triangulation>& triangulations(int n);

    /// Chooses the triangulation with the shortest diagonals among those that keep the mesh's
    /// existing diagonals, join no `forbidden` pair of positions, and make positive tetrahedra
    /// (a, c, b, apex) of comparable volume. Existing diagonals are taken out of `forbidden`.
    /// Returns the number of triangles, 0 when there is no such cut.
    int cutup(const coremesh& mesh, int apex, const lvector& ring, lvector& forbidden);
    /// A lower bound of the `rms` of every cut of the ring, from its n − 3 shortest chords: each
    /// cut has n − 3 diagonals, all of them chords.
    static double least_rms(const coremesh& mesh, const lvector& ring);

    double rms = no_cut;       ///< Root-mean-square length of the chosen diagonals.
    double longest = 0;        ///< The largest of `sides`.
    triangulation tris;        ///< The chosen triangles, as mesh nodes.
    dvector sides;             ///< The first-to-third side of each.
    lvector diag;              ///< The existing diagonals, as packed positions.
    lvector diagfrom, diagto;  ///< The nodes at their ends.

private:
    void find_diagonals(const coremesh& mesh, int apex, const lvector& ring, lvector& forbidden);
};
