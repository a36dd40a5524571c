// Global operators: those whose value needs a whole mesh, region or history (FIT, SAVE, LUMP,
// extrema, integrals, VAL, boundary positions). Each distinct use becomes one record; the
// expression keeps a leaf that holds the record's number. Values are computed on demand and
// cached in the record until fitting::invalidate_fits reaches its level.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baselib/containers/bitvector.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "mesh/core/basis.h"

struct pdedat;
struct tree;

/// The values are the opcodes of the operators' leaves.
enum class fit_kind {
    front = 0,
    fitfun = 23,
    save = 24,
    lump = 25,
    globalmin = 27,
    globalmax = 28,
    timemin = 29,
    timemax = 30,
    volint = 32,
    surfint = 33,
    bdryint = 34,
    timeint = 35,
    jelem = 38,
    valop = 41,
    error = 44,
    bxposop = 80,
    byposop = 81,
    bzposop = 82,
};

/// The levels at which records are invalidated.
namespace fit_level {
constexpr int mesh = 1;      ///< the mesh changed: every record
constexpr int solution = 3;  ///< the solution changed
constexpr int timed = 2;     ///< the time level of records that every invalidation reaches
}  // namespace fit_level

struct fitrec {
    using owned_tree = std::unique_ptr<tree>;

    fitrec();
    ~fitrec();

    // What the script says.
    int index = 0;  ///< the record's number in its table
    fit_kind kind = fit_kind::front;
    textloc position;
    std::string label;
    owned_tree argument;
    /// May be null: FIT's smoothing length, RESOLVE's weight, VAL's point, FRONT's resolution.
    owned_tree second;
    float value_parameter = 0;
    int value_integer = 0;
    int selector1 = 0;  ///< selectors given as numbers; 0 when absent or named
    int selector2 = 0;
    bstringvector selector_names;  ///< positions 1 to 3; empty where numeric or absent
    std::array<int, 2> jacobian_variables{};

    // What the equation analysis adds.
    pdedat* run = nullptr;
    std::array<bool, 3> selector_used{};
    bitvector region_mask;
    bitvector face_mask;
    bitvector edge_mask;
    vector1<owned_tree> region_trees;  ///< the argument as each compartment defines it, or null
    vector1<vector1<owned_tree>> layer_trees;  ///< by region and layer; VAL: region and variable
    owned_tree mass_template;
    owned_tree stiffness_template;
    owned_tree boundary_template;
    nvector dependencies;  ///< every record that this one uses, directly or not
    int level = fit_level::mesh;
    int time_level = 0;
    int complexity = 0;
    int cse_complexity = 0;
    bool has_derivatives = false;  ///< VAL: layer_trees holds its derivatives
    /// Reads a function's argument or the index of an outer SUM, so only its uses can evaluate it.
    bool has_argument = false;

    // The cached value.
    bool valid = false;
    double value = 0;
    /// With `has_argument`: the values found since it was last invalid, by the names it can read.
    std::map<std::vector<double>, double> known_values;
    point3 point;   ///< where an extremum lies; TIME_INTEGRAL: the last integrand (x) and time (y)
    dvector nodal;  ///< FIT and SAVE: per node; LUMP: per cell
    basis_id basis = basis_id::no_basis;  ///< of the mesh at the evaluation
    int found_cell = 0;                   ///< VAL: the cell that holds the point
    dvector2 derivatives;                 ///< VAL: per variable, by the nodes of found_cell
    llvector selected_sides;  ///< boundary positions: (cell, side), listed once per mesh

    /// XBOUNDARY, YBOUNDARY, ZBOUNDARY: that coordinate of the selected boundary in line with
    /// `p`; 0 when the line misses it.
    double find_bpos(point3 p);
};

/// The records of a problem by number, from 1.
using fit_table = vector1<std::unique_ptr<fitrec>>;
