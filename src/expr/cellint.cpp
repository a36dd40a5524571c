#include "expr/cellint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "baselib/containers/listing.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "expr/cell_quadrature.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/treeprint.h"
#include "mesh/core/basisfun.h"
#include "mesh/core/compmesh.h"
#include "solve/fitrec.h"
#include "solve/pdedat.h"

namespace treeval {
namespace {

/// Makes each point current in turn.
template <class Visit>
void for_each_point(evaluator& ev, locvector& points, const Visit& visit) {
    for (int q = 1; q <= points.size(); ++q) visit(*(ev.point = &points[q]));
}

/// Hands the terms of a weak form, in order, to `visit` with their signs.
template <class Visit>
void for_each_term(const tree* node, double sign, const Visit& visit) {
    if (trees::is_zero(node)) return;
    switch (node->op) {
    case opcode::negateop: return for_each_term(node->child(1), -sign, visit);
    case opcode::passive: return for_each_term(node->child(1), sign, visit);
    case opcode::addop:
    case opcode::subop:
        for_each_term(node->child(1), sign, visit);
        return for_each_term(node->child(2), node->is(opcode::addop) ? sign : -sign, visit);
    default: return visit(*node, sign);
    }
}

const dvector& basis_slope(locator& at, int axis) {
    if (!at.gradient_valid) at.local_basisx();
    return slope_along(at, axis);
}

/// The weight functions at the current point, differentiated as the tags say.
const dvector& nodal_weights(evaluator& ev, const deriv_tags& tags) {
    locator& at = *ev.point;
    const int axis = tags[0];
    if (axis == 0 && tags[1] == tag_upwind_shift) {
        if (ev.upwinding && ev.cell_points->own_weights) return at.upwind_shift;
        ev.no_weights.assign(ev.cell_points->weight_count, 0);
        return ev.no_weights;
    }
    if (ev.cell_points->own_weights && tags[1] == 0) {
        if (axis == 0) return ev.upwinding ? at.upwind_values : at.values;
        if (at.gradient_valid && axis <= at.element->dimension) return slope_along(at, axis);
    }
    if (axis && tags[1]) exec_err("HIGH-ORDER BASIS");
    if (axis > at.element->dimension) exec_err("Illegal Coord");
    if (ev.cell_points->own_weights)
        return axis ? basis_slope(at, axis) : ev.upwinding ? at.upwind_values : at.values;
    return axis == 0 ? at.weight_values : at.weight_slope(axis);
}

/// The weight of a side point for a `bintegral`: plain, or times a component of the normal.
double side_weight(const locator& at, const tree& term) {
    const int axis = term.tags[0];
    return axis == 0 ? at.surface_weight : axis <= tag_z ? at.weighted_normal[axis] : 0;
}

/// sum += factor * values, two entries at a time: each entry takes the same product and sum as
/// alone, so the result is the same to the last bit.
void add_multiple(double* __restrict sum, double factor, const double* __restrict values,
                  int count) {
    using two = double __attribute__((vector_size(2 * sizeof(double))));
    const two factors = {factor, factor};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        two entries, addends;
        std::memcpy(&entries, sum + i, sizeof entries);
        std::memcpy(&addends, values + i, sizeof addends);
        entries += factors * addends;
        std::memcpy(sum + i, &entries, sizeof entries);
    }
    for (; i < count; ++i) sum[i] += factor * values[i];
}

/// sum += first * these + second * those, two entries at a time.
void add_two_multiples(double* __restrict sum, double first, const double* __restrict these,
                       double second, const double* __restrict those, int count) {
    using two = double __attribute__((vector_size(2 * sizeof(double))));
    const two firsts = {first, first}, seconds = {second, second};
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        two entries, a, b;
        std::memcpy(&entries, sum + i, sizeof entries);
        std::memcpy(&a, these + i, sizeof a);
        std::memcpy(&b, those + i, sizeof b);
        entries += firsts * a + seconds * b;
        std::memcpy(sum + i, &entries, sizeof entries);
    }
    for (; i < count; ++i) sum[i] += first * these[i] + second * those[i];
}

/// matrix += factor * column * row, for rows of `Width` entries (any width when that is 0).
template <int Width>
void add_rows(dmatrix& matrix, double factor, const double* column, const double* __restrict row,
              int width) {
    double* __restrict entries = matrix.entries().data();
    const int rows = matrix.rows(), columns = matrix.columns();
    for (int i = 0; i < rows; ++i, entries += columns) {
        const double scale = factor * column[i];
#pragma GCC unroll 10
        for (int j = 0; j < (Width ? Width : width); ++j) entries[j] += scale * row[j];
    }
}

/// matrix += factor * column * row. The widths of the quadratic cells have loops of their own.
void add_rowcol(dmatrix& matrix, double factor, const double* column, const double* row,
                int width) {
    const auto add = width == 6 ? add_rows<6> : width == 10 ? add_rows<10> : add_rows<0>;
    add(matrix, factor, column, row, width);
}

void eval_vg(evaluator& ev, double* sum, const tree* root, double scale);

/// Adds `factor` times the integrand of one term of a Galerkin tree at the current point.
void add_galerkin_term(evaluator& ev, double* sum, const tree& term, double factor) {
    const int count = ev.cell_points->weight_count;
    if (term.is(opcode::integral)) {
        const double value = eval(ev, term.child(1));
        add_multiple(sum, factor * value, nodal_weights(ev, term.tags).data(), count);
    } else if (term.is(opcode::square)) {
        basis_array inner;
        inner.set_zeros(count);
        eval_vg(ev, inner.values, term.child(1), 1);
        for (int i = 0; i < count; ++i) sum[i] += factor * inner.values[i] * inner.values[i];
    } else if (term.is(opcode::realval)) {
        for (int i = 0; i < count; ++i) sum[i] += factor * term.value;
    } else {
        trees::trapop(term);
    }
}

/// Adds `scale` times the integrand of a Galerkin tree at the current point, by weight function.
void eval_vg(evaluator& ev, double* sum, const tree* root, double scale) {
    for_each_term(root, scale, [&](const tree& term, double factor) {
        add_galerkin_term(ev, sum, term, factor);
    });
}

/// The weighted value of a surface Galerkin tree at the current point.
double eval_sg(evaluator& ev, const tree* root) {
    double sum = 0;
    for_each_term(root, 1, [&](const tree& term, double sign) {
        if (term.is(opcode::realval))
            sum += sign * term.value;
        else if (term.is(opcode::bintegral))
            sum += sign * eval(ev, term.child(1)) * side_weight(*ev.point, term);
        else
            trees::trapop(term);
    });
    return sum;
}

