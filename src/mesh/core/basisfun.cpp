/*
 * Evaluates the shape functions of each element type and their derivatives up to the third. The
 * formulas are written once, in shape_functions, as a template: plain doubles give values, and
 * one, two or three nested levels of dual give first, second or third derivatives. The public
 * functions check the basis number, size the outputs, seed the coordinates with differentiable and
 * copy the wanted parts out. Tables of node coordinates and node links complete the picture; they
 * use the same node order as the formulas, so a change of order has to be made in all of them.
 */
#include "mesh/core/basisfun.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "mesh/core/numbering.h"

namespace {

/// A value with its derivatives along the three independent local coordinates. Evaluating the
/// shape functions in this arithmetic differentiates them exactly; each level of nesting adds one
/// more derivative.
template <class T>
struct dual {
    T value{};
    std::array<T, 3> d{};

    dual() = default;
    // A constant has zero derivatives. The constructor is explicit, so a plain number in a formula
    // picks the overloads that take a double.
    explicit dual(double constant) : value{constant} {}
    dual(const T& v, const std::array<T, 3>& derivatives) : value{v}, d{derivatives} {}

    friend dual operator+(const dual& a, const dual& b) {
        return {a.value + b.value, {a.d[0] + b.d[0], a.d[1] + b.d[1], a.d[2] + b.d[2]}};
    }
    friend dual operator*(double s, const dual& a) {
        return {s * a.value, {s * a.d[0], s * a.d[1], s * a.d[2]}};
    }
    // With T itself a dual, these products apply the product rule again one level down. For x * x
    // at x = 0.3 and two levels, the value is 0.09, the first derivative 0.6 and the second 2.
    friend dual operator*(const dual& a, const dual& b) {
        const auto product_rule = [&](int i) { return a.value * b.d[i] + a.d[i] * b.value; };
        return {a.value * b.value, {product_rule(0), product_rule(1), product_rule(2)}};
    }
    friend dual operator-(const dual& a, const dual& b) { return a + -1.0 * b; }
    friend dual operator-(const dual& a, double s) { return {a.value - s, a.d}; }
};

template <class T>
using coordinates = std::array<T, 4>;

/// Makes the first `dimension` coordinates independent, and the next one 1 minus their sum.
template <class T>
coordinates<dual<T>> differentiable(const coordinates<T>& point, int dimension) {
    // For a triangle the derivative parts become (1,0,0), (0,1,0), (-1,-1,0) and (0,0,0): the
    // third coordinate falls as either of the first two grows. The seeds are constants, so
    // applying this function to its own result adds a level without giving the coordinates second
    // derivatives of their own.
    coordinates<dual<T>> result{};
    for (int k = 0; k < 4; ++k) result[k].value = point[k];
    for (int i = 0; i < dimension; ++i) {
        result[i].d[i] = T{1};
        result[dimension].d[i] = T{-1};
    }
    return result;
}

/// Writes the shape functions of a basis, in node order, from `n` on.
template <class T>
void shape_functions(basis_id basis, const coordinates<T>& point, T* n) {
    const auto& [a, b, c, d] = point;
    // Each call of put moves n on, so consecutive calls continue the same list. The caller's
    // buffer must hold the basis's full node count.
    const auto put = [&n](const auto&... functions) { ((*n++ = functions), ...); };
    // 1 at its own vertex and 0 where l is 0 or 1/2, which covers the other nodes of a quadratic
    // element.
    const auto vertex2 = [](const T& l) { return l * (2 * l - 1); };
    const auto edge2 = [](const T& l, const T& m) { return 4 * l * m; };
    // 1 at l = 1 and 0 at l = 0, 1/3 and 2/3, the levels of the other cubic nodes.
    const auto vertex3 = [](const T& l) { return 0.5 * l * (3 * l - 1) * (3 * l - 2); };
    // Belongs to the edge node nearer to the vertex of `near`: at near = 2/3 and far = 1/3 it is
    // 4.5 · 2/3 · 1 · 1/3 = 1. Swapping the arguments gives the other node of that edge.
    const auto edge3 = [](const T& near, const T& far) {
        return 4.5 * near * (3 * near - 1) * far;
    };
    const auto face3 = [](const T& l, const T& m, const T& k) { return 27 * l * m * k; };

    using enum basis_id;
    switch (basis) {
    case no_basis: return put(T{1});
    case lin2: return put(a, b);
    // As a + b = 1, a * (a - b) equals a * (2a - 1), the same function as vertex2. At a = 0.25 the
    // three values are -0.125, 0.375 and 0.75, with sum 1.
    case lin3: return put(a * (a - b), b * (b - a), edge2(a, b));
    case lin4: return put(vertex3(a), vertex3(b), edge3(a, b), edge3(b, a));
    case tri3: return put(a, b, c);
    case tri6:
        return put(vertex2(a), vertex2(b), vertex2(c), edge2(b, c), edge2(a, c), edge2(a, b));
    case tri9: {
        // The centre function of tri10 is shared out among the other nine.
        const T sixth = (1.0 / 6) * face3(a, b, c);
        // Three shares of -1/6 and six of 1/4 add up to one whole centre function, so the nine
        // functions still sum to 1.
        const T quarter = 0.25 * face3(a, b, c);
        put(vertex3(a) - sixth, vertex3(b) - sixth, vertex3(c) - sixth);
        put(edge3(b, c) + quarter, edge3(c, a) + quarter, edge3(a, b) + quarter);
        return put(edge3(c, b) + quarter, edge3(a, c) + quarter, edge3(b, a) + quarter);
    }
    case tri10:
        put(vertex3(a), vertex3(b), vertex3(c), edge3(b, c), edge3(c, a), edge3(a, b));
        return put(edge3(c, b), edge3(a, c), edge3(b, a), face3(a, b, c));
    case tet4: return put(a, b, c, d);
    case tet10:
        put(vertex2(a), vertex2(b), vertex2(c), vertex2(d));
        return put(edge2(b, c), edge2(a, c), edge2(a, b), edge2(a, d), edge2(b, d), edge2(c, d));
    case tet20:
        put(vertex3(a), vertex3(b), vertex3(c), vertex3(d));
        put(edge3(b, c), edge3(c, a), edge3(a, b), edge3(d, a), edge3(d, b), edge3(d, c));
        put(edge3(c, b), edge3(a, c), edge3(b, a), edge3(a, d), edge3(b, d), edge3(c, d));
        return put(face3(b, c, d), face3(a, c, d), face3(a, b, d), face3(a, b, c));
    // From here on each function has every vertex coordinate as a factor and so vanishes on the
    // whole boundary of the cell.
    case linerr: return put(4 * a * b);
    case trierr: return put(9 * a * b * c);
    case teterr: return put(16 * a * b * c * d);
    case linerr2: return put(1.5 * a * a * b, 1.5 * a * b * b);
    // At (1/2, 1/4, 1/4) the bubble is 64/32 = 2, and times a it gives 1, the peak of the first
    // function.
    case trierr3: {
        const T bubble = 64 * a * b * c;
        return put(bubble * a, bubble * b, bubble * c);
    }
    // The factor makes each peak 1 here as well: at (2/5, 1/5, 1/5, 1/5) the bubble is 2.5, times
    // 2/5.
    case teterr4: {
        const T bubble = 781.25 * a * b * c * d;
        return put(bubble * a, bubble * b, bubble * c, bubble * d);
    }
    }
}

// Guards the table lookup and, through its callers, shape_functions, whose switch writes nothing
// for a number outside the enumeration.
const basis_info& checked_info(basis_id basis) {
    if (static_cast<int>(basis) >= basis_count) basisfun::traporder(basis);
    return basis_of(basis);
}

// Relies on the enumerators from lin2 to tet20 being contiguous, as does the loop that fills the
// table in node_coords.
bool is_element_basis(basis_id basis) {
    return basis >= basis_id::lin2 && basis <= basis_id::tet20;
}

/// False for `no_basis`, whose higher derivatives are all 0; traps for a basis without higher
/// derivatives in `dimension`.
bool has_higher_derivatives(basis_id basis, int dimension) {
    if (basis == basis_id::no_basis) return false;
    if (!is_element_basis(basis) || basis_of(basis).dimension != dimension)
        basisfun::traporder(basis);
    return true;
}

/// Fills the upper triangle of the second derivatives, row by row.
int second_derivatives(const local_coords& point, basis_id basis, int dimension,
                       std::initializer_list<dvector*> outputs) {
    const basis_info& info = checked_info(basis);
    // Done before the test below, so that no_basis yields one zero in each output.
    for (dvector* out : outputs) out->assign(info.nodes, 0);
    if (!has_higher_derivatives(basis, dimension)) return info.nodes;

    std::array<dual<dual<double>>, max_cell_nodes> n;
    shape_functions(basis, differentiable(differentiable(point.value, dimension), dimension),
                    n.data());
    auto out = outputs.begin();
    // The outputs are taken in the order 11, 12, 13, 22, 23, 33, cut to the dimension; the lists
    // passed by the basis_pp functions must match it. The mixed derivatives are symmetric, so j
    // starts at i.
    for (int i = 0; i < dimension; ++i)
        for (int j = i; j < dimension; ++j, ++out)
            for (int k = 1; k <= info.nodes; ++k) (**out)[k] = n[k - 1].d[i].d[j];
    return info.nodes;
}

using link_table = std::vector<position_list>;

// Entry i - 1 lists the neighbours of node i, as node numbers from 1. In tri6, node 4 lies between
// vertices 2 and 3 and is linked to both.
link_table links_of(basis_id basis) {
    using enum basis_id;
    switch (basis) {
    case lin2: return {{2}, {1}};
    case lin3: return {{3}, {3}, {1, 2}};
    case lin4: return {{3}, {4}, {1, 4}, {2, 3}};
    case tri3: return {{2, 3}, {3, 1}, {1, 2}};
    case tri6: return {{5, 6}, {6, 4}, {4, 5}, {2, 3}, {3, 1}, {1, 2}};
    case tri9: return {{6, 8}, {4, 9}, {5, 7}, {2, 7}, {3, 8}, {1, 9}, {4, 3}, {5, 1}, {6, 2}};
    case tri10: {
        link_table links = links_of(tri9);
        // The links of the centre node go one way: the lists of nodes 1 to 9 do not mention node
        // 10. The four face nodes of tet20 are treated alike.
        links.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9});
        return links;
    }
    case tet4: return {{2, 3, 4}, {3, 4, 1}, {4, 1, 2}, {1, 2, 3}};
    case tet10:
        return {{6, 7, 8}, {5, 7, 9}, {5, 6, 10}, {8, 9, 10}, {2, 3},
                {1, 3},    {1, 2},    {1, 4},     {2, 4},     {3, 4}};
    case tet20:
        // clang-format off
        return {{7, 12, 14}, {5, 13, 15}, {6, 11, 16}, {8, 9, 10},
                {2, 11}, {3, 12}, {1, 13}, {4, 14}, {4, 15}, {4, 16},
                {5, 3}, {6, 1}, {7, 2}, {1, 8}, {2, 9}, {3, 10},
                {5, 9, 10, 11, 15, 16}, {6, 8, 10, 12, 14, 16},
                {7, 8, 9, 13, 14, 15}, {5, 6, 7, 11, 12, 13}};
        // clang-format on
    default: exec_err("ILLEGAL BASIS SELECTOR.");
    }
}

}  // namespace

