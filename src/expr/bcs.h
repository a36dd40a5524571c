// Boundary-condition records, and the tags by which boundary pieces refer to them.
#pragma once

#include <cstdio>

#include "expr/tree.h"

enum class bc_kind {
    none = 0,
    natural = 1,
    value = 2,
    normal = 4,
    tangential = 5,
    point_value = 6,
    point_load = 7,
    jump = 8,
    fixed = 9,
    velocity = 10
};

constexpr bool is_value_kind(bc_kind kind) {
    return kind == bc_kind::value || kind == bc_kind::point_value || kind == bc_kind::fixed ||
           kind == bc_kind::velocity;
}
constexpr bool is_component_kind(bc_kind kind) {
    return kind == bc_kind::normal || kind == bc_kind::tangential;
}

/// One distinct condition on one variable. The analysis fills everything from `regions` on; the
/// tree lists are indexed by the position j in `regions` (`bcs::find_bc_regix`).
struct bcrec {
    tree_ptr formula;
    bc_kind kind = bc_kind::none;
    int variable = 0;

    nvector regions;  ///< ascending: the compartments next to the pieces where it applies
    /// The value depends on the variables, so `galerkin` is the residual u - value rather than the
    /// value itself.
    bool coupled = false;
    treevector values;          ///< [j]
    treevector galerkin;        ///< [j]: a `bintegral` for natural and jump conditions
    treevector2 jacobian;       ///< [j][variable]
    treevector2 time_jacobian;  ///< [j][variable]; coupled velocity conditions only
};

struct bctable {
    vector1<bcrec> records;  ///< by BC index
    /// tags[t][v] is the BC index for variable v on pieces tagged t; 0 (or a list too short for v)
    /// is the natural condition. Tag 0 gives no condition at all.
    nvector2 tags;
};

namespace bcs {

/// Appends an empty record and returns its BC index.
int new_bc(bctable& table);

/// The index of the record with this formula, kind and variable, made when there is none.
int define_bc(bctable& table, tree_ptr formula, bc_kind kind, int variable);

/// Fills a given record.
void define_bc(bctable& table, int index, tree_ptr formula, bc_kind kind, int variable);

/// The tag of a list of BC indices by variable; 0 when it holds no condition.
int make_bctag(bctable& table, const nvector& list);

/// The BC index a tag gives a variable; 0 when it gives none.
inline int bc_of_tag(const bctable& table, int tag, int variable) {
    return tag >= 1 && variable <= table.tags[tag].size() ? table.tags[tag][variable] : 0;
}

/// Merges `added` into `list`, the stronger kind winning. Returns the number of conflicts.
int merge_bctags(const bctable& table, nvector& list, const nvector& added);

/// The tag of the second tag's list merged into the first's.
int merge_tag_pair(bctable& table, int first, int second);

/// The position of a compartment in the record's list; an internal error when it is not there.
int find_bc_regix(const bcrec& record, int compartment);

void print_bcs(const bctable& table, std::FILE* stream, const bstringvector& variable_names);

}  // namespace bcs