/// A term whose row does not span the cell's unknowns cannot be added, and without it the
/// Jacobian would be wrong: lists the term, the Jacobian so far and the row, and stops.
[[noreturn]] void trap_width(const tree& term, const dmatrix& matrix, const basis_array& row) {
    debug_print("MISMATCH LEFT=(%d,%d) RIGHT=(%d,%d)\n", matrix.rows(), matrix.columns(),
                matrix.rows(), row.size);
    trees::print_tree(term, debug_stream(), "VOL_JACOBIAN");
    listing::print_blocked(debug_stream(), matrix, "JM");
    dvector values;
    row.copy_to(values);
    listing::print(debug_stream(), values, "JW");
    exec_err("SIZE MISMATCH");
}

/// Adds the point Jacobian at the current point, times its weight. A term that vanishes there may
/// have any width.
void eval_vj(evaluator& ev, dmatrix& matrix, const tree* root) {
    basis_array row;
    for_each_term(root, ev.point->volume_weight, [&](const tree& term, double factor) {
        if (term.is(opcode::bintegral)) return;
        if (!term.is(opcode::integral)) trees::trapop(term);
        eval_ba(ev, row, term.child(1));
        if (row.size == matrix.columns())
            add_rowcol(matrix, factor, nodal_weights(ev, term.tags).data(), row.values, row.size);
        else if (std::ranges::any_of(row, [](double value) { return value != 0; }))
            trap_width(term, matrix, row);
    });
}

/// The weighted row of a surface Jacobian tree at the current point.
void eval_sj(evaluator& ev, basis_array& sum, const tree* root) {
    basis_array row;
    sum.set(0);
    for_each_term(root, 1, [&](const tree& term, double sign) {
        if (term.is(opcode::integral)) return;
        if (term.is(opcode::bintegral)) {
            eval_ba(ev, row, term.child(1));
            sign *= side_weight(*ev.point, term);
        } else {
            if (!term.is(opcode::realval)) trees::trapop(term);
            row.set(term.value);
        }
        combine(term, sum, row, [sign](double a, double b) { return a + sign * b; });
    });
}

/// A term of a Jacobian tree, read once for all the points of a cell. Where the term's row is a
/// basis function or a slope of one (or a shared row), alone or times a constant or a plain
/// value, the row comes straight from the point's tables with the products that the tree would
/// give; any other row is evaluated as a tree. Without defaults, so that a list of them for every
/// block costs nothing until its terms are read.
struct jacobian_term {
    const tree* term;
    double sign;
    const tree* row;     ///< the basis leaf, shared row or definition read; none: a tree
    const tree* factor;  ///< a leaf that multiplies the row at each point, or none
    double multiple;     ///< of the row, or -1 or 1 for a negated factor
    /// Where a straight cell's block may take the term from the basis products: the basis leaf
    /// of its row, alone (`product`) or times a field's value (`field_row`); else none. Set by
    /// `classify_terms`.
    const tree* product;
    const tree* field_row;
};

bool is_leaf(const tree& node) {
    return std::ranges::all_of(node.children, [](const tree_ptr& child) { return !child; });
}

/// A leaf that a basis array takes as its single value, so that it multiplies a row as the tree
/// would. The derivative of a VAL and the basis leaves have arrays of their own.
bool is_plain_factor(const tree* node) {
    if (!node || !is_leaf(*node)) return false;
    switch (node->kind()) {
    case opclass::binop:
    case opclass::unop:
    case opclass::integrop:
    case opclass::vectorop: return false;
    default: break;
    }
    using enum opcode;
    return !node->is(febasis) && !node->is(valop) && !node->is(subref) && !node->is(subdef);
}

/// A row read from the tables: a first-order basis leaf, the definition of one, or a shared row.
bool is_table_row(const tree* node) {
    if (!node) return false;
    if (node->is(opcode::subdef))
        node = node->child(1);
    else if (node->is(opcode::subref))
        return true;
    return node && node->is(opcode::febasis) && node->tags[1] == 0;
}

/// Takes passive marks, negations and at most one product off the top of a term, down to the
/// first node that `stop` accepts or that is none of these. `take_factor` (left, right) records
/// the product's factor and returns its other operand, or none where the product is not a scaling;
/// then none is returned.
template <class Stop, class TakeFactor>
const tree* unscaled(const tree* node, bool& negated, Stop stop, TakeFactor take_factor) {
    negated = false;
    bool scaled = false;
    while (node && !stop(node)) {
        if (node->is(opcode::passive)) {
            node = node->child(1);
        } else if (node->is(opcode::negateop)) {
            negated = !negated;
            node = node->child(1);
        } else if (node->is(opcode::mulop) && !scaled) {
            node = take_factor(node->child(1), node->child(2));
            scaled = true;
        } else {
            break;
        }
    }
    return node;
}

/// Reads the row of a term as a table row, negated or not, times at most one constant or plain
/// leaf; false where the row is another tree.
bool read_row(const tree* node, jacobian_term& read) {
    bool negated = false;
    read.multiple = 1;
    read.factor = nullptr;
    node = unscaled(node, negated, is_table_row, [&](const tree* left, const tree* right) {
        const tree* other = is_plain_factor(left) ? right : left;
        const tree* factor = other == right ? left : right;
        if (!is_plain_factor(factor)) return static_cast<const tree*>(nullptr);
        if (factor->is_constant())
            read.multiple = factor->value;
        else
            read.factor = factor;
        return other;
    });
    if (!is_table_row(node)) return false;
    if (negated) read.multiple = -read.multiple;
    read.row = node;
    return true;
}

/// Reads the terms of a Jacobian tree; false where there are more than the list holds.
template <std::size_t Size>
bool read_terms(const tree* root, std::array<jacobian_term, Size>& terms, std::size_t& count) {
    count = 0;
    bool fits = true;
    for_each_term(root, 1, [&](const tree& term, double sign) {
        if (term.is(opcode::bintegral)) return;
        if (!term.is(opcode::integral)) trees::trapop(term);
        if (count == Size) {
            fits = false;
            return;
        }
        jacobian_term& read = terms[count++];
        read = {&term, sign, nullptr, nullptr, 1, nullptr, nullptr};
        if (!read_row(term.child(1), read)) read.row = nullptr;
    });
    return fits;
}

/// The row of a table term at the current point: its values and their number. A definition keeps
/// its row for the references that follow, as the tree would.
const double* table_row(evaluator& ev, const jacobian_term& read, basis_array& row, int& size) {
    const tree& node = *read.row;
    const double* values = nullptr;
    if (node.is(opcode::subref)) {
        const basis_array& shared = ev.state->common(node.index);
        values = shared.values, size = shared.size;
    } else {
        const dvector& basis = basis_vector(ev, node.is(opcode::subdef) ? *node.child(1) : node);
        values = basis.data(), size = basis.size();
        if (node.is(opcode::subdef)) ev.state->common(node.index).set(values, size);
    }
    if (!read.factor && read.multiple == 1) return values;
    // The tree multiplies by a single value on one side; either side gives the same product.
    const double multiple = read.factor ? read.multiple * eval(ev, read.factor) : read.multiple;
    for (int i = 0; i < size; ++i) row.values[i] = values[i] * multiple;
    row.size = size;
    return row.values;
}