namespace basisfun {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Nodes count from 1, hence the extra column; rows of bases without lattice nodes
// stay zero. Neither index is checked here.
const local_coords& node_coords(basis_id basis, int node) {
    static const auto tables = [] {
        std::array<std::array<local_coords, max_cell_nodes + 1>, basis_count> all{};
        for (int b = 1; is_element_basis(static_cast<basis_id>(b)); ++b)
            for (int k = 1; k <= basis_table[b].nodes; ++k)
                for (int i = 0; i < 4; ++i)
                    all[b][k].value[i] = numbering::lattice_point(static_cast<basis_id>(b), k)[i] /
                                         static_cast<double>(basis_table[b].order);
        return all;
    }();
    return tables[static_cast<int>(basis)][node];
}

void node_links(basis_id basis, bvector2& lists) {
    lists.clear();
    for (const position_list& links : links_of(basis)) {
        bvector& list = lists[lists.push({})];
        for (const std::uint8_t node : links) list.push(node);
    }
}

void print_point(const local_coords& point, std::FILE* out, int n, const char* before,
                 const char* after) {
    std::fputs(before, out);
    // A cell of dimension n has n + 1 coordinates, so a triangle prints three; the clamp keeps the
    // count between 2 and 4.
    for (int k = 1; k <= std::clamp(n + 1, 2, 4); ++k)
        std::fprintf(out, k == 1 ? "(%s" : ",%s", bstring::assign_real_default(point[k]).c_str());
    std::fprintf(out, ")%s", after);
}

// t = 0 gives a and t = 1 gives b. Coordinates that sum to 1 in both points also do so in the
// result.
local_coords interpolate_coords(const local_coords& a, const local_coords& b, double t) {
    local_coords result;
    for (int k = 1; k <= 4; ++k) result[k] = t * b[k] + (1 - t) * a[k];
    return result;
}

int basis(const local_coords& point, dvector& values, basis_id basis) {
    values.resize(checked_info(basis).nodes);
    shape_functions(basis, point.value, values.data());
    return values.size();
}

// Unlike the higher derivatives, this accepts the error bases too. For tri3 the rows are (1, 0,
// -1) and (0, 1, -1). For no_basis the matrix has no rows, yet the returned count is 1.
int basis_p(const local_coords& point, dmatrix& derivatives, basis_id basis) {
    const basis_info& info = checked_info(basis);
    std::array<dual<double>, max_cell_nodes> n;
    shape_functions(basis, differentiable(point.value, info.dimension), n.data());
    derivatives.resize(info.dimension, info.nodes);
    for (int i = 1; i <= info.dimension; ++i)
        for (int k = 1; k <= info.nodes; ++k) derivatives(i, k) = n[k - 1].d[i - 1];
    return info.nodes;
}

int basis_pp1(const local_coords& point, dvector& d11, basis_id basis) {
    return second_derivatives(point, basis, 1, {&d11});
}

int basis_pp2(const local_coords& point, dvector& d11, dvector& d12, dvector& d22, basis_id basis) {
    return second_derivatives(point, basis, 2, {&d11, &d12, &d22});
}

int basis_pp3(const local_coords& point, dvector& d11, dvector& d12, dvector& d13, dvector& d22,
              dvector& d23, dvector& d33, basis_id basis) {
    return second_derivatives(point, basis, 3, {&d11, &d12, &d13, &d22, &d23, &d33});
}

int basis_ppp(const local_coords& point, third_derivatives& derivatives, basis_id basis) {
    const basis_info& info = checked_info(basis);
    const int dimension = info.dimension;
    // Covers the vectors beyond the cell's dimension too, so a line element leaves zeros there and
    // not results of an earlier call.
    for (auto& plane : derivatives)
        for (auto& row : plane)
            for (dvector& out : row) out.assign(info.nodes, 0);
    if (!has_higher_derivatives(basis, dimension)) return info.nodes;

    std::array<dual<dual<dual<double>>>, max_cell_nodes> n;
    shape_functions(
        basis,
        differentiable(differentiable(differentiable(point.value, dimension), dimension),
                       dimension),
        n.data());
    // Fills every order of the indices, unlike second_derivatives, so callers may index without
    // sorting.
    for (int i = 0; i < dimension; ++i)
        for (int j = 0; j < dimension; ++j)
            for (int k = 0; k < dimension; ++k)
                for (int node = 1; node <= info.nodes; ++node)
                    derivatives[i][j][k][node] = n[node - 1].d[i].d[j].d[k];
    return info.nodes;
}

// Reports the number and not the name from basis_table, because checked_info calls this for
// numbers beyond the end of that table.
void traporder(basis_id basis) { exec_err(strformat("ILLEGAL BASIS=%d", static_cast<int>(basis))); }

}  // namespace basisfun
