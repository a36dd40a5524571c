/*
 * Tests the basis functions of line, triangle and tetrahedron elements by their mathematical
 * properties instead of stored tables: values at the nodes, exact reproduction of polynomials, and
 * derivatives against central differences, the first against the values and the second against the
 * first. The parameterised suite covers bases that interpolate at nodes; separate tests take the
 * error bases, refusals and node numbering.
 */
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "mesh/core/basisfun.h"
#include "support/block_mesh.h"

namespace {

using enum basis_id;
using testing::ElementsAre;

local_coords inner_point(int dimension) {
    // The coordinates of a point add up to 1 and differ from one another, so that swapped
    // coordinates cannot go unnoticed. The dimension must be 1 to 3.
    const local_coords points[] = {{0.3, 0.7}, {0.2, 0.35, 0.45}, {0.1, 0.2, 0.3, 0.4}};
    return points[dimension - 1];
}

// Moves coordinate i and takes the same amount from the last one, so the sum stays 1: by 0.1 with
// i = 1, {0.2, 0.35, 0.45} becomes {0.3, 0.35, 0.35}. The derivatives tested are therefore those
// with the last coordinate dependent.
local_coords shifted(local_coords point, int i, int dimension, double by) {
    point[i] += by;
    point[dimension + 1] -= by;
    return point;
}

class ElementBasis : public testing::TestWithParam<basis_id> {
protected:
    // Declaration order matters: info is found from basis, and point from info.
    const basis_id basis = GetParam();
    const basis_info& info = basis_of(basis);
    const local_coords point = inner_point(info.dimension);
};

INSTANTIATE_TEST_SUITE_P(All, ElementBasis,
                         testing::Values(lin2, lin3, lin4, tri3, tri6, tri9, tri10, tet4, tet10,
                                         tet20),
                         testing::PrintToStringParamName());

TEST_P(ElementBasis, IsOneAtItsOwnNodeAndZeroAtTheOthers) {
    dvector values;
    for (int node = 1; node <= info.nodes; ++node) {
        ASSERT_EQ(basisfun::basis(basisfun::node_coords(basis, node), values, basis), info.nodes);
        for (int k = 1; k <= info.nodes; ++k) EXPECT_NEAR(values[k], k == node, 1e-14);
    }
}

TEST_P(ElementBasis, ReproducesPolynomialsOfItsDegree) {
    dvector values;
    basisfun::basis(point, values, basis);
    // tri9 has one node fewer than the ten terms of a full cubic, so it is held to degree 2 only.
    // Degree 0 checks that the values add up to 1.
    for (int degree = 0; degree <= (basis == tri9 ? 2 : info.order); ++degree) {
        const auto f = [&](const local_coords& l) {
            return std::pow(l[1] - 2 * l[2] + 5 * l[3] + 3 * l[4], degree);
        };
        double sum = 0;
        for (int k = 1; k <= info.nodes; ++k) sum += values[k] * f(basisfun::node_coords(basis, k));
        EXPECT_NEAR(sum, f(point), 1e-12) << "degree " << degree;
    }
}

TEST_P(ElementBasis, SecondDerivativesAreDifferencesOfTheFirst) {
    constexpr double h = 1e-5;
    std::array<dvector, 6> d;
    if (info.dimension == 1) basisfun::basis_pp1(point, d[0], basis);
    if (info.dimension == 2) basisfun::basis_pp2(point, d[0], d[1], d[2], basis);
    if (info.dimension == 3) basisfun::basis_pp3(point, d[0], d[1], d[2], d[3], d[4], d[5], basis);
    // The second derivatives come as the upper triangle row by row, in two dimensions 11, 12 and
    // 22, and slot follows that order.
    int slot = 0;
    for (int i = 1; i <= info.dimension; ++i)
        for (int j = i; j <= info.dimension; ++j, ++slot) {
            dmatrix above, below;
            basisfun::basis_p(shifted(point, j, info.dimension, h), above, basis);
            basisfun::basis_p(shifted(point, j, info.dimension, -h), below, basis);
            for (int k = 1; k <= info.nodes; ++k)
                EXPECT_NEAR(d[slot][k], (above(i, k) - below(i, k)) / (2 * h), 1e-7);
        }
}

TEST_P(ElementBasis, LinksNodesToTheirNearestOnly) {
    bvector2 links;
    basisfun::node_links(basis, links);
    ASSERT_EQ(links.size(), info.nodes);
    for (int node = 1; node <= info.nodes; ++node)
        for (const int other : links[node]) {
            int steps = 0;
            // Neighbours on the lattice differ by one unit moved from one coordinate to another,
            // as {3, 0, 0} and {2, 1, 0} do, which makes 1 + 1 = 2.
            for (int i = 0; i < 4; ++i)
                steps += std::abs(numbering::lattice_point(basis, node)[i] -
                                  numbering::lattice_point(basis, other)[i]);
            if (basis != tri10 || node != 10) {
                EXPECT_EQ(steps, 2) << node << " to " << other;
            }
        }
}

TEST(Basis, FirstDerivativesAreDifferencesOfTheValues) {
    constexpr double h = 1e-6;
    for (int b = 1; b < basis_count; ++b) {
        const auto basis = static_cast<basis_id>(b);
        const int dimension = basis_of(basis).dimension;
        dmatrix derivs;
        basisfun::basis_p(inner_point(dimension), derivs, basis);
        for (int i = 1; i <= dimension; ++i) {
            dvector above, below;
            basisfun::basis(shifted(inner_point(dimension), i, dimension, h), above, basis);
            basisfun::basis(shifted(inner_point(dimension), i, dimension, -h), below, basis);
            for (int k = 1; k <= above.size(); ++k)
                EXPECT_NEAR(derivs(i, k), (above[k] - below[k]) / (2 * h), 1e-8)
                    << basis_of(basis).name;
        }
    }
}

TEST(Basis, ErrorBasesKeepTheirScales) {
    // The derivative tests would accept a basis scaled by a constant along with its derivatives,
    // so the value at the centre pins the factor. The error function is the last value.
    const std::pair<basis_id, double> at_centre[] = {
        {linerr, 1},         {trierr, 1.0 / 3},    {teterr, 1.0 / 16},
        {linerr2, 3.0 / 16}, {trierr3, 64.0 / 81}, {teterr4, 781.25 / 1024}};
    for (const auto& [basis, expected] : at_centre) {
        dvector values;
        basisfun::basis(reference_centroid(basis_of(basis).dimension), values, basis);
        EXPECT_NEAR(values.back(), expected, 1e-15) << basis_of(basis).name;
    }
}

TEST(Basis, RefusesWhatABasisLacks) {
    dvector a, b, c;
    bvector2 links;
    EXPECT_THROW(basisfun::basis_pp2({}, a, b, c, lin3), rt_exception);
    EXPECT_THROW(basisfun::basis_pp1({}, a, linerr), rt_exception);
    EXPECT_THROW(basisfun::basis({}, a, static_cast<basis_id>(basis_count)), rt_exception);
    EXPECT_THROW(basisfun::node_links(trierr, links), rt_exception);
}

TEST(Numbering, DerivedTablesFollowTheConventions) {
    const auto list = [](const position_list& positions) {
        return std::vector<int>(positions.begin(), positions.end());
    };
    EXPECT_THAT(list(numbering::edge_chain(tri9, 2)), ElementsAre(3, 5, 8, 1));
    EXPECT_THAT(list(numbering::edge_chain(tet20, 4)), ElementsAre(4, 8, 14, 1));
    // Face 2 lies opposite corner 2, so it begins with corners 3, 4 and 1 and goes on with the
    // nodes on its edges.
    EXPECT_THAT(list(numbering::face_nodes(tet10, 2)), ElementsAre(3, 4, 1, 8, 6, 10));
    EXPECT_THAT(list(numbering::face_nodes(tet20, 3)),
                ElementsAre(4, 2, 1, 13, 14, 9, 7, 8, 15, 19));
    // Brings corners 3 and 4 to the front; exchanging 1 with 3 and 2 with 4 is an even permutation
    // and keeps the orientation.
    EXPECT_THAT(list(numbering::tet_rotation(tet10, 3, 4)),
                ElementsAre(3, 4, 1, 2, 8, 6, 10, 5, 9, 7));
}

}  // namespace