/// Adds the point Jacobian of the terms that were read, at the current point, times its weight.
/// Negating a row, a weight, a factor or a product is exact, so moving a sign from one to another
/// adds what the tree adds.
template <std::size_t Size>
void add_terms(evaluator& ev, dmatrix& matrix, const std::array<jacobian_term, Size>& terms,
               std::size_t count) {
    basis_array row;
    const double weight = ev.point->volume_weight;
    for (std::size_t t = 0; t < count; ++t) {
        const jacobian_term& read = terms[t];
        const double factor = read.sign * weight;
        const double* values = nullptr;
        int size = 0;
        if (read.row) {
            values = table_row(ev, read, row, size);
        } else {
            eval_ba(ev, row, read.term->child(1));
            size = row.size;
            values = row.values;
        }
        if (size == matrix.columns()) {
            add_rowcol(matrix, factor, nodal_weights(ev, read.term->tags).data(), values, size);
        } else if (std::any_of(values, values + size, [](double value) { return value != 0; })) {
            row.set(values, size);
            trap_width(*read.term, matrix, row);
        }
    }
}

// Element blocks of straight cells from the basis products.

/// The reference tables of a basis at a point: the values, then the derivatives along each local
/// coordinate; false where the basis gives tables of other sizes.
bool reference_tables(const quadrature::point& point, basis_id basis, int dimension,
                      std::vector<double>& tables) {
    dvector values;
    dmatrix derivatives;
    const auto [a, b, c, d] = point;
    basisfun::basis({a, b, c, d}, values, basis);
    basisfun::basis_p({a, b, c, d}, derivatives, basis);
    const int n = values.size();
    if (n < 1 || derivatives.rows() != dimension || derivatives.columns() != n) return false;
    tables.resize(std::size_t(dimension + 1) * n);
    std::copy_n(values.data(), n, tables.data());
    std::copy_n(derivatives.entries().data(), std::size_t(dimension) * n, tables.data() + n);
    return true;
}

/// The products of the weight functions and the basis of the current cell by the volume rule,
/// made at the first request; none where a basis gives tables of other sizes.
const basis_products* products_of(evaluator& ev, basis_id weights) {
    const elements& cell = *ev.cell;
    const quadrature& rule = ev.volume_rule;
    basis_products& products = ev.cell_points->products[weights == cell.basis ? 0 : 1];
    const int tables = cell.dimension + 1;
    if (products.weights == weights && products.basis == cell.basis &&
        products.rule_count == rule.count && products.tables == tables)
        return &products;
    products = {};
    std::vector<double> sums, rows, columns;
    for (int q = 1; q <= rule.count; ++q) {
        if (!reference_tables(rule.points[q], weights, cell.dimension, rows) ||
            !reference_tables(rule.points[q], cell.basis, cell.dimension, columns))
            return nullptr;
        const int m = int(rows.size()) / tables, n = int(columns.size()) / tables;
        if (n != cell.node_count) return nullptr;
        sums.resize(std::size_t(tables) * tables * m * n);
        double* sum = sums.data();
        for (int r = 0; r < tables; ++r)
            for (int t = 0; t < tables; ++t)
                for (int i = 0; i < m; ++i, sum += n)
                    add_multiple(sum, rule.weights[q] * rows[r * m + i], columns.data() + t * n, n);
    }
    const int m = int(rows.size()) / tables;
    products = {weights, cell.basis, rule.count, tables, m, cell.node_count, std::move(sums), {}};
    return &products;
}

/// Whether the blocks of the current cell may come from the basis products: a straight cell,
/// whose weights are its own basis functions. The products are made once per basis and rule, and
/// a block from them costs less than the sums at the points, even for a cell assembled once.
bool takes_products(const evaluator& ev, int columns) {
    const elements& cell = *ev.cell;
    const cell_quadrature& points = *ev.cell_points;
    return ev.run && !ev.points_only && !cell.curved && cell.dimension >= 1 && points.own_weights &&
           !ev.upwinding && columns == cell.node_count && points.weight_count == cell.node_count &&
           points.volume.size() == ev.volume_rule.count;
}

/// The basis leaf of a table row, whatever factor multiplies it: a basis leaf, or a reference to
/// the definition of one, or a definition itself.
const tree* table_leaf(const jacobian_term& read, int dimension) {
    if (!read.row) return nullptr;
    const tree* leaf = read.row;
    if (leaf->is(opcode::subdef)) leaf = leaf->child(1);
    if (leaf && leaf->is(opcode::subref)) {
        const tree* definition = leaf->shared;
        if (!definition || !definition->is(opcode::subdef) || definition->index != leaf->index)
            return nullptr;
        leaf = definition->child(1);
    }
    if (!leaf || !leaf->is(opcode::febasis) || leaf->tags[1] != 0 || leaf->tags[0] > dimension)
        return nullptr;
    return leaf;
}

/// The basis leaf of a table row that is the same at every point: a basis leaf, or a reference
/// to the definition of one. A definition itself is read at the points, which keep it for the
/// references that follow.
const tree* product_leaf(const jacobian_term& read, int dimension) {
    if (!read.row || read.factor) return nullptr;
    const tree* leaf = read.row;
    if (leaf->is(opcode::subref)) {
        const tree* definition = leaf->shared;
        if (!definition || !definition->is(opcode::subdef) || definition->index != leaf->index)
            return nullptr;
        leaf = definition->child(1);
    } else if (!leaf->is(opcode::febasis)) {
        return nullptr;
    }
    if (!leaf || !leaf->is(opcode::febasis) || leaf->tags[1] != 0 || leaf->tags[0] > dimension)
        return nullptr;
    return leaf;
}

/// The weights of the tables in the chain rule of one axis (0 for the values) on a straight map.
std::array<double, 4> table_weights(const cell_map& map, int axis, int dimension) {
    std::array<double, 4> weights{};
    if (axis == 0) {
        weights[0] = 1;
    } else {
        for (int r = 1; r <= dimension; ++r) weights[r] = map.G[r][axis];
    }
    return weights;
}

/// Whether the basis products give a term: a table row the same at every point, with weights
/// that are the basis functions or their slopes.
const tree* product_term(const jacobian_term& read, int dimension) {
    if (read.term->tags[1] != 0 || read.term->tags[0] > dimension) return nullptr;
    return product_leaf(read, dimension);
}

/// Whether two blocks' weights are the same to the last bit, which makes the same sums.
bool same_weights(const basis_products::weighted_block& block,
                  const std::array<std::array<double, 4>, 4>& pairs, double measure) {
    return !block.entries.empty() && std::memcmp(&block.measure, &measure, sizeof measure) == 0 &&
           std::memcmp(block.pairs.data(), pairs.data(), sizeof pairs) == 0;
}

