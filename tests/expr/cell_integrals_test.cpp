// Compiled equations, integrated over one skewed cell that is set up by hand.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "allocation_count.h"
#include "expr/cell_quadrature.h"
#include "expr/cellint.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/treeval.h"
#include "mesh/core/basisfun.h"
#include "mesh/locate/locator.h"
#include "support/script_run.h"
#include "tree_builders.h"

namespace {

/// The vertices of a well-oriented line, triangle and tetrahedron.
const std::vector<point3> skewed[] = {
    {{0.2, 0, 0}, {0.9, 0, 0}},
    {{0.1, 0.2, 0}, {0.9, 0.3, 0}, {0.4, 1.1, 0}},
    {{0.1, 0.2, 0.1}, {0.9, 0.3, 0}, {0.4, 1.1, 0.2}, {0.3, 0.4, 0.9}},
};

/// A straight cell of compartment 1 whose nodes are numbered from 1.
elements cell_on(const std::vector<point3>& vertices, int order) {
    elements cell{select_basis(static_cast<int>(vertices.size()) - 1, order)};
    std::ranges::copy(vertices, cell.positions.begin() + 1);
    std::iota(cell.nodes.begin(), cell.nodes.end(), 0);
    cell.set_geometry(cell.linear_basis);
    cell.region = cell.cell = 1;
    return cell;
}

/// An analysed problem over a unit box, and an evaluator with a random solution on one cell.
struct cell_bench {
    cell_bench(int dimension, int order, const std::string& problem,
               const std::string& conditions = "")
        : job{"coordinates cartesian" + std::to_string(dimension) + " select ngrid = 1\n" +
              problem + (dimension == 3 ? " extrusion z = 0, 1" : "") + "\nboundaries region 1 " +
              (dimension == 1
                   ? "start(0) line to (1)"
                   : "start(0,0) " + conditions + " line to (1,0) to (1,1) to (0,1) to close") +
              (problem.find("dt(") != std::string::npos ? " time 0 to 1" : "") + " end"},
          run{job.run_until(run_state::solve)},
          cell{cell_on(skewed[dimension - 1], order)},
          solution{random_set()},
          rates{random_set()} {
        ev.init(run);
        ev.set_rules(dimension, order);
        ev.solution = &solution;
        ev.udot = &rates;
        treeval::volume_weights(ev, cell);
    }

    /// Moves the cell's side and inner nodes off their straight places, so that it is curved.
    void bend_cell() {
        const int dimension = cell.dimension;
        for (int k = dimension + 2; k <= cell.node_count; ++k)
            cell.positions[k] = cell.interp(basisfun::node_coords(cell.basis, k)) +
                                point3{0.02, -0.03, dimension == 3 ? 0.01 : 0} * k;
        cell.set_geometry(cell.basis);
    }

    /// Node numbers that are not the places in the cell.
    void renumber_backwards() {
        std::reverse(cell.nodes.begin() + 1, cell.nodes.begin() + 1 + cell.node_count);
    }

    dvector2 random_set() {
        dvector2 set;
        for (const variable_info& variable : run.variables) {
            set.push(dvector(variable.is_global ? 1 : cell.node_count));
            for (double& value : set.back())
                value = std::uniform_real_distribution{1.0, 1.3}(random);
        }
        return set;
    }

    /// Compares a Jacobian with the central differences of a vector by the given unknowns.
    template <class Vector>
    void expect_slopes(const dmatrix& jacobian, dvector& unknowns, const Vector& galerkin) {
        constexpr double step = 1e-6;
        for (int j = 1; j <= unknowns.size(); ++j) {
            unknowns[j] += step;
            const dvector above = galerkin();
            unknowns[j] -= 2 * step;
            const dvector below = galerkin();
            unknowns[j] += step;
            for (int i = 1; i <= above.size(); ++i)
                ASSERT_NEAR(jacobian(i, j), (above[i] - below[i]) / (2 * step),
                            1e-6 * (1 + std::abs(jacobian(i, j))))
                    << "entry " << i << ", " << j;
        }
    }

    dvector galerkin(tree_ref root) {
        dvector result;
        treeval::vol_galerkin(ev, result, root);
        return result;
    }

