/*
 * Stores parameter definitions by region and layer, finds the tree that applies in a given place,
 * and works out which parameters depend on which. Definitions come in through define_param and its
 * variants, and param_dependencies then fills each record's dependency list, spreads the
 * by_compartment flag and sets the order of the table. trace_params and find_param_tree rely on
 * those results, so they give full answers only after that pass. The printing functions read the
 * same records and change nothing in them.
 */
#include "expr/params.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "expr/tablerec.h"
#include "expr/treeprint.h"

namespace {

// Null stands both for an index outside the list and for an entry never defined, so callers can
// fall through to a more general definition with one test.
tree* slot(const treevector& list, int i) { return list.has(i) ? list[i].get() : nullptr; }

/// Stores a tree and tells whether it replaced one.
bool store(treevector& list, int i, tree_ptr definition) {
    list.grow_to(i);
    return std::exchange(list[i], std::move(definition)) != nullptr;
}

/// Calls `visit` with the number of every parameter the tree names itself.
template <class Visit>
void for_each_reference(const paramtable& table, const tree* node, const Visit& visit) {
    if (!node) return;
    // Only the names in this tree are reported; the definitions behind them are not entered.
    // Following them is the work of dependency_search.
    if (node->is(opcode::param) || node->is(opcode::function)) {
        visit(node->index);
    } else if (node->is(opcode::stageparam)) {
        // The stage is not looked at, so the whole series counts as used: a leaf with index 7 and
        // a stage count of 3 visits 7, 8 and 9. A count of 0 still visits the first.
        for (int i = 0; i < std::max(table[node->index].stage_count, 1); ++i)
            visit(node->index + i);
    } else if (node->is(opcode::tableval)) {
        // Sources above the base are parameters, so 103 is parameter 3. Space, time and variable
        // sources lie at or below 100 and are passed over.
        for (const int source : params::table_sources(table, *node))
            if (table_source::is_parameter(source)) visit(source - table_source::parameter_base);
    }
    for (int k = 1; k <= node->arity; ++k) for_each_reference(table, node->child(k), visit);
}

// Covers the definitions as written, not the expanded trees. Places without a definition are
// passed on as null, so the visitor has to accept null.
template <class Visit>
void for_each_definition(const paramrec& record, const Visit& visit) {
    visit(record.global_tree.get());
    for (const tree_ptr& definition : record.region_trees) visit(definition.get());
    for (const tree_ptr& definition : record.layer_trees) visit(definition.get());
    for (const treevector& layer : record.layer_region_trees)
        for (const tree_ptr& definition : layer) visit(definition.get());
}

/// A depth-first search that places each parameter after those it depends on.
class dependency_search {
public:
    explicit dependency_search(paramtable& table) : table_{table}, states_{table.size()} {}

    param_cycle run() {
        table_.order.clear();
        for (int number = 1; number <= table_.size(); ++number) place(number);
        return cycle_;
    }

private:
    // An open parameter is still on the search path, so a reference to one closes a cycle. A
    // placed one is finished and may be used by many others.
    enum class state { waiting, open, placed };

    void place(int number) {
        if (states_[number] != state::waiting) return;
        // Marking comes before the definitions are read, so that a parameter naming itself
        // directly is found open and reported as a cycle.
        states_[number] = state::open;
        paramrec& record = table_[number];
        record.dependencies = direct_dependencies(number);
        // The loop runs over a copy because merge_sorted changes the list inside it. If 1 uses 2
        // and 2 uses 3, placing 1 first places 2 and then 3, so the lists become {} for 3, {3} for
        // 2 and {2, 3} for 1, and the order is 3, 2, 1.
        for (const int used : nvector{record.dependencies}) {
            place(used);
            if (used != number) record.dependencies.merge_sorted(table_[used].dependencies);
            // A parameter with only a global definition still varies by compartment when one that
            // it uses does.
            record.by_compartment |= table_[used].by_compartment;
        }
        states_[number] = state::placed;
        // A member of a cycle ends up in its own list and is kept out of the order. With 1 and 2
        // using each other, both lists become {1, 2} and neither is pushed.
        if (!record.dependencies.contains(number)) table_.order.push(number);
    }

    nvector direct_dependencies(int number) {
        nvector direct;
        for_each_definition(table_[number], [&](const tree* definition) {
            for_each_reference(table_, definition, [&](int used) {
                direct.insert_sorted(used);
                // Only the first cycle is kept, with the parameter whose definition closes it and
                // that definition for the error message. The search goes on, so that the remaining
                // lists are still filled.
                if (states_[used] == state::open && !cycle_) cycle_ = {number, definition};
            });
        });
        return direct;
    }