/// Adds Σ pairs(r, s) · measure · (table product of r and s) to a block that is still zero, or
/// copies the block that the same weights made before. A block of one pair, as a mass matrix is,
/// costs no more to make than to copy, and is not kept.
void add_pairs(dmatrix& matrix, const basis_products& products,
               const std::array<std::array<double, 4>, 4>& pairs, double measure, int tables) {
    const int n = products.nodes;
    const auto size = static_cast<std::size_t>(n) * n;
    double* entries = matrix.entries().data();
    int made_of = 0;
    for (int r = 0; r < tables; ++r)
        for (int s = 0; s < tables; ++s) made_of += pairs[r][s] != 0;
    auto& recent = products.recent;
    if (made_of > 1)
        for (const basis_products::weighted_block& block : recent)
            if (same_weights(block, pairs, measure) && block.entries.size() == size) {
                std::copy_n(block.entries.data(), size, entries);
                return;
            }
    for (int r = 0; r < tables; ++r)
        for (int s = 0; s < tables; ++s)
            if (pairs[r][s] != 0)
                add_multiple(entries, pairs[r][s] * measure, products.pair(r, s), n * n);
    if (made_of <= 1) return;
    std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
    recent[0].pairs = pairs;
    recent[0].measure = measure;
    recent[0].entries.assign(entries, entries + size);
}

/// Adds the terms that the basis products give, and leaves the others for the points: returns
/// how many remain, moved to the front of the list. The block must still be zero.
template <std::size_t Size>
std::size_t add_products(evaluator& ev, dmatrix& matrix, std::array<jacobian_term, Size>& terms,
                         std::size_t count) {
    const elements& cell = *ev.cell;
    const int dimension = cell.dimension, tables = dimension + 1;
    if (std::none_of(terms.begin(), terms.begin() + count,
                     [&](const jacobian_term& read) { return read.product; }))
        return count;
    const basis_products* products = products_of(ev, cell.basis);
    if (!products || products->rows != cell.node_count) return count;
    const cell_map& map = cell.straight_map();
    std::array<std::array<double, 4>, 4> pairs{};
    std::size_t kept = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const jacobian_term& read = terms[t];
        const tree* leaf = read.product;
        if (!leaf) {
            terms[kept++] = read;
            continue;
        }
        const auto rows = table_weights(map, read.term->tags[0], dimension);
        const auto columns = table_weights(map, leaf->tags[0], dimension);
        const double factor = read.sign * read.multiple;
        for (int r = 0; r < tables; ++r)
            for (int s = 0; s < tables; ++s) pairs[r][s] += factor * rows[r] * columns[s];
    }
    add_pairs(matrix, *products, pairs, map.measure_factor, tables);
    return kept;
}

/// The products of the weight functions, the basis and the basis again as the factor, of the
/// current cell by the volume rule, made at the first request; none where a basis gives tables
/// of other sizes.
const field_products* field_products_of(evaluator& ev) {
    const elements& cell = *ev.cell;
    const quadrature& rule = ev.volume_rule;
    field_products& products = ev.cell_points->field_weighted;
    const int tables = cell.dimension + 1;
    if (products.weights == cell.basis && products.basis == cell.basis &&
        products.rule_count == rule.count && products.tables == tables)
        return &products;
    products = {};
    std::vector<double> sums, columns;
    const int n = cell.node_count;
    for (int q = 1; q <= rule.count; ++q) {
        if (!reference_tables(rule.points[q], cell.basis, cell.dimension, columns) ||
            int(columns.size()) != tables * n)
            return nullptr;
        sums.resize(std::size_t(tables) * tables * n * n * n);
        double* sum = sums.data();
        for (int r = 0; r < tables; ++r)
            for (int t = 0; t < tables; ++t)
                for (int c = 0; c < n; ++c)
                    for (int i = 0; i < n; ++i, sum += n)
                        add_multiple(sum, rule.weights[q] * columns[c] * columns[r * n + i],
                                     columns.data() + t * n, n);
    }
    products = {cell.basis, cell.basis, rule.count, tables, n, n, std::move(sums)};
    return &products;
}

/// A field's value that multiplies a table row at every point, as the tree reads it there: the
/// value of a field at the present level, or its rate; none for any other factor.
const tree* field_factor(const evaluator& ev, const tree* factor) {
    if (!factor || !(factor->is(opcode::varble) || factor->is(opcode::vardot))) return nullptr;
    if (factor->valueclass != value_class::scalar || factor->level != 0 || factor->tags[0] != 0 ||
        factor->tags[1] != 0 || factor->tags[2] != 0)
        return nullptr;
    const pdedat& run = *ev.run;
    const int variable = factor->index;
    if (variable < 1 || variable > run.variable_count || run.variables[variable].is_global)
        return nullptr;
    return factor;
}

/// Whether the basis products with a field's basis give a term: a table row times a field's value,
/// as a mesh's velocity multiplies a slope, with weights that are the basis functions or their
/// slopes.
bool field_product_term(const evaluator& ev, const jacobian_term& read, int dimension) {
    return read.term->tags[1] == 0 && read.term->tags[0] <= dimension &&
           table_leaf(read, dimension) && field_factor(ev, read.factor);
}

/// Marks the terms that a straight cell of the dimension may take from the basis products.
template <std::size_t Size>
void classify_terms(const evaluator& ev, std::array<jacobian_term, Size>& terms, std::size_t count,
                    int dimension) {
    for (std::size_t t = 0; t < count; ++t) {
        jacobian_term& read = terms[t];
        read.product = product_term(read, dimension);
        read.field_row = ev.run && field_product_term(ev, read, dimension)
                             ? table_leaf(read, dimension)
                             : nullptr;
    }
}

/// The terms of a Jacobian tree as cells of one dimension read them.
struct jacobian_reading {
    const tree* root;
    int dimension;
    bool fits;  ///< the list holds every term
    std::size_t count;
    std::array<jacobian_term, 16> terms;
};

void read_jacobian(const evaluator& ev, const tree* root, int dimension,
                   jacobian_reading& reading) {
    reading.root = root;
    reading.dimension = dimension;
    reading.fits = read_terms(root, reading.terms, reading.count);
    if (reading.fits) classify_terms(ev, reading.terms, reading.count, dimension);
}

/// The readings that a `jacobian_memory` holds.
struct held_jacobians {
    std::vector<std::unique_ptr<jacobian_reading>> trees;
};

/// The reading of a tree for the current cell: remembered while a memory lives, else made afresh
/// into `fresh`.
const jacobian_reading& jacobian_reading_of(evaluator& ev, const tree* root,
                                            jacobian_reading& fresh) {
    const int dimension = ev.cell->dimension;
    const tree_memory* memory = ev.cell_points->jacobians;
    if (!memory) {
        read_jacobian(ev, root, dimension, fresh);
        return fresh;
    }
    auto& trees = static_cast<held_jacobians*>(memory->readings())->trees;
    for (const auto& reading : trees)
        if (reading->root == root && reading->dimension == dimension) return *reading;
    auto reading = std::make_unique<jacobian_reading>();
    read_jacobian(ev, root, dimension, *reading);
    trees.push_back(std::move(reading));
    return *trees.back();
}