    script_run job;
    pdedat& run;
    elements cell;
    std::mt19937 random{3};
    dvector2 solution, rates;
    evaluator ev;
};

TEST(CellIntegrals, AllocateNothingAfterTheFirstCell) {
    cell_bench bench{3, 2,
                     "variables u definitions f(a) = exp(a * x) + sum(i, 1, 2, a^i)\n"
                     "equations u: div(f(u) * grad(u)) + max(u, y) * dx(u) = sin(z)"};
    const eqnrec& equation = bench.run.formulas->equations[1];
    dvector vector;
    dmatrix matrix;
    const auto allocations_of_a_visit = [&] {
        const long before = allocation_count();
        treeval::volume_weights(bench.ev, bench.cell);
        treeval::upwind_weights(bench.ev, equation.upwind_diffusion[1], equation.upwind_velocity[1],
                                1);
        treeval::vol_galerkin(bench.ev, vector, equation.source[1]);
        treeval::vol_galerkin(bench.ev, vector, equation.galerkin[1]);
        treeval::vol_jacobian(bench.ev, matrix, equation.volume_jacobian[1][1]);
        treeval::surface_weights(bench.ev, bench.cell);
        treeval::surf_jacobian(bench.ev, matrix, equation.surface_jacobian[1][1], 2);
        return allocation_count() - before;
    };
    allocations_of_a_visit();
    EXPECT_EQ(allocations_of_a_visit(), 0);
}

// A straight cell whose points are placed when asked: blocks that the basis products give leave
// them unplaced, and every integral that reads them, on that cell or on the next, gives the very
// numbers of points placed at once; so does the cell's measure.
TEST(CellIntegrals, PointsPlacedWhenAskedGiveWhatPointsPlacedAtOnceGive) {
    cell_bench bench{2, 2,
                     "variables u v equations u: del2(u) + dt(v) * dy(u) = dt(u) "
                     "v: div((1 + x) * grad(v)) + u * v = dt(v)"};
    const formularec& formulas = *bench.run.formulas;
    const auto integrals = [&](bool when_asked, const std::vector<point3>& vertices) {
        bench.cell = cell_on(vertices, 2);
        if (when_asked)
            treeval::volume_weights_when_asked(bench.ev, bench.cell);
        else
            treeval::volume_weights(bench.ev, bench.cell);
        std::vector<double> numbers{bench.cell.measure};
        dmatrix block;
        for (const int k : {1, 2}) {
            const eqnrec& equation = formulas.equations[k];
            treeval::vol_jacobian(bench.ev, block, equation.time_jacobian[1][k]);
            numbers.insert(numbers.end(), block.entries().begin(), block.entries().end());
            treeval::vol_jacobian(bench.ev, block, equation.volume_jacobian[1][k]);
            numbers.insert(numbers.end(), block.entries().begin(), block.entries().end());
            // The first equation's blocks all come from the products.
            if (k == 1) numbers.push_back(bench.ev.cell_points->volume_pending);
            const dvector vector = bench.galerkin(equation.galerkin[1]);
            numbers.insert(numbers.end(), vector.begin(), vector.end());
        }
        numbers.push_back(bench.ev.cell_points->volume_pending);
        return numbers;
    };
    const std::vector<point3> moved = {{0.1, 0.2, 0}, {1.0, 0.3, 0}, {0.4, 1.1, 0}};
    for (const auto* vertices : {&skewed[1], &moved}) {
        const std::vector<double> at_once = integrals(false, *vertices);
        const std::vector<double> when_asked = integrals(true, *vertices);
        ASSERT_EQ(when_asked.size(), at_once.size());
        const std::size_t pending = 1 + 2 * bench.cell.node_count * bench.cell.node_count;
        EXPECT_EQ(at_once[pending], 0);
        EXPECT_EQ(when_asked[pending], 1);  // no point placed for the first equation's blocks
        std::vector<double> same = when_asked;
        same[pending] = 0;
        EXPECT_EQ(same, at_once);
    }
}

TEST(CellIntegrals, PointsTakenAgainFollowTheVertices) {
    cell_bench bench{2, 2, "variables u equations u: del2(u) = 1"};
    bench.ev.cell_points->placed.keep(true);
    const std::vector<point3> moved = {{0.1, 0.2, 0}, {1.0, 0.3, 0}, {0.4, 1.1, 0}};
    // The same cell number throughout, visited often enough to be reused, moved and moved back.
    for (const auto* vertices : {&skewed[1], &skewed[1], &skewed[1], &skewed[1], &moved, &moved,
                                 &moved, &moved, &skewed[1], &skewed[1]}) {
        bench.cell = cell_on(*vertices, 2);
        treeval::volume_weights(bench.ev, bench.cell);
        evaluator fresh;
        fresh.init(bench.run);
        fresh.set_rules(2, 2);
        elements same = cell_on(*vertices, 2);
        treeval::volume_weights(fresh, same);
        EXPECT_EQ(bench.cell.measure, same.measure);
        locvector& taken = treeval::volume_points(bench.ev);
        locvector& placed = treeval::volume_points(fresh);
        ASSERT_EQ(taken.size(), placed.size());
        for (int q = 1; q <= taken.size(); ++q) {
            locator& a = taken[q];
            locator& b = placed[q];
            if (!a.gradient_valid) a.local_basisx();
            b.local_basisx();
            EXPECT_EQ(a.point, b.point);
            EXPECT_EQ(a.G, b.G);
            EXPECT_EQ(a.volume_weight, b.volume_weight);
            EXPECT_EQ(std::vector(a.values.begin(), a.values.end()),
                      std::vector(b.values.begin(), b.values.end()));
            EXPECT_EQ(std::vector(a.dx.begin(), a.dx.end()), std::vector(b.dx.begin(), b.dx.end()));
            EXPECT_EQ(std::vector(a.dy.begin(), a.dy.end()), std::vector(b.dy.begin(), b.dy.end()));
        }
    }
}

class OnEachElement : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    const int dimension = std::get<0>(GetParam());
    const int order = std::get<1>(GetParam());
};