    paramtable& table_;
    vector1<state> states_;
    param_cycle cycle_;
};

/// Calls `visit` with the compartment and the tree of every expanded form of a parameter.
template <class Visit>
void for_each_expansion(const paramtable& table, int number, const Visit& visit) {
    const paramrec& record = table[number];
    // A parameter that is the same everywhere is visited once as number 0, with its unexpanded
    // global tree if no expansion has been stored.
    if (!record.by_compartment) return visit(0, params::find_param_tree(table, number, 0));
    for (int c = 1; c <= record.expanded_trees.size(); ++c)
        if (record.expanded_trees[c]) visit(c, record.expanded_trees[c].get());
}

}  // namespace

// The constructor and destructor are defined here because the header only declares tablerec, and
// destroying a unique_ptr to it needs the complete type.
paramtable::paramtable() = default;
paramtable::~paramtable() = default;

int paramtable::new_param(std::string name) {
    // Parameter numbers are kept in nvector lists, so a number that does not fit the element type
    // could not be stored there. The check comes before the record is made.
    if (size() == std::numeric_limits<nvector::value_type>::max())
        parse_error_here("Too many definitions");
    auto record = std::make_unique<paramrec>();
    record->name = std::move(name);
    return records.push(std::move(record));
}

const paramrec& paramtable::operator[](int number) const {
    if (!records.has(number)) exec_err("UNDEFINED PARAM");
    return *records[number];
}

paramrec& paramtable::operator[](int number) {
    // The bounds check lives in the const version alone; casting const away is valid because this
    // table is itself not const.
    return const_cast<paramrec&>(std::as_const(*this)[number]);
}