/// Adds the terms of a table row times a field's value from the products with the field's basis,
/// and leaves the others for the points: returns how many remain, moved to the front of the list.
/// The field is interpolated by that same basis at the points, so the sums are theirs but for
/// rounding. A definition is read at the points while any term is left for them, which keep it
/// for the references that follow.
template <std::size_t Size>
std::size_t add_field_products(evaluator& ev, dmatrix& matrix,
                               std::array<jacobian_term, Size>& terms, std::size_t count) {
    const elements& cell = *ev.cell;
    const int dimension = cell.dimension, tables = dimension + 1;
    const auto taken = static_cast<std::size_t>(
        std::count_if(terms.begin(), terms.begin() + count,
                      [&](const jacobian_term& read) { return read.field_row != nullptr; }));
    if (taken == 0) return count;
    const bool all = taken == count;
    const field_products* products = field_products_of(ev);
    if (!products || products->nodes != cell.node_count || products->rows != cell.node_count)
        return count;
    const cell_map& map = cell.straight_map();
    const int n = products->nodes;
    double* entries = matrix.entries().data();
    std::size_t kept = 0;
    for (std::size_t t = 0; t < count; ++t) {
        const jacobian_term& read = terms[t];
        if (!read.field_row || (!all && read.row->is(opcode::subdef))) {
            terms[kept++] = read;
            continue;
        }
        const tree& factor = *read.factor;
        const dvector2* set = factor.is(opcode::vardot) ? ev.udot : ev.solution;
        if (!set || !set->has(factor.index) || (*set)[factor.index].empty()) continue;  // zero
        const dvector& values = (*set)[factor.index];
        const auto rows = table_weights(map, read.term->tags[0], dimension);
        const auto columns = table_weights(map, read.field_row->tags[0], dimension);
        const double scale = read.sign * read.multiple * map.measure_factor;
        for (int r = 0; r < tables; ++r) {
            std::array<double, 4> pairs{};
            std::array<int, 4> slopes{};
            int used = 0;
            for (int s = 0; s < tables; ++s)
                if (const double pair = scale * rows[r] * columns[s]; pair != 0)
                    pairs[used] = pair, slopes[used++] = s;
            if (used == 0) continue;  // a table row that the term's weights do not read
            for (int c = 0; c < n; ++c) {
                const double value = values[cell.nodes[c + 1]];
                if (value == 0) continue;
                int u = 0;
                for (; u + 2 <= used; u += 2)
                    add_two_multiples(entries, pairs[u] * value, products->of(r, slopes[u], c),
                                      pairs[u + 1] * value, products->of(r, slopes[u + 1], c),
                                      n * n);
                if (u < used) add_multiple(entries, pairs[u] * value, products->of(r, slopes[u], c), n * n);
            }
        }
    }
    return kept;
}

// Galerkin vectors of straight cells from the products.

/// A term of a Galerkin tree, with the field whose nodal values give it through the products.
/// Left uninitialised, so that a list of them costs nothing until filled.
struct galerkin_term {
    const tree* term;
    double sign;
    const tree* leaf;  ///< a variable's value, slope or rate; none: read at the points
    double multiple;
};

/// The leaf of an integrand that is a field's value or slope at the present level, or its rate,
/// negated or times one constant, with that multiple; none for any other integrand.
const tree* nodal_leaf(const evaluator& ev, const tree* node, double& multiple) {
    bool negated = false;
    multiple = 1;
    const auto none = [](const tree*) { return false; };
    node = unscaled(node, negated, none, [&](const tree* left, const tree* right) {
        if (left && left->is_constant()) return multiple = left->value, right;
        if (right && right->is_constant()) return multiple = right->value, left;
        return static_cast<const tree*>(nullptr);
    });
    if (node && node->is(opcode::subref)) {
        const tree* definition = node->shared;
        if (!definition || !definition->is(opcode::subdef) || definition->index != node->index)
            return nullptr;
        node = definition->child(1);
    }
    if (!node || !(node->is(opcode::varble) || node->is(opcode::vardot))) return nullptr;
    if (node->tags[1] != 0 || node->tags[2] != 0 || node->tags[0] > ev.cell->dimension)
        return nullptr;
    if (node->is(opcode::varble) && node->level != 0) return nullptr;
    const pdedat& run = *ev.run;
    const int variable = node->index;
    if (variable < 1 || variable > run.variable_count || run.variables[variable].is_global)
        return nullptr;
    const dvector2* set = node->is(opcode::vardot) ? ev.udot : ev.solution;
    if (!set || !set->has(variable) || (*set)[variable].empty()) return nullptr;
    if (negated) multiple = -multiple;
    return node;
}

// Points of straight cells from the reference tables.

/// The chain rule along one axis on a straight map: the derivative along the axis of a function
/// whose derivatives along the local coordinates are d[k], d[n + k], ..., summed as
/// `local_basisx` sums it.
class chain_rule {
public:
    chain_rule(const cell_map& map, int dimension, int axis) : dimension_{dimension} {
        for (int r = 1; r <= dimension; ++r) {
            const point3 g = map.G[r];
            g_[r - 1] = axis == 1 ? g.x : axis == 2 ? g.y : g.z;
        }
    }

    /// The derivatives of all n functions, into `slopes`.
    void apply(const double* d, int n, double* slopes) const {
        const double g1 = g_[0], g2 = g_[1], g3 = g_[2];
        switch (dimension_) {
        case 1:
            for (int k = 0; k < n; ++k) slopes[k] = d[k] * g1;
            break;
        case 2:
            for (int k = 0; k < n; ++k) slopes[k] = d[k] * g1 + d[n + k] * g2;
            break;
        default:
            for (int k = 0; k < n; ++k)
                slopes[k] = d[k] * g1 + d[n + k] * g2 + d[2 * n + k] * g3;
        }
    }

private:
    int dimension_;
    std::array<double, 3> g_{};
};

/// What `interpu_deriv` gives at a point of a straight cell for a value (axis 0) or a first
/// derivative, from the point's reference tables of the basis: the same sums in the same order.
double reference_interpolation(const elements& cell, const double* tables, int axis,
                               const dvector& u) {
    const int n = cell.node_count;
    double sum = 0;
    if (axis == 0) {
        for (int k = 1; k <= n; ++k) sum += tables[k - 1] * u[cell.nodes[k]];
        return sum;
    }
    if (axis > cell.dimension) return 0;
    std::array<double, max_cell_nodes> slopes;
    chain_rule{cell.straight_map(), cell.dimension, axis}.apply(tables + n, n, slopes.data());
    for (int k = 0; k < n; ++k) sum += slopes[k] * u[cell.nodes[k + 1]];
    return sum;
}

