// The quadrature points of an evaluator's current cell. They are reused from cell to cell, so each
// locator tabulates its basis only once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/locate/locator.h"

/// The placed volume points of straight cells, by cell number, for the cells that are integrated
/// again and again (every time step, every Newton iteration) on a mesh that does not change, and
/// several times where a moving mesh's nodes stand (its assembly, the error measure, the next
/// step's mesh equations). Placing a point in a straight cell depends only on the cell's vertices,
/// its basis and the rule, so a record is used only while the vertices are bit for bit those it
/// was made from. The cache works only while it is switched on, which the time stepper does; then
/// a record is made at the first placement of the cell's vertices, whose copy costs far less than
/// a placement.
class point_cache {
public:
    /// A record holds the vertices, then by point the global point and the basis derivatives along
    /// each axis.
    struct cell_record {
        std::uint64_t fingerprint = 0;  ///< of the vertices and bases at the last sighting
        int sightings = 0;              ///< of that fingerprint in a row
        basis_id basis = basis_id::no_basis;
        std::vector<double> numbers;
    };

    /// Switches the cache on, or off and empty.
    void keep(bool on) {
        if (!on) *this = {};
        on_ = on;
    }
    /// Whether the cache is on and serves this rule: it keeps to the first one it was asked about.
    bool serves(int rule_dimension, int rule_count) {
        if (!on_) return false;
        if (rule_count_ == 0) rule_dimension_ = rule_dimension, rule_count_ = rule_count;
        return rule_dimension_ == rule_dimension && rule_count_ == rule_count;
    }
    /// The record of a straight cell, grown on demand.
    cell_record& record(int cell) {
        if (static_cast<int>(cells_.size()) < cell) cells_.resize(cell);
        return cells_[cell - 1];
    }
    /// Whether `count` more numbers fit.
    [[nodiscard]] bool has_room(std::size_t count) const {
        return (stored_ + count) * sizeof(double) <= byte_limit;
    }
    void count_stored(std::size_t count) { stored_ += count; }
    /// Counts a sighting of the cell, whose fingerprint `fingerprint()` gives, and tells whether it
    /// has now been seen often enough. A first sighting is enough when nothing more is asked.
    template <class Fingerprint>
    static bool seen_often(cell_record& record, const Fingerprint& fingerprint) {
        if constexpr (sightings_kept <= 1) {
            return true;
        } else {
            const std::uint64_t seen = fingerprint();
            if (record.fingerprint != seen) record.fingerprint = seen, record.sightings = 0;
            return ++record.sightings >= sightings_kept;
        }
    }

private:
    /// Beyond this much memory the remaining cells are placed afresh on every visit.
    static constexpr std::size_t byte_limit = std::size_t{64} << 20;
    /// Placements of the same cell in a row after which its points are kept.
    static constexpr int sightings_kept = 1;

    std::vector<cell_record> cells_;
    std::size_t stored_ = 0;
    int rule_dimension_ = 0;
    int rule_count_ = 0;
    bool on_ = false;
};

/// Over the reference cell, by a rule: the sums over the points of weight times the product of a
/// table of the weight functions and one of the basis (the values, then the derivatives along
/// each local coordinate), for each pair of tables. On a straight cell they give the element block
/// of any product of a weight function or its slope and a basis function or its slope, with a
/// constant factor.
struct basis_products {
    basis_id weights = basis_id::no_basis;
    basis_id basis = basis_id::no_basis;
    int rule_count = 0;
    int tables = 0;  ///< the values and one derivative table per local coordinate
    int rows = 0;    ///< weight functions
    int nodes = 0;
    std::vector<double> sums;  ///< by pair (r, s) of tables, then row i, column j

    /// An element block that these tables alone gave, from zero, with the weights of the pairs
    /// of tables and the measure of the cell that made it. The same weights give the same sums
    /// to the last bit: the equations of a moving mesh and the fields' own diffusion often share
    /// them in one cell.
    struct weighted_block {
        std::array<std::array<double, 4>, 4> pairs{};
        double measure = 0;
        std::vector<double> entries;  ///< empty for none
    };
    /// The last few blocks made, the newest first; they are dropped with the tables.
    mutable std::array<weighted_block, 3> recent;

    [[nodiscard]] const double* pair(int r, int s) const {
        return sums.data() + (std::size_t(r) * tables + s) * rows * nodes;
    }
};

/// As `basis_products`, with one more factor at each point: a basis function of the cell, by which
/// a field's nodal values give its value there. On a straight cell they give the element block of
/// a product of a weight function or its slope, a basis function or its slope and a field.
struct field_products {
    basis_id weights = basis_id::no_basis;
    basis_id basis = basis_id::no_basis;
    int rule_count = 0;
    int tables = 0;
    int rows = 0;
    int nodes = 0;
    std::vector<double> sums;  ///< by pair (r, s) of tables, then factor node c, row i, column j

    [[nodiscard]] const double* of(int r, int s, int c) const {
        return sums.data() + ((std::size_t(r) * tables + s) * nodes + c) * rows * nodes;
    }
};

/// The basis functions and the weight functions of the reference cell at each point of a rule,
/// each with its derivatives along the local coordinates: what a point placed in a straight cell
/// tabulates, the same in every cell.
struct reference_points {
    basis_id basis = basis_id::no_basis;
    basis_id weights = basis_id::no_basis;
    int rule_count = 0;
    int dimension = 0;
    int nodes = 0;
    int weight_count = 0;
    std::vector<double> basis_tables;   ///< by point: the values, then the derivatives
    std::vector<double> weight_tables;  ///< the same for the weight functions

    [[nodiscard]] const double* basis_at(int q) const {
        return basis_tables.data() + std::size_t(q - 1) * (dimension + 1) * nodes;
    }
    [[nodiscard]] const double* weights_at(int q) const {
        return weight_tables.data() + std::size_t(q - 1) * (dimension + 1) * weight_count;
    }
};

namespace treeval {
class tree_memory;
}

struct cell_quadrature {
    locvector volume;
    /// The volume points of the current cell, a straight one, are placed when an integral first
    /// reads them: element blocks that basis products give read none.
    bool volume_pending = false;
    std::array<locvector, 5> sides;              ///< by side, from 1
    std::array<bool, 5> side_placed{};           ///< for the current cell
    int weight_count = 0;                        ///< the number of weight functions
    bool own_weights = true;                     ///< they are the cell's basis functions
    basis_id weight_basis = basis_id::no_basis;  ///< of the weight functions
    /// As `volume_pending`, for this cell and its weight functions; Galerkin vectors that need no
    /// placed point take what they need from `reference`.
    elements* unplaced = nullptr;
    reference_points reference;
    treeval::tree_memory* memory = nullptr;     ///< the innermost Galerkin memory living, if any
    treeval::tree_memory* jacobians = nullptr;  ///< the innermost Jacobian memory living, if any
    point_cache placed;                         ///< volume points of straight cells seen before
    /// For the cell's own weights and for others, of the last bases and volume rule asked for.
    std::array<basis_products, 2> products;
    field_products field_weighted;  ///< for the cell's own weights
};
