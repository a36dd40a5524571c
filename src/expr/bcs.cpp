/*
 * Stores boundary conditions as numbered records and describes a boundary piece by a tag, the
 * number of a list with one record index per variable. Conditions are found or added first, their
 * indices gathered in a list, and the list turned into a tag. Two tags combine by merging the
 * second list into a copy of the first. Numbering starts at 1, which leaves 0 for no record.
 */
#include "expr/bcs.h"

#include <algorithm>

#include "baselib/containers/listing.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "expr/treeprint.h"

namespace {

// The kind's number is the array position, so the names must follow the enumeration; 3 belongs to
// no kind and needs its placeholder.
const char* short_name(bc_kind kind) {
    constexpr const char* names[] = {"???", "nat", "val", "???", "nrm", "tan",
                                     "vpt", "lpt", "jmp", "fix", "vel"};
    return names[static_cast<int>(kind)];
}

bc_kind kind_of(const bctable& table, int index) {
    return index ? table.records[index].kind : bc_kind::none;
}

// Not symmetric: a value added to a normal condition is no conflict, but a normal added to a value
// is. Natural conditions, jumps and point loads never conflict when added.
bool conflict(bc_kind present, bc_kind added) {
    if (is_value_kind(added)) return is_value_kind(present);
    return is_component_kind(added) && (is_value_kind(present) || is_component_kind(present));
}

}  // namespace

namespace bcs {

int new_bc(bctable& table) { return table.records.push({}); }

int define_bc(bctable& table, tree_ptr formula, bc_kind kind, int variable) {
    for (int index = 1; index <= table.records.size(); ++index) {
        const bcrec& record = table.records[index];
        if (record.kind == kind && record.variable == variable &&
            trees::compare(record.formula, formula))
            return index;
    }
    const int index = new_bc(table);
    define_bc(table, index, std::move(formula), kind, variable);
    return index;
}

void define_bc(bctable& table, int index, tree_ptr formula, bc_kind kind, int variable) {
    bcrec& record = table.records[index];
    record.formula = std::move(formula);
    record.kind = kind;
    record.variable = variable;
}

int make_bctag(bctable& table, const nvector& list) {
    if (std::ranges::all_of(list, [](int index) { return index == 0; })) return 0;
    return table.tags.push_unique(list);
}

int merge_bctags(const bctable& table, nvector& list, const nvector& added) {
    list.grow_to(added.size());
    int conflicts = 0;
    for (int v = 1; v <= added.size(); ++v) {
        const bc_kind present = kind_of(table, list[v]);
        const bc_kind kind = kind_of(table, added[v]);
        if (kind == bc_kind::none || added[v] == list[v]) continue;
        // A natural condition fills only an empty place; other kinds replace what is there, even
        // when counted as a conflict. With 2 and 3 values and 4 natural, {0, 3} merged with {2, 4}
        // gives {2, 3}.
        if (kind == bc_kind::natural && present != bc_kind::none) continue;
        conflicts += conflict(present, kind);
        list[v] = added[v];
    }
    return conflicts;
}

int merge_tag_pair(bctable& table, int first, int second) {
    if (first == 0 || first == second) return second;
    if (second == 0) return first;
    // Merging works on a copy, since other pieces may carry the first tag. The conflict count is
    // dropped here.
    nvector merged = table.tags[first];
    merge_bctags(table, merged, table.tags[second]);
    return make_bctag(table, merged);
}

int find_bc_regix(const bcrec& record, int compartment) {
    if (const int position = record.regions.find(compartment)) return position;
    debug_print("UNLISTED REGION %d OF %d:", compartment, record.regions.size());
    for (const int listed : record.regions) debug_print(" %d", listed);
    debug_print("\n");
    exec_err("Look Up BC in Unlisted Region");
}

void print_bcs(const bctable& table, std::FILE* stream, const bstringvector& variable_names) {
    std::fputs("\nBOUNDARY CONDITION TAGS with associated BC INDEX\n", stream);
    for (int tag = 1; tag <= table.tags.size(); ++tag) {
        std::fprintf(stream, "BC TAG %3d:", tag);
        for (const int index : table.tags[tag]) {
            // kind_of gives none for index 0, but within a tag's list 0 stands for the natural
            // condition.
            const bc_kind kind = index ? kind_of(table, index) : bc_kind::natural;
            std::fprintf(stream, " %s(%d)", short_name(kind), index);
        }
        std::fputc('\n', stream);
    }
    std::fputs("\nBOUNDARY CONDITION FORMULAS [BCINDEX]\n", stream);
    for (int index = 1; index <= table.records.size(); ++index) {
        const bcrec& record = table.records[index];
        trees::print_tree(
            record.formula, stream,
            strformat("BC INDEX %d %s(%s)", index, bstring::upcase(short_name(record.kind)).c_str(),
                      variable_names.get(record.variable).c_str()));
        listing::print(stream, record.regions, "REGIONS", 7, 10);
    }
}

}  // namespace bcs