/// The reference tables of the current cell's basis and weight functions at the points of the
/// volume rule, made at the first request; none where a basis gives tables of other sizes.
const reference_points* reference_of(evaluator& ev) {
    const elements& cell = *ev.cell;
    const quadrature& rule = ev.volume_rule;
    cell_quadrature& points = *ev.cell_points;
    reference_points& tables = points.reference;
    if (tables.basis == cell.basis && tables.weights == points.weight_basis &&
        tables.rule_count == rule.count && tables.dimension == cell.dimension)
        return tables.nodes > 0 ? &tables : nullptr;
    tables = {};
    tables.basis = cell.basis;
    tables.weights = points.weight_basis;
    tables.rule_count = rule.count;
    tables.dimension = cell.dimension;
    std::vector<double> basis, weights;
    for (int q = 1; q <= rule.count; ++q) {
        if (!reference_tables(rule.points[q], cell.basis, cell.dimension, basis) ||
            !reference_tables(rule.points[q], points.weight_basis, cell.dimension, weights) ||
            int(basis.size()) != (cell.dimension + 1) * cell.node_count ||
            int(weights.size()) != (cell.dimension + 1) * points.weight_count) {
            tables.basis_tables.clear();
            tables.weight_tables.clear();
            return nullptr;
        }
        tables.basis_tables.insert(tables.basis_tables.end(), basis.begin(), basis.end());
        tables.weight_tables.insert(tables.weight_tables.end(), weights.begin(), weights.end());
    }
    tables.nodes = cell.node_count;
    tables.weight_count = points.weight_count;
    return &tables;
}

/// A term's integrand that `eval` gives without the tree trace at every point of a cell: a
/// constant, a field's plain value or the definition of one, or the product of two plain operands
/// (see `is_plain_product`),
/// read once for the cell. Each point then takes the values that `eval` would, by the same
/// interpolations and the same product, and keeps a definition's value for the references that
/// follow as `eval` does.
struct point_integrand {
    /// A plain operand: a shared value, a field's value, or a definition of one.
    struct operand {
        int shared;            ///< the common value read (a reference) or kept (a definition)
        bool defines;          ///< a definition, whose value is kept
        const tree* leaf;      ///< the field's leaf; none for a reference
        const dvector* nodal;  ///< the field's values; none where `eval` gives a constant
        double constant;       ///< a global variable's value, or 0 for an unfilled set

        double value(evaluator& ev, locator& at) const {
            if (!leaf) return ev.state->common(shared).values[0];
            const double result = nodal ? at.interpu_deriv(leaf->tags[0], leaf->tags[1],
                                                           leaf->tags[2], *nodal)
                                        : constant;
            if (defines) ev.state->common(shared).set(result);
            return result;
        }
        /// The same at a point of a straight cell that is not placed, from its reference tables.
        double value(evaluator& ev, const elements& cell, const double* tables) const {
            if (!leaf) return ev.state->common(shared).values[0];
            const double result =
                nodal ? reference_interpolation(cell, tables, leaf->tags[0], *nodal) : constant;
            if (defines) ev.state->common(shared).set(result);
            return result;
        }
    };
    // Left uninitialised, so that a list of them costs nothing until read: `{}` gives an
    // integrand evaluated as a tree.
    enum kind_t { traced, constant, field, product } kind;
    double constant_value;
    operand left, right;

    template <class... Where>
    double value(evaluator& ev, Where&&... where) const {
        switch (kind) {
        case constant: return constant_value;
        case field: return left.value(ev, where...);
        case product: {
            const double first = left.value(ev, where...);
            return first * right.value(ev, where...);
        }
        default: return 0;
        }
    }
};

/// A field's plain value as `plain_field_value` finds it: the set, and what it gives at a point.
point_integrand::operand field_operand(const evaluator& ev, const tree& leaf) {
    point_integrand::operand read{};
    read.leaf = &leaf;
    const dvector2& set = leaf.is(opcode::vardot) ? *ev.udot : *ev.solution;
    const int variable = leaf.index;
    if (!set.has(variable) || set[variable].empty()) return read;
    if (ev.run->variables[variable].is_global)
        read.constant = set[variable][1];
    else
        read.nodal = &set[variable];
    return read;
}

/// Reads an integrand at the first point of the cell, where `eval` would first classify it.
point_integrand read_integrand(const evaluator& ev, const tree& term) {
    point_integrand read{};
    if (!term.is(opcode::integral) || !ev.udot || !ev.solution) return read;
    const tree* node = term.child(1);
    if (!node) return read;
    const auto operand = [&](const tree& child, point_integrand::operand& into) {
        if (child.is(opcode::subref)) {
            into.shared = child.index;
            return;
        }
        const bool defines = child.is(opcode::subdef);
        into = field_operand(ev, defines ? *child.child(1) : child);
        into.defines = defines;
        into.shared = child.index;
    };
    if (node->is_constant()) {
        read.kind = point_integrand::constant;
        read.constant_value = node->value;
    } else if (node->is(opcode::subref)) {
        return read;
    } else if (is_plain_field(ev, *node)) {
        read.kind = point_integrand::field;
        read.left = field_operand(ev, *node);
    } else if (node->is(opcode::subdef) && is_plain_operand(ev, node)) {
        // Evaluated as its operand, and kept for the references that follow.
        read.kind = point_integrand::field;
        operand(*node, read.left);
    } else if (is_plain_product(ev, *node)) {
        read.kind = point_integrand::product;
        operand(*node->child(1), read.left);
        operand(*node->child(2), read.right);
    }
    return read;
}

/// Whether a Galerkin vector of the current cell may take its terms of nodal values from the
/// products: a straight cell, with weights that do not lean along a flow. The error measure's
/// bubble residuals are such vectors, of every cell.
bool takes_galerkin_products(const evaluator& ev) {
    const elements& cell = *ev.cell;
    const cell_quadrature& points = *ev.cell_points;
    return ev.run && !ev.points_only && !cell.curved && cell.dimension >= 1 && !ev.upwinding &&
           points.weight_basis != basis_id::no_basis &&
           (!points.own_weights || points.weight_count == cell.node_count) &&
           points.volume.size() == ev.volume_rule.count;
}

/// A Galerkin tree read for the products: its terms with the fields that the products take, and
/// the integrands of the terms left for the points.
struct galerkin_reading {
    const tree* root;
    const dvector2* solution;
    const dvector2* rates;
    bool usable;     ///< every term fits, and some term comes from the products
    bool tabulable;  ///< every term fits, and the reference cell gives those left for the points
    std::size_t count, kept;
    std::array<galerkin_term, 16> terms;
    std::array<galerkin_term, 16> left;  ///< for the points, in order
    std::array<point_integrand, 16> integrands;  ///< of those
};