INSTANTIATE_TEST_SUITE_P(DimensionAndOrder, OnEachElement,
                         testing::Combine(testing::Range(1, 4), testing::Range(1, 4)));

TEST_P(OnEachElement, JacobiansAreTheSlopesOfTheGalerkinVectors) {
    cell_bench bench{
        dimension, order,
        "variables u(1) v(1) global variables g(1)\n"
        "definitions k = sqrt(1 + dot(grad(u), grad(u))) * exp(v / 3) + sum(i, 1, 2, u^i * x)\n"
        "equations\n"
        "u: div(k * grad(u)) - u * dx(u) + sin(u * v) / g + x = (1 + v^2) * dt(u) + dt(g) * u\n"
        "v: (2 + u * x) * del2(v) + div(v^2.5 * grad(u)) + max(u, 2 * v)^(-2) = dt(u * v)\n"
        "g: dt(g) = 1\n",
        "natural(u) = g * v * u^4 + normal(grad(v)) * u + dot(unormal, v * grad(u))"};
    EXPECT_TRUE(bench.run.settings.nonlinear);
    bench.run.time.weight[0] = 0;  // the rates are independent of the values here
    dmatrix jacobian;
    for (const eqnrec& equation : bench.run.formulas->equations)
        for (int v = 1; v <= 3; ++v) {
            SCOPED_TRACE(v);
            (v == 3 ? treeval::scalar_jacobian : treeval::vol_jacobian)(
                bench.ev, jacobian, equation.volume_jacobian[1][v]);
            bench.expect_slopes(jacobian, bench.solution[v], [&] {
                dvector sum = bench.galerkin(equation.galerkin[1]);
                std::ranges::transform(sum, bench.galerkin(equation.time_galerkin[1]), sum.begin(),
                                       std::plus{});
                return sum;
            });
            if (v == 3) continue;
            treeval::vol_jacobian(bench.ev, jacobian, equation.time_jacobian[1][v]);
            bench.expect_slopes(jacobian, bench.rates[v],
                                [&] { return bench.galerkin(equation.time_galerkin[1]); });
        }

    treeval::surface_weights(bench.ev, bench.cell);
    for (const bcrec& condition : bench.run.formulas->boundary_conditions.records)
        for (int v = 1; v <= 3; ++v) {
            treeval::surf_jacobian(bench.ev, jacobian, condition.jacobian[1][v], 2);
            bench.expect_slopes(jacobian, bench.solution[v], [&] {
                dvector result;
                treeval::surf_galerkin(bench.ev, result, condition.galerkin[1], 2);
                return result;
            });
        }
}

