// Named parameters: the DEFINITIONS of a script, with their region and layer variants.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "expr/tree.h"

struct tablerec;

enum class param_kind {
    none = 0,
    plain = 4,
    staged = 5,    ///< the first value of a series; stage s uses the number first + s - 1
    function = 6,  ///< has arguments
    string = 8
};

struct paramrec {
    std::string name;
    std::string string_value;
    param_kind kind = param_kind::none;
    int stage_count = 0;  ///< of a staged series: how many values (and numbers) it has
    tree_ptr global_tree;
    treevector region_trees;         ///< by region
    treevector layer_trees;          ///< by layer
    treevector2 layer_region_trees;  ///< by layer and region

    /// Set when the value differs by compartment, through its own definitions or those it uses.
    bool by_compartment = false;
    nvector dependencies;  ///< ascending: the parameters used, directly or not
    tree_ptr expanded_global_tree;
    treevector expanded_trees;  ///< by compartment
};

/// What a table's coordinate is read from: 1 to 3 a space coordinate, 4 time, 4 + k variable k
/// (up to 95), 100 + p parameter p; 0 none.
namespace table_source {
constexpr int time = 4;
constexpr int parameter_base = 100;
constexpr bool is_variable(int source) { return source > time && source < parameter_base; }
constexpr bool is_parameter(int source) { return source > parameter_base; }
}  // namespace table_source

/// Where a compartment lies in the script's terms.
struct compartment_place {
    int region = 0;
    int layer = 0;
};

/// The parameters, numbered from 1 in order of creation. Records keep their addresses.
struct paramtable {
    paramtable();
    ~paramtable();

    /// Appends an undefined parameter and returns its number.
    int new_param(std::string name);
    int size() const { return records.size(); }
    /// A number out of range is the internal error "UNDEFINED PARAM".
    paramrec& operator[](int number);
    const paramrec& operator[](int number) const;

    vector1<std::unique_ptr<paramrec>> records;
    vector1<std::unique_ptr<tablerec>> tables;  ///< numbered like the `tableval` leaves
    nvector order;                              ///< each parameter after those it depends on
    nvector used;                               ///< ascending: the parameters the script uses
    /// By compartment, once the domain is prepared; until then a compartment is a region.
    vector1<compartment_place> places;
};

/// A parameter that depends on itself; false when there is none.
struct param_cycle {
    int parameter = 0;
    const tree* definition = nullptr;
    explicit operator bool() const { return parameter != 0; }
};

namespace params {

/// Defines a parameter for a region and a layer (0 for all) and makes it `plain`. True when this
/// replaced a region or layer definition.
bool define_param(paramtable& table, int number, int region, int layer, tree_ptr definition);
bool define_string_param(paramtable& table, int number, int region, int layer, std::string text);
void define_expanded_param(paramtable& table, int number, int compartment, tree_ptr expanded);

/// The most specific definition: layer and region, then layer, then region, then global.
tree* find_param_def(const paramtable& table, int number, int region, int layer);

/// The tree to evaluate in a compartment (0 for the global one), expanded where it has been.
tree* find_param_tree(const paramtable& table, int number, int compartment);

/// The number that holds the value for a stage of the series starting at `first`. Stage 0 reads
/// the first value, and stages beyond the series (where its length is known) the last.
int staged_number(const paramtable& table, int first, int stage);

/// The sources of the three coordinates of the table that a `tableval` leaf reads.
std::array<int, 3> table_sources(const paramtable& table, const tree& leaf);

/// Whether that table is a spline; the others are piecewise linear.
bool table_is_spline(const paramtable& table, const tree& leaf);

/// Computes every dependency list and the order, and reports the first cycle.
param_cycle param_dependencies(paramtable& table);

/// Adds to an ascending list every parameter the tree uses, with all their dependencies.
void trace_params(const paramtable& table, tree_ref root, nvector& list);

void print_param(const paramtable& table, std::FILE* stream, int number);
void print_params(const paramtable& table, std::FILE* stream);
void print_expanded_params(const paramtable& table, std::FILE* stream);
void summarize_expanded_params(const paramtable& table, std::FILE* stream);

/// The names of the listed parameters, five to a line.
void print_names(const paramtable& table, std::FILE* stream, const nvector& numbers);

}  // namespace params