/// Reads a Galerkin tree at the first point of the current cell, where its points stand.
void read_galerkin(evaluator& ev, const tree* root, galerkin_reading& reading) {
    reading.root = root;
    reading.solution = ev.solution;
    reading.rates = ev.udot;
    reading.count = reading.kept = 0;
    bool fits = true, any = false;
    const int dimension = ev.cell->dimension;
    for_each_term(root, 1, [&](const tree& term, double sign) {
        if (reading.count == reading.terms.size()) {
            fits = false;
            return;
        }
        galerkin_term& read = reading.terms[reading.count++];
        read = {&term, sign, nullptr, 1};
        if (term.is(opcode::integral) && term.tags[1] == 0 && term.tags[0] <= dimension)
            read.leaf = nodal_leaf(ev, term.child(1), read.multiple);
        any = any || read.leaf;
        if (!read.leaf) reading.left[reading.kept++] = read;
    });
    reading.usable = fits && any;
    reading.tabulable = fits;
    if (!fits) return;
    locvector& volume = ev.cell_points->volume;
    ev.point = &volume[1];
    for (std::size_t t = 0; t < reading.kept; ++t) {
        const tree& term = *reading.left[t].term;
        point_integrand& integrand = reading.integrands[t];
        integrand = read_integrand(ev, term);
        reading.tabulable = reading.tabulable && integrand.kind != point_integrand::traced &&
                            term.tags[1] == 0 && term.tags[2] == 0 && term.tags[0] <= dimension;
    }
}

/// The readings that a `galerkin_memory` holds.
struct held_readings {
    std::vector<std::unique_ptr<galerkin_reading>> trees;
};

}  // namespace

galerkin_memory::galerkin_memory(evaluator& ev)
    : tree_memory{ev.cell_points->memory, std::make_shared<held_readings>()} {}

jacobian_memory::jacobian_memory(evaluator& ev)
    : tree_memory{ev.cell_points->jacobians, std::make_shared<held_jacobians>()} {}

namespace {

/// The reading of a tree: remembered while a memory lives, else made afresh into `fresh`.
const galerkin_reading& reading_of(evaluator& ev, const tree* root, galerkin_reading& fresh) {
    const tree_memory* memory = ev.cell_points->memory;
    if (!memory) {
        read_galerkin(ev, root, fresh);
        return fresh;
    }
    auto& trees = static_cast<held_readings*>(memory->readings())->trees;
    for (const auto& reading : trees)
        if (reading->root == root && reading->solution == ev.solution && reading->rates == ev.udot)
            return *reading;
    trees.push_back(std::make_unique<galerkin_reading>());
    read_galerkin(ev, root, *trees.back());
    return *trees.back();
}

/// Integrates a Galerkin tree whose terms of nodal values come from the products and whose other
/// terms are read at the points; false, with nothing added, where no term comes from the products.
bool galerkin_products(evaluator& ev, dvector& result, const tree* root) {
    galerkin_reading fresh;
    const galerkin_reading& reading = reading_of(ev, root, fresh);
    const cell_quadrature& points = *ev.cell_points;
    // Points that wait, for the cell's own weight functions or for others, are not placed for
    // terms that the reference cell gives, even where no term comes from the products: a cell's
    // sources alone are such a tree.
    const bool waiting =
        points.unplaced != nullptr || (points.volume_pending && points.own_weights);
    const bool tabulated = waiting && reading.tabulable;
    if (!reading.usable && !tabulated) return false;
    const std::size_t count = reading.count, kept = reading.kept;
    const auto& terms = reading.terms;
    const auto& left = reading.left;
    const auto& integrands = reading.integrands;
    const basis_products* products =
        reading.usable ? products_of(ev, points.weight_basis) : nullptr;
    if (reading.usable && (!products || products->rows != points.weight_count)) return false;

    const elements& cell = *ev.cell;
    const cell_map& map = cell.straight_map();
    const int dimension = cell.dimension, tables = dimension + 1;
    // Only a term read from the products reads them.
    const int m = products ? products->rows : 0, n = products ? products->nodes : 0;
    double* sum = result.data();
    std::array<double, max_cell_nodes> nodal{};
    for (std::size_t t = 0; t < count; ++t) {
        const galerkin_term& read = terms[t];
        if (!read.leaf) continue;
        const tree& leaf = *read.leaf;
        const dvector& values = (leaf.is(opcode::vardot) ? *ev.udot : *ev.solution)[leaf.index];
        bool all_zero = true;
        for (int j = 0; j < n; ++j) {
            nodal[j] = values[cell.nodes[j + 1]];
            all_zero = all_zero && nodal[j] == 0;
        }
        const auto rows = table_weights(map, read.term->tags[0], dimension);
        const auto columns = table_weights(map, leaf.tags[0], dimension);
        const double factor = read.sign * read.multiple * map.measure_factor;
        for (int r = 0; r < tables; ++r)
            for (int s = 0; s < tables; ++s) {
                const double pair = factor * rows[r] * columns[s];
                // Zero values times a finite pair add only zeros, which change no sum: a first
                // solve from rest, whose residual is its sources alone, skips these products.
                if (pair == 0 || (all_zero && std::isfinite(pair))) continue;
                const double* entries = products->pair(r, s);
                for (int i = 0; i < m; ++i, entries += n) {
                    double dot = 0;
                    for (int j = 0; j < n; ++j) dot += entries[j] * nodal[j];
                    sum[i] += pair * dot;
                }
            }
    }
    locvector& volume = ev.cell_points->volume;
    if (kept == 0) {
        ev.point = &volume[volume.size()];  // where the points would have left it
        return true;
    }
    ev.point = &volume[1];
    if (const reference_points* reference = tabulated ? reference_of(ev) : nullptr) {
        // As the loop below, at points that are not placed.
        const quadrature& rule = ev.volume_rule;
        const int count = points.weight_count;
        std::array<double, max_cell_nodes> slopes;
        for (int q = 1; q <= rule.count; ++q) {
            const double volume_weight = rule.weights[q] * map.measure_factor;
            const double* basis = reference->basis_at(q);
            const double* weights = points.own_weights ? basis : reference->weights_at(q);
            for (std::size_t t = 0; t < kept; ++t) {
                const double factor = left[t].sign * volume_weight;
                const double value = integrands[t].value(ev, cell, basis);
                const int axis = left[t].term->tags[0];
                const double* weighted = weights;
                if (axis != 0) {
                    chain_rule{map, dimension, axis}.apply(weights + count, count, slopes.data());
                    weighted = slopes.data();
                }
                add_multiple(sum, factor * value, weighted, count);
            }
        }
        ev.point = &volume[volume.size()];
        return true;
    }
    locvector& placed = volume_points(ev);
    for_each_point(ev, placed, [&](locator& at) {
        for (std::size_t t = 0; t < kept; ++t) {
            const double factor = left[t].sign * at.volume_weight;
            if (integrands[t].kind == point_integrand::traced) {
                add_galerkin_term(ev, sum, *left[t].term, factor);
                continue;
            }
            // The value first, as `add_galerkin_term` takes it before the weights.
            const double value = integrands[t].value(ev, at);
            add_multiple(sum, factor * value, nodal_weights(ev, left[t].term->tags).data(),
                         points.weight_count);
        }
    });
    return true;
}

void volume_matrix(evaluator& ev, dmatrix& result, tree_ref root, int columns) {
    result.reset(ev.cell_points->weight_count, columns);
    if (trees::is_zero(root)) return;
    jacobian_reading fresh;
    const jacobian_reading& reading = jacobian_reading_of(ev, root.get(), fresh);
    if (!reading.fits) {
        for_each_point(ev, volume_points(ev), [&](locator&) { eval_vj(ev, result, root.get()); });
        return;
    }
    // The products take their terms out of the list, so each block works on a copy.
    std::size_t count = reading.count;
    std::array<jacobian_term, 16> terms;
    std::copy_n(reading.terms.begin(), count, terms.begin());
    if (takes_products(ev, columns)) {
        count = add_products(ev, result, terms, count);
        if (count > 0) count = add_field_products(ev, result, terms, count);
    }
    if (count == 0) {
        // Where the points would have left it; points still to be placed stay so.
        locvector& points = ev.cell_points->volume;
        ev.point = &points[points.size()];
        return;
    }
    for_each_point(ev, volume_points(ev), [&](locator&) { add_terms(ev, result, terms, count); });
}

/// The share of a side of the current cell in a boundary or surface integral: none off its
/// boundary, and half where the cell across the side takes part too.
double share_of_side(const evaluator& ev, const fitrec& fit, int side) {
    const compmesh& mesh = *ev.run->mesh;
    const int boundary = mesh.BDID(ev.cell->cell, side);
    if (boundary == 0 || !(fit.edge_mask.test(boundary) || fit.face_mask.test(boundary))) return 0;
    const int listed = mesh.NABOR(ev.cell->cell, side);
    const int across = ev.cell->dimension == 3 ? std::abs(listed) : listed;
    return across > 0 && fit.region_mask.test(mesh.CELLREG[across]) ? 0.5 : 1;
}

}  // namespace

