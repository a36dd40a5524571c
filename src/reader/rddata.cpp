/*
 * Gathers a table reference piece by piece while the script is parsed, then reads its file and
 * turns the outcome into tree nodes. Modifiers, file name and coordinate names each arrive in a
 * separate action and meet in `reader.definition.table`, which `load_reference` empties when the
 * reference closes. An expression gets a single `tableval` node, while a definition gives each
 * listed name a node of its own. Transfers read their file at once and pass the record number on
 * in the item's integer, from which later names are bound.
 */
#include "reader/rddata.h"

#include <algorithm>
#include <string>
#include <utility>

#include "baselib/runtime/errors.h"
#include "expr/params.h"
#include "plot/export/transfer.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace tables {
namespace {

constexpr double default_block_width = 0.1;
constexpr double widest_block = 0.5;

/// The `table_source` for a name; 0 when it is not of a kind that a table can depend on.
int source_for(const idrec& name, const textloc& where) {
    // All kinds share a single int: coordinates keep their own index, parameters count from
    // `parameter_base`, and variables follow time, so variable 2 becomes `time + 2`.
    switch (name.kind) {
    case id_kind::coordinate: return name.index;
    case id_kind::parameter: return table_source::parameter_base + name.index;
    case id_kind::variable:
        if (!table_source::is_variable(table_source::time + name.index)) {
            parse_error(where, "Too many variables for a table to depend on this one");
        }
        return table_source::time + name.index;
    default: return 0;
    }
}

/// The record of a name; that of time is entered by its first use.
const idrec* find_dependency(reader_state& reader, const std::string& name) {
    // Coordinate names must be entered before the lookup, or a script that has not used them yet
    // would find nothing.
    rdexpr::build_coords(reader);
    // A table that depends on time makes the whole problem time dependent, because `register_time`
    // does more than enter the name. Any other unknown name gives null.
    if (!reader.lexer.find_name(name) && name == reader.run.coordinate_names[tag_t]) {
        rdexpr::register_time(reader);
    }
    return reader.lexer.find_name(name);
}

/// Reads the file of the reference that has just closed; returns the number of its first table.
int load_reference(reader_state& reader) {
    // Taking the request out leaves defaults behind, so a file name, spline flag or smoothing
    // cannot leak into the next reference.
    table_request request = std::exchange(reader.definition.table, {});
    // The other modifiers hold for one reference; these for the rest of the script.
    reader.definition.table.simplex = request.simplex;
    reader.definition.table.synchronize = request.synchronize;
    request.source_of = [&reader](const std::string& name, const textloc& where) {
        const idrec* record = find_dependency(reader, name);
        const int source = record ? source_for(*record, where) : 0;
        // An unknown name is passed back as 0 without an error here; only a known name of an
        // unsuitable kind stops the parse.
        if (record && source == 0) parse_error(where, "Unknown Dependency");
        return source;
    };
    return load_tables(reader.run, request);
}

}  // namespace

/// keyword ( file
void table1(reader_state& reader, right_side item) {
    table_request& request = reader.definition.table;
    // `name_position` outlives this action: `tablex` uses it as the location of the finished node.
    request.file_name = item[3].text;
    request.position = item[1].loc;
    request.name_position = item[3].loc;
}

void splinetable1(reader_state& reader, right_side item) {
    splinemod(reader, item);
    table1(reader, item);
}

/// The names after the file bind its coordinates in order.
void table2(reader_state& reader, right_side item) {
    const idrec* record = find_dependency(reader, item[3].text);
    const int source = record ? source_for(*record, item[3].loc) : 0;
    // Unlike the callback in `load_reference`, this refuses an unknown name as well as one of the
    // wrong kind.
    if (source == 0) parse_error(item[3].loc, "Bad dependency selector");
    auto& sources = reader.definition.table.sources;
    // Zero marks a free slot, so names fill the list from the front: coordinates 2 and then 1
    // leave it starting 2, 1.
    if (const auto free = std::ranges::find(sources, 0); free != sources.end()) *free = source;
}

void tablex(reader_state& reader, right_side item) {
    // Copied first, because `load_reference` replaces the request and its `name_position` with
    // empty ones.
    const textloc where = reader.definition.table.name_position;
    item.result().node = trees::new_node(opcode::tableval, load_reference(reader), where);
}

void tabledef1(reader_state& reader, right_side item) { table1(reader, item); }

void splinetabledef1(reader_state& reader, right_side item) { splinetable1(reader, item); }

void tabledef2(reader_state& reader, right_side item) {
    definition_state& definition = reader.definition;
    // The first name passes because the list is still empty; a second one with the spline flag set
    // is refused. The flag must therefore be set before the names are read.
    if (definition.table.spline && !definition.table_names.empty()) {
        parse_error(item[3].loc, "Unimplemented Spline Tabledef");
    }
    definition.table_names.push_back({item[3].text, item[3].loc});
    // Kept equal to the number of names, so that the request states how many tables are wanted
    // when it is loaded.
    definition.table.count = std::ssize(definition.table_names);
}

/// The k-th name stands for the k-th DATA block.
void tabledefx(reader_state& reader, right_side) {
    // Tables are numbered consecutively from the one returned: if that is 5, three names get 5, 6
    // and 7. The list is emptied as the loop starts, ready for the next definition.
    int table = load_reference(reader);
    for (const auto& [name, where] : std::exchange(reader.definition.table_names, {})) {
        rdexpr::define_name(reader, name, where, trees::new_node(opcode::tableval, table++, where));
    }
}

void smoothmod(reader_state& reader, right_side item) {
    reader.definition.table.smoothing = rdomain::stageize(reader, item[3]);
}

void blockmod(reader_state& reader, right_side) {
    reader.definition.table.block_width = default_block_width;
}

void blockmod2(reader_state& reader, right_side item) {
    const double width = rdomain::stageize(reader, item[3]);
    // Out-of-range widths are pulled in rather than refused: 0.8 becomes 0.5 and -0.1 becomes 0.
    reader.definition.table.block_width = std::clamp(width, 0.0, widest_block);
}

void splinemod(reader_state& reader, right_side) { reader.definition.table.spline = true; }
// Together with `simplex`, this flag survives `load_reference`, so it also applies to later
// references; the spline flag does not.
void synchronize(reader_state& reader, right_side) { reader.definition.table.synchronize = true; }
void simplextable(reader_state& reader, right_side) { reader.definition.table.simplex = true; }

}  // namespace tables

namespace transfer {

/// keyword ( file -- the reference carries the number of its record.
void transfer1(reader_state& reader, right_side item) {
    // The record number left here is what `transfer2` reads as `item[1].integer`.
    item.result().integer = transferer(reader.run, item[3].text, item[1].loc, item[3].loc, false);
}

void transfermesh1(reader_state& reader, right_side item) {
    item.result().integer = transferer(reader.run, item[3].text, item[1].loc, item[3].loc, true);
}

void transfer2(reader_state& reader, right_side item) {
    const parse_item& name = item[3];
    tree_ptr value = trees::new_node(opcode::xferval, item[1].integer, name.loc);
    // Called once for each name, in reading order, with the record number that the new node
    // already holds.
    value->item = bind_next(reader.run, value->index, name.loc);
    rdexpr::define_name(reader, name.text, name.loc, std::move(value));
}

void needfilename(reader_state&, right_side item) {
    parse_error(item[3].loc, "File Name Expected");
}

}  // namespace transfer