TEST_P(OnEachElement, AStraightCellTakesTheBlocksAndVectorsThatItsPointsGive) {
    // Constant and variable coefficients, shared slopes, a rate times a slope (as a mesh's
    // velocity multiplies one) and terms of two variables: a straight cell's blocks and vectors
    // come from the basis products where they can, from the points otherwise, on a still mesh as
    // on a moving one.
    cell_bench bench{dimension, order,
                     "variables u(1) v(1)\n"
                     "equations\n"
                     "u: div((2 + x) * grad(u)) + 3 * dx(u) - 2 * u + x * dx(u) + div(v * grad(x))"
                     " = dt(u)\n"
                     "v: del2(v) - 7 * u + 2 * dx(v) + dt(u) * dx(v) = dt(v)\n"};
    bench.renumber_backwards();
    treeval::volume_weights(bench.ev, bench.cell);
    const auto blocks = [&](bool products) {
        bench.ev.points_only = !products;
        std::vector<double> entries;
        dmatrix block;
        for (const eqnrec& equation : bench.run.formulas->equations)
            for (int v = 1; v <= 2; ++v)
                for (const auto* table : {&equation.volume_jacobian, &equation.time_jacobian}) {
                    treeval::vol_jacobian(bench.ev, block, (*table)[1][v]);
                    entries.insert(entries.end(), block.entries().begin(), block.entries().end());
                }
        return entries;
    };
    const std::vector<double> from_points = blocks(false);
    double largest = 0;
    for (const double value : from_points) largest = std::max(largest, std::abs(value));
    EXPECT_EQ(bench.ev.cell_points->products[0].nodes, 0);
    EXPECT_EQ(bench.ev.cell_points->field_weighted.nodes, 0);
    const std::vector<double> from_products = blocks(true);
    EXPECT_THAT(from_products,
                testing::Pointwise(testing::DoubleNear(1e-13 * largest), from_points));
    EXPECT_EQ(bench.ev.cell_points->products[0].nodes, bench.cell.node_count);
    // The rate that multiplies a slope came from the products with the rate's basis.
    EXPECT_EQ(bench.ev.cell_points->field_weighted.nodes, bench.cell.node_count);

    // A memory reads each Jacobian tree once, for all the trees in turn and for every cell: the
    // blocks of later cells are the very ones that reading each tree afresh gives, whichever
    // terms the products took out of the first cell's list, and the memory unhooks as it ends.
    {
        const treeval::jacobian_memory memory{bench.ev};
        for (int cell = 1; cell <= 3; ++cell) {
            EXPECT_EQ(blocks(true), from_products) << "cell " << cell;
            EXPECT_EQ(blocks(false), from_points) << "cell " << cell;
        }
    }
    EXPECT_EQ(bench.ev.cell_points->jacobians, nullptr);

    // So do its Galerkin vectors, against its own weight functions and against others.
    const auto vectors = [&](bool products, basis_id weights) {
        bench.ev.points_only = !products;
        treeval::volume_weights(bench.ev, bench.cell, weights);
        std::vector<double> entries;
        for (const eqnrec& equation : bench.run.formulas->equations)
            for (const auto* terms : {&equation.galerkin, &equation.time_galerkin}) {
                const dvector vector = bench.galerkin((*terms)[1]);
                entries.insert(entries.end(), vector.begin(), vector.end());
            }
        return entries;
    };
    for (const basis_id weights :
         {bench.cell.basis, select_basis(dimension, order == 3 ? 1 : order + 1)}) {
        const std::vector<double> integrated = vectors(false, weights);
        EXPECT_THAT(vectors(true, weights),
                    testing::Pointwise(testing::DoubleNear(1e-13), integrated));
    }
    EXPECT_EQ(bench.ev.cell_points->products[1].nodes, bench.cell.node_count);
    // Values and rates at rest add nothing through the products; off rest at a single node (the
    // last in the cell's order) they still add their whole products.
    const dvector2 values = bench.solution, rates = bench.rates;
    for (const int off_rest : {0, 1}) {
        for (dvector2* set : {&bench.solution, &bench.rates}) {
            for (dvector& field : *set) field.fill(0);
            (*set)[1][bench.cell.nodes[bench.cell.node_count]] = off_rest;
        }
        const std::vector<double> integrated = vectors(false, bench.cell.basis);
        EXPECT_THAT(vectors(true, bench.cell.basis),
                    testing::Pointwise(testing::DoubleNear(1e-13), integrated))
            << "off rest " << off_rest;
    }
    bench.solution = values;
    bench.rates = rates;
    treeval::volume_weights(bench.ev, bench.cell);

    // Upwinded weights lean along the flow: they are not the basis functions of the products.
    ASSERT_TRUE(bench.run.variables[1].upwind);
    const eqnrec& first = bench.run.formulas->equations[1];
    const auto upwinded = [&](bool products) {
        bench.ev.points_only = !products;
        treeval::upwind_weights(bench.ev, first.upwind_diffusion[1], first.upwind_velocity[1], 1);
        dmatrix block;
        treeval::vol_jacobian(bench.ev, block, first.time_jacobian[1][1]);
        std::vector<double> entries(block.entries().begin(), block.entries().end());
        const dvector rates = bench.galerkin(first.time_galerkin[1]);
        entries.insert(entries.end(), rates.begin(), rates.end());
        return entries;
    };
    EXPECT_EQ(upwinded(true), upwinded(false));

    // A curved cell has no constant map, so its points give its blocks and vectors.
    if (dimension == 1 || order == 1) return;
    bench.bend_cell();
    ASSERT_TRUE(bench.cell.curved);
    treeval::volume_weights(bench.ev, bench.cell);
    EXPECT_THAT(blocks(true), testing::Pointwise(testing::Eq(), blocks(false)));
    const basis_id own = bench.cell.basis;
    EXPECT_THAT(vectors(true, own), testing::Pointwise(testing::Eq(), vectors(false, own)));
}