double vol_integrate(evaluator& ev, tree_ref root) {
    double sum = 0;
    for_each_point(ev, volume_points(ev),
                   [&](locator& at) { sum += at.volume_weight * eval(ev, root); });
    return sum;
}

double surf_integrate(evaluator& ev, tree_ref root, int side) {
    double sum = 0;
    for_each_point(ev, side_points(ev, side),
                   [&](locator& at) { sum += at.surface_weight * eval(ev, root); });
    return sum;
}

void square_integrate(evaluator& ev, double& sum, double& sum_of_squares, tree_ref root) {
    sum = sum_of_squares = 0;
    for_each_point(ev, volume_points(ev), [&](locator& at) {
        const double value = eval(ev, root);
        sum += at.volume_weight * value;
        sum_of_squares += at.volume_weight * value * value;
    });
}

void vol_galerkin(evaluator& ev, dvector& result, tree_ref root) {
    result.assign(ev.cell_points->weight_count, 0);
    if (trees::is_zero(root)) return;
    if (takes_galerkin_products(ev) && galerkin_products(ev, result, root.get())) return;
    for_each_point(ev, volume_points(ev),
                   [&](locator& at) { eval_vg(ev, result.data(), root.get(), at.volume_weight); });
}

void vol_moments(evaluator& ev, dvector& result, tree_ref expression) {
    result.assign(ev.cell_points->weight_count, 0);
    for_each_point(ev, volume_points(ev), [&](locator& at) {
        const double value = eval(ev, expression);
        add_multiple(result.data(), at.volume_weight * value, nodal_weights(ev, {}).data(),
                     result.size());
    });
}

void surf_galerkin(evaluator& ev, dvector& result, tree_ref root, int side) {
    result.assign(ev.cell->node_count, 0);
    if (trees::is_zero(root)) return;
    for_each_point(ev, side_points(ev, side), [&](locator& at) {
        add_multiple(result.data(), eval_sg(ev, root.get()), at.values.data(), result.size());
    });
}

void vol_jacobian(evaluator& ev, dmatrix& result, tree_ref root) {
    volume_matrix(ev, result, root, ev.cell->node_count);
}

void scalar_jacobian(evaluator& ev, dmatrix& result, tree_ref root) {
    volume_matrix(ev, result, root, 1);
}

void surf_jacobian(evaluator& ev, dmatrix& result, tree_ref root, int side) {
    result.reset(ev.cell->node_count, ev.cell->node_count);
    if (trees::is_zero(root)) return;
    basis_array row;
    for_each_point(ev, side_points(ev, side), [&](locator& at) {
        eval_sj(ev, row, root.get());
        add_rowcol(result, 1, at.values.data(), row.values, row.size);
    });
}

void constraint_jacobian(evaluator& ev, dvector& result, tree_ref root,
                         const constraintrec& record) {
    const scoped_value constraint{ev.constraint, &record};
    eval_ba(ev, result, root);
}

void motion_jacobian(evaluator& ev, const std::array<dmatrix*, 3>& blocks, tree_ref root) {
    const int count = ev.cell_points->weight_count, nodes = ev.cell->node_count;
    for (dmatrix* block : blocks)
        if (block) block->reset(count, nodes);
    if (trees::is_zero(root)) return;
    basis_array integrand;
    for_each_point(ev, volume_points(ev), [&](locator& at) {
        integrand.set_zeros(count);
        eval_vg(ev, integrand.values, root.get(), at.volume_weight);
        for (int axis = 1; axis <= ev.cell->dimension; ++axis)
            if (dmatrix* block = blocks[axis - 1])
                add_rowcol(*block, 1, integrand.values, basis_slope(at, axis).data(), nodes);
    });
}

void unweighted_integral(evaluator& ev, basis_array& result, const tree& node) {
    const scoped_value restore{ev.point};
    result.set_zeros(ev.cell->node_count);
    const auto add = [&](double weight) {
        basis_array integrand;
        eval_ba(ev, integrand, node.child(1));
        if (!integrand.is_single() && integrand.size != result.size) exec_err("MATRIX MISMATCH");
        combine(node, result, integrand,
                [weight](double sum, double value) { return sum + weight * value; });
    };
    if (node.is(opcode::integral)) {
        if (!ev.constraint || ev.constraint->regions.test(ev.cell->region))
            for_each_point(ev, volume_points(ev), [&](locator& at) { add(at.volume_weight); });
        return;
    }
    const fitrec& fit = *ev.formulas->fits[node.index];
    if (!fit.region_mask.test(ev.cell->region)) return;
    for (int side = 1; side <= ev.cell->dimension + 1; ++side)
        if (const double share = share_of_side(ev, fit, side); share > 0)
            for_each_point(ev, side_points(ev, side),
                           [&](locator& at) { add(share * side_weight(at, node)); });
}

}  // namespace treeval