namespace params {

bool define_param(paramtable& table, int number, int region, int layer, tree_ptr definition) {
    paramrec& record = table[number];
    record.kind = param_kind::plain;
    // A global definition replaces the earlier one without reporting it, and it does not clear
    // by_compartment, since region or layer definitions may remain.
    if (region == 0 && layer == 0) {
        record.global_tree = std::move(definition);
        return false;
    }
    record.by_compartment = true;
    if (layer == 0) return store(record.region_trees, region, std::move(definition));
    if (region == 0) return store(record.layer_trees, layer, std::move(definition));
    // The layer is the outer index: a definition for region 2 in layer 3 goes to
    // layer_region_trees[3][2].
    record.layer_region_trees.grow_to(layer);
    return store(record.layer_region_trees[layer], region, std::move(definition));
}

bool define_string_param(paramtable& table, int number, int region, int layer, std::string text) {
    const bool replaced = define_param(table, number, region, layer, nullptr);
    table[number].string_value = std::move(text);
    // define_param has just set the kind to plain, so the string kind must be set after that call.
    table[number].kind = param_kind::string;
    return replaced;
}

void define_expanded_param(paramtable& table, int number, int compartment, tree_ptr expanded) {
    if (compartment == 0)
        table[number].expanded_global_tree = std::move(expanded);
    else
        store(table[number].expanded_trees, compartment, std::move(expanded));
}

tree* find_param_def(const paramtable& table, int number, int region, int layer) {
    const paramrec& record = table[number];
    // An empty entry falls through to the next, more general list, so a layer definition wins over
    // a region definition when there is none for the pair. The result is null if nothing applies,
    // and the record keeps ownership of the tree.
    if (record.layer_region_trees.has(layer))
        if (tree* found = slot(record.layer_region_trees[layer], region)) return found;
    if (tree* found = slot(record.layer_trees, layer)) return found;
    if (tree* found = slot(record.region_trees, region)) return found;
    return record.global_tree.get();
}

tree* find_param_tree(const paramtable& table, int number, int compartment) {
    const paramrec& record = table[number];
    if (compartment <= 0 || !record.by_compartment)
        return (record.expanded_global_tree ? record.expanded_global_tree : record.global_tree)
            .get();
    if (tree* expanded = slot(record.expanded_trees, compartment)) return expanded;
    // Without a place for it, a compartment counts as the region of the same number with layer 0.
    // With places[5] set to region 2 and layer 3, compartment 5 reads the definition for that
    // pair; without it, the one for region 5.
    const compartment_place place = table.places.has(compartment)
                                        ? table.places[compartment]
                                        : compartment_place{.region = compartment};
    return find_param_def(table, number, place.region, place.layer);
}

int staged_number(const paramtable& table, int first, int stage) {
    const int length = table[first].stage_count;
    // The inner bound applies only when the length is known, and the outer one lifts stage 0 to 1.
    // For a series of 3 from number 7, stages 0, 2 and 9 give 7, 8 and 9; with length 0, stage 9
    // gives 15.
    return first + std::max(length > 0 ? std::min(stage, length) : stage, 1) - 1;
}

std::array<int, 3> table_sources(const paramtable& table, const tree& leaf) {
    return table.tables[leaf.index]->sources;
}

bool table_is_spline(const paramtable& table, const tree& leaf) {
    return table.tables[leaf.index]->spline;
}

param_cycle param_dependencies(paramtable& table) { return dependency_search{table}.run(); }

void trace_params(const paramtable& table, tree_ref root, nvector& list) {
    for_each_reference(table, root.get(), [&](int number) {
        list.insert_sorted(number);
        // The stored lists already hold the indirect dependencies, so no recursion into
        // definitions is needed, but param_dependencies must have run first.
        list.merge_sorted(table[number].dependencies);
    });
}

void print_names(const paramtable& table, std::FILE* stream, const nvector& numbers) {
    constexpr int names_per_line = 5, field = 15;
    for (int i = 1; i <= numbers.size(); ++i) {
        const std::string& name = table[numbers[i]].name;
        // A name that fills or exceeds the field still gets one blank, so neighbouring names never
        // run together.
        const int padding = std::max(field - static_cast<int>(name.size()), 1);
        std::fprintf(stream, " %s%*s", name.c_str(), padding, " ");
        // The line ends after each fifth name and after the last, so 7 names give two lines and 5
        // give one without a blank line after it.
        if (i % names_per_line == 0 || i == numbers.size()) std::fputc('\n', stream);
    }
}

void print_param(const paramtable& table, std::FILE* stream, int number) {
    const paramrec& record = table[number];
    const auto print = [&](const tree_ptr& definition, const std::string& place) {
        trees::print_tree(definition, stream,
                          strformat("(%s) %d %s", place.c_str(), number, record.name.c_str()));
    };
    print(record.global_tree, "GLOBAL");
    for (int r = 1; r <= record.region_trees.size(); ++r)
        print(record.region_trees[r], strformat("REGION %d", r));
    for (int l = 1; l <= record.layer_trees.size(); ++l)
        print(record.layer_trees[l], strformat("LAYER %d", l));
    for (int l = 1; l <= record.layer_region_trees.size(); ++l)
        for (int r = 1; r <= record.layer_region_trees[l].size(); ++r)
            print(record.layer_region_trees[l][r], strformat("LAYER %d REGION %d", l, r));
    if (record.dependencies.empty()) return;
    // The dependencies always go to the debug stream, wherever the trees are listed.
    debug_print("DEPENDS ON:     ");
    print_names(table, debug_stream(), record.dependencies);
    debug_print("\n");
}

void print_params(const paramtable& table, std::FILE* stream) {
    for (int number = 1; number <= table.size(); ++number) print_param(table, stream, number);
}

void print_expanded_params(const paramtable& table, std::FILE* stream) {
    for (int number = 1; number <= table.size(); ++number) {
        const char* name = table[number].name.c_str();
        for_each_expansion(table, number, [&](int c, const tree* expanded) {
            trees::print_tree(
                expanded, stream,
                c ? strformat("(COMPARTMENT %d) %s", c, name) : strformat("(GLOBAL) %s", name));
        });
    }
}

void summarize_expanded_params(const paramtable& table, std::FILE* stream) {
    std::fprintf(stream, "\nSUMMARIZE %d PARAMETERS (NO COMMON SUBEXPRESSION ELIMINATION)\n",
                 table.size());
    std::fputs("   Param         Compartment       Complexity     Memory\n", stream);
    std::fprintf(stream, "%s\n", std::string(62, '-').c_str());
    for (int number = 1; number <= table.size(); ++number)
        for_each_expansion(table, number, [&](int c, const tree* expanded) {
            // Trees that count no nodes get no row. The memory column is an estimate, the node
            // count times a fixed size per node.
            if (const int nodes = trees::count(expanded))
                std::fprintf(stream, "%15s %6d %20d %10d\n", table[number].name.c_str(), c, nodes,
                             nodes * trees::listed_node_size);
        });
}

}  // namespace params