// A moving mesh's equation and a field's diffusion often weigh the same table products in a cell:
// the second block is the first one's product part, kept, and to the bit what integrating it
// alone gives. Cells that differ only in their slopes, or only in their measure, make their own.
TEST_P(OnEachElement, ABlockOfProductsWeighedAsBeforeIsTheOneItsProductsGive) {
    cell_bench bench{dimension, order,
                     "variables u(1) v(1)\n"
                     "equations\n"
                     "u: div(grad(u)) + v * dx(u) = dt(u)\n"
                     "v: div(grad(v)) = 0\n"};
    const std::vector<point3> unit[] = {
        {{0.25, 0, 0}, {0.75, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    // The same measure, to the bit, with other slopes; in a line, the same cell moved along.
    const std::vector<point3> sheared[] = {
        {{0.5, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.25, 0, 1}},
    };
    std::vector<point3> grown = unit[dimension - 1];
    for (point3& vertex : grown) vertex = vertex * 1.5;
    const std::vector<point3>& scaled = grown;
    const eqnrec& field = bench.run.formulas->equations[1];
    const eqnrec& mesh = bench.run.formulas->equations[2];
    const auto entries = [](const dmatrix& block) {
        return std::vector<double>(block.entries().begin(), block.entries().end());
    };
    const auto alone = [&](const std::vector<point3>& vertices, tree_ref root) {
        evaluator fresh;
        fresh.init(bench.run);
        fresh.set_rules(dimension, order);
        fresh.solution = &bench.solution;
        fresh.udot = &bench.rates;
        elements cell = cell_on(vertices, order);
        treeval::volume_weights(fresh, cell);
        dmatrix block;
        treeval::vol_jacobian(fresh, block, root);
        return entries(block);
    };
    const basis_products& products = bench.ev.cell_points->products[0];
    for (const auto* vertices : {&skewed[dimension - 1], &unit[dimension - 1],
                                 &sheared[dimension - 1], &scaled, &unit[dimension - 1]}) {
        bench.cell = cell_on(*vertices, order);
        treeval::volume_weights(bench.ev, bench.cell);
        dmatrix block;
        treeval::vol_jacobian(bench.ev, block, field.volume_jacobian[1][1]);
        EXPECT_EQ(entries(block), alone(*vertices, field.volume_jacobian[1][1]));
        treeval::vol_jacobian(bench.ev, block, mesh.volume_jacobian[1][2]);
        const std::vector<double> repeated = entries(block);
        EXPECT_EQ(repeated, alone(*vertices, mesh.volume_jacobian[1][2]));
        if (vertices != &skewed[dimension - 1]) continue;
        // In the first cell the field's diffusion was kept and served the mesh's block; a line's
        // is one product, made as fast as copied, and not kept.
        ASSERT_EQ(products.nodes, bench.cell.node_count);
        EXPECT_EQ(products.recent[0].entries, dimension == 1 ? std::vector<double>{} : repeated);
        EXPECT_TRUE(products.recent[1].entries.empty());
    }
}

TEST_P(OnEachElement, AStraightCellWhosePointsWaitGivesTheVectorsThatPlacedPointsGive) {
    // The convection that the moving nodes see, a slope times the mesh's rate whose slope is also
    // a term against the weights' slopes, and a global times a value: the reference cell gives
    // them as placed points do, to the bit, against the cell's own weights and others; so it
    // gives a cell's sources, which no term of nodal values joins. A term that only placed points
    // give has them placed.
    cell_bench bench{dimension, order,
                     "variables u(1) v(1) xm = move(x) global variables g(1)\n"
                     "equations\n"
                     "u: div(grad(u)) + g * u + 3 = dt(u)\n"
                     "v: del2(v) + sin(u) * v + x = dt(v)\n"
                     "xm: div(grad(xm)) = 0\n"
                     "g: dt(g) = 1\n"};
    bench.renumber_backwards();
    const eqnrec& plain = bench.run.formulas->equations[1];
    const eqnrec& traced = bench.run.formulas->equations[2];
    const auto integral = [&](bool waiting, basis_id weights, const treevector& terms) {
        if (waiting)
            treeval::deferred_volume_weights(bench.ev, bench.cell, weights);
        else
            treeval::volume_weights(bench.ev, bench.cell, weights);
        const double measure = bench.cell.measure;
        const dvector values = bench.galerkin(terms[1]);
        return std::pair{measure, std::vector(values.begin(), values.end())};
    };
    const auto vector = [&](bool waiting, basis_id weights, const eqnrec& equation) {
        return integral(waiting, weights, equation.galerkin);
    };
    const basis_id bubbles[] = {basis_id::linerr2, order == 1 ? basis_id::trierr3 : basis_id::trierr,
                                order == 1 ? basis_id::teterr4 : basis_id::teterr};
    for (const basis_id weights : {bench.cell.basis, bubbles[dimension - 1],
                                   select_basis(dimension, order == 3 ? 1 : order + 1)}) {
        SCOPED_TRACE(static_cast<int>(weights));
        EXPECT_EQ(vector(true, weights, plain), vector(false, weights, plain));
        vector(true, weights, plain);
        // A line's equation keeps its second derivatives, which the points give.
        if (dimension > 1) {
            EXPECT_EQ(bench.ev.cell_points->unplaced, &bench.cell) << "the points were placed";
        }
        EXPECT_EQ(vector(true, weights, traced), vector(false, weights, traced));
        vector(true, weights, traced);
        EXPECT_EQ(bench.ev.cell_points->unplaced, nullptr);
        EXPECT_EQ(integral(true, weights, plain.source), integral(false, weights, plain.source));
        integral(true, weights, plain.source);
        EXPECT_EQ(bench.ev.cell_points->unplaced, &bench.cell) << "placed for a source";
        EXPECT_EQ(integral(true, weights, traced.source), integral(false, weights, traced.source));
        integral(true, weights, traced.source);
        EXPECT_EQ(bench.ev.cell_points->unplaced, nullptr);
    }

    // Points that wait for the assembly, for the cell's own weights, give the same.
    const auto when_asked = [&](const treevector& terms) {
        treeval::volume_weights_when_asked(bench.ev, bench.cell);
        const double measure = bench.cell.measure;
        const dvector values = bench.galerkin(terms[1]);
        return std::pair{measure, std::vector(values.begin(), values.end())};
    };
    for (const treevector* terms : {&plain.galerkin, &plain.source}) {
        EXPECT_EQ(when_asked(*terms), integral(false, bench.cell.basis, *terms));
        when_asked(*terms);
        if (dimension > 1) {
            EXPECT_TRUE(bench.ev.cell_points->volume_pending) << "the points were placed";
        }
    }
    EXPECT_EQ(when_asked(traced.source), integral(false, bench.cell.basis, traced.source));

    // A memory reads each tree once while it lives, and again for another solution.
    const auto plain_vector = [&] { return vector(true, bench.cell.basis, plain); };
    const auto before = plain_vector();
    dvector2 other = bench.random_set();
    bench.ev.solution = &other;
    const auto with_other = plain_vector();
    bench.ev.solution = &bench.solution;
    EXPECT_NE(with_other, before);
    {
        const treeval::galerkin_memory memory{bench.ev};
        EXPECT_EQ(plain_vector(), before);
        EXPECT_EQ(plain_vector(), before);
        bench.ev.solution = &other;
        EXPECT_EQ(plain_vector(), with_other);
        bench.ev.solution = &bench.solution;
    }
    EXPECT_EQ(bench.ev.cell_points->memory, nullptr);

    // A curved cell has no constant map: its points are placed at once.
    if (dimension == 1 || order == 1) return;
    bench.bend_cell();
    ASSERT_TRUE(bench.cell.curved);
    EXPECT_EQ(vector(true, bench.cell.basis, plain), vector(false, bench.cell.basis, plain));
}

TEST_P(OnEachElement, TheWeakFormWithItsSurfaceTermEqualsTheStrongForm) {
    if (dimension == 1) return;  // the ends of a line have no side integrals
    for (const char* selectors : {"", "select firstparts"}) {
        // Every term is of the solution's degree at most, so the rules integrate it exactly.
        cell_bench bench{dimension, std::min(order, 2),
                         std::string{selectors} +
                             " variables u\n"
                             "definitions strong = (1 + x) * dxx(u) - dxy(u) / 2 + div(y * "
                             "grad(u)) - 3 * dy(u) + u\n"
                             "equations u: (1 + x) * dxx(u) - dxy(u) / 2 + div(y * grad(u)) - 3 * "
                             "dy(u) + u = 0"};
        const eqnrec& equation = bench.run.formulas->equations[1];
        dvector weak = bench.galerkin(equation.galerkin[1]), side_part, strong;
        treeval::vol_moments(bench.ev, strong,
                             params::find_param_tree(bench.run.formulas->parameters, 1, 1));
        treeval::surface_weights(bench.ev, bench.cell);
        for (int side = 1; side <= dimension + 1; ++side) {
            treeval::surf_galerkin(bench.ev, side_part, equation.surface_galerkin[1], side);
            std::ranges::transform(weak, side_part, weak.begin(), std::plus{});
        }
        EXPECT_THAT(weak, testing::Pointwise(testing::DoubleNear(1e-11), strong)) << selectors;
    }
}

TEST_P(OnEachElement, SidesHaveTheirMeasureAndPairByPosition) {
    if (dimension == 1) return;
    cell_bench bench{dimension, order, "variables u equations u: del2(u) = 0"};
    const std::vector<point3>& corners = skewed[dimension - 1];
    const point3 edge = corners[1] - corners[0];
    treeval::surface_weights(bench.ev, bench.cell);
    EXPECT_NEAR(treeval::surf_integrate(bench.ev, *formula{1}, dimension + 1),
                dimension == 2 ? norm(edge) : norm(cross(edge, corners[2] - corners[0])) / 2,
                1e-13);

    // The partner shares the last side and has its vertices in every possible order.
    evaluator other;
    other.set_rules(dimension, order);
    std::vector<int> vertex(dimension + 1);
    std::iota(vertex.begin(), vertex.end(), 0);
    do {
        std::vector<point3> vertices;
        for (const int k : vertex) vertices.push_back(k == dimension ? -corners[k] : corners[k]);
        elements partner = cell_on(vertices, order);
        treeval::surface_weights(other, partner);
        treeval::link_sides(
            bench.ev, dimension + 1, other,
            1 + static_cast<int>(std::ranges::find(vertex, dimension) - vertex.begin()));
        locvector& points = treeval::side_points(bench.ev, dimension + 1);
        for (int p = 1; p <= points.size(); ++p)
            ASSERT_LT(distance(points[p].point, points[p].neighbour->point), 1e-13);
    } while (std::ranges::next_permutation(vertex).found);
}

TEST(CellIntegrals, TheUnitTriangleGivesTheTextbookMatrices) {
    cell_bench bench{2, 1, "variables u(1) equations u: dt(u) - del2(u) = 6"};
    bench.cell = cell_on({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1);
    treeval::volume_weights(bench.ev, bench.cell);
    const eqnrec& equation = bench.run.formulas->equations[1];
    const auto near = [](std::vector<double> values) {
        return testing::Pointwise(testing::DoubleNear(1e-14), values);
    };
    dmatrix matrix;
    treeval::vol_jacobian(bench.ev, matrix, equation.volume_jacobian[1][1]);
    EXPECT_THAT(std::vector(matrix.entries().begin(), matrix.entries().end()),
                near({1, -0.5, -0.5, -0.5, 0.5, 0, -0.5, 0, 0.5}));
    treeval::vol_jacobian(bench.ev, matrix, equation.time_jacobian[1][1]);
    matrix.scale(24);
    EXPECT_THAT(std::vector(matrix.entries().begin(), matrix.entries().end()),
                near({2, 1, 1, 1, 2, 1, 1, 1, 2}));
    EXPECT_THAT(bench.galerkin(equation.source[1]), near({1, 1, 1}));
    EXPECT_FALSE(bench.run.settings.nonlinear);
}

TEST(CellIntegrals, AJacobianTermOfTheWrongWidthIsRefusedUnlessItVanishes) {
    cell_bench bench{2, 1, "variables u equations u: del2(u) = 1"};
    const eqnrec& equation = bench.run.formulas->equations[1];
    dmatrix matrix;
    // Dropping the term would leave a wrong matrix for the solver.
    EXPECT_THROW(treeval::scalar_jacobian(bench.ev, matrix, equation.volume_jacobian[1][1]),
                 rt_exception);
    const formula constant = call(opcode::integral, 2.0);
    EXPECT_THROW(treeval::vol_jacobian(bench.ev, matrix, &*constant), rt_exception);
    const formula vanishing = call(opcode::integral, 0.0) + call(opcode::integral, 0.0);
    treeval::vol_jacobian(bench.ev, matrix, &*vanishing);
    EXPECT_EQ(matrix.rows() * matrix.columns(), 9);
    EXPECT_TRUE(std::ranges::all_of(matrix.entries(), [](double value) { return value == 0; }));
}

TEST(CellIntegrals, BasisArraysOfTwoLengthsAreListedAndRefused) {
    cell_bench bench{2, 1, "variables u equations u: del2(u) = 1"};
    bench.ev.state->common(1).set_zeros(bench.cell.node_count + 1);
    tree_ptr stored = trees::new_node(opcode::subref, 1);
    const formula product = call(
        opcode::integral, formula{trees::new_node(opcode::febasis)} * formula{std::move(stored)});
    dmatrix matrix;
    EXPECT_THROW(treeval::vol_jacobian(bench.ev, matrix, &*product), rt_exception);
    EXPECT_THAT(bench.job.debug_output(), testing::ContainsRegex("FAILED:(.|\n)*SIZE MISMATCH"));
}

TEST(CellIntegrals, UpwindingLeansTheWeightsAlongTheFlow) {
    cell_bench bench{1, 1, "variables u equations u: 2 * dx(u) - 0.7 * dxx(u) = 1"};
    const eqnrec& equation = bench.run.formulas->equations[1];
    ASSERT_TRUE(bench.run.variables[1].upwind);
    treeval::upwind_weights(bench.ev, equation.upwind_diffusion[1], equation.upwind_velocity[1], 1);
    // The cell is 0.7 long, so its Peclet number is 1.
    const double lean = 1 / std::tanh(1.0) - 1;
    EXPECT_THAT(bench.galerkin(equation.source[1]),
                testing::ElementsAre(testing::DoubleNear(0.35 * (1 - lean), 1e-13),
                                     testing::DoubleNear(0.35 * (1 + lean), 1e-13)));
}

}  // namespace
