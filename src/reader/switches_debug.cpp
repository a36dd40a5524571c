// The DEBUG and PRINT lists of the SELECT section.
#include <cstdint>
#include <string>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/parser.h"
#include "reader/name_table.h"
#include "reader/reader_state.h"
#include "reader/switches.h"
#include "solve/pdedat.h"

namespace switches {
namespace {

using L = debug_levels;
using P = debug_switches;

// EXPORT and EXPORTER are two names for one level. Entries are pointers to members so that
// dbsetter can apply the same entry to two objects, the levels of the run and the active ones.
constexpr named<L::level L::*> run_levels[] = {
    {"BUILDEQ", &L::buildeq},   {"COUPLING", &L::coupling},   {"DOMAIN", &L::domain},
    {"DRAWING", &L::drawing},   {"EDGES", &L::edges},         {"EXPORT", &L::exporter},
    {"EXPORTER", &L::exporter}, {"FEAT", &L::feat},           {"FINDER", &L::finder},
    {"FITTING", &L::fitting},   {"FORMULAS", &L::formulas},   {"GRID", &L::grid},
    {"GRID3", &L::grid3},       {"INIT", &L::init},           {"LOADING", &L::loading},
    {"LOCATOR", &L::locator},   {"LAYERS", &L::layers},       {"MAP", &L::map},
    {"MEASURE", &L::measure},   {"MESH", &L::mesh},           {"MODES", &L::modes},
    {"PLOT", &L::plot},         {"READ", &L::read},           {"REFINE", &L::refine},
    {"RELAX", &L::relax},       {"SIDEWALLS", &L::sidewalls}, {"SOLVE", &L::solve},
    {"SPARSECG", &L::sparsecg}, {"SPARSEMX", &L::sparsemx},   {"TIMEDEP", &L::timedep},
    {"TREEMODS", &L::treemods}, {"TREES", &L::trees},         {"TREEVAL", &L::treeval},
};

// These members are eight bits wide, so levels from 0 to 255 are the ones that keep their value.
// TRANSFER and XFER share a member.
constexpr named<std::uint8_t P::*> process_levels[] = {
    {"NUBFIT", &P::nubfit}, {"SYMTAB", &P::symtab},     {"TABLE", &P::table},
    {"TEXTIN", &P::textin}, {"TRANSFER", &P::transfer}, {"XFER", &P::transfer},
};

/// The mesh generator's traces.
constexpr named<int P::*> trace_switches[] = {
    {"SHOWRECONNECT", &P::showreconnect}, {"SHOWREGION", &P::showregion},
    {"SHOWRELAX", &P::showrelax},         {"SHOWREJECT", &P::showreject},
    {"SHOWMERGE", &P::showmerge},         {"SHOWVERTEX", &P::showvertex},
    {"SHOWVERTEX2", &P::showvertex2},     {"SHOWADVANCE", &P::showadvance},
    {"SHOWENCROACH", &P::showencroach},   {"SHOWSPLITS", &P::showsplits},
    {"SHOWFACE", &P::showface},
};

// PARSER sets the level of the running parser and so affects the rest of this parse. DIVTRAP and
// LINKCHECK reduce the level to on or off, so 3 counts the same as 1. LINKMOVIE and LINKHALT
// ignore the level and turn their switch on even for 0.
constexpr named<void (*)(reader_state&, int)> special_switches[] = {
    {"PARSER", [](auto& reader, int level) { reader.engine.debug_level = level; }},
    {"DIVTRAP", [](auto& reader, int level) { reader.run.debug.divtrap = level != 0; }},
    {"LINKCHECK", [](auto&, int level) { process_debug.linkcheck = level != 0; }},
    {"LINKMOVIE", [](auto&, int) { process_debug.linkmovie = true; }},
    {"LINKHALT", [](auto&, int) { process_debug.linkhalt = true; }},
};

// Searches the tables in order and acts on the first hit. A name found nowhere is a script error,
// unlike an unknown name in the PRINT list.
void dbsetter(reader_state& reader, const parse_item& name, int level) {
    if (const auto of_run = find_named(run_levels, name.text)) {
        // The active level too: the domain and the fits are built while the script is read.
        reader.run.debug.** of_run = active_debug.** of_run = level;
    } else if (const auto of_process = find_named(process_levels, name.text)) {
        // From here on the target is process_debug, which does not belong to the run: the setting
        // is not stored in reader.run.
        process_debug.** of_process = level;
    } else if (const auto trace = find_named(trace_switches, name.text)) {
        process_debug.** trace = level;
    } else if (const auto apply = find_named(special_switches, name.text)) {
        (*apply)(reader, level);
    } else {
        // The error text leaves the name out, so it is printed here before parse_error ends the
        // reading.
        debug_print("BAD DEBUG: %s\n", name.text.c_str());
        parse_error(name.loc, "BAD DEBUG FLAG");
    }
}

}  // namespace

// A name without a level means level 1.
void setdebug(reader_state& reader, right_side item) { dbsetter(reader, item[2], 1); }

// The level is passed on as written, so 0 turns off a trace that an earlier entry turned on.
void setdebugint(reader_state& reader, right_side item) {
    dbsetter(reader, item[2], item[4].integer);
}

// Both requests can be turned on here but not off.
void setprint(reader_state& reader, right_side item) {
    const std::string& name = item[2].text;
    if (name == "MATRIX") {
        reader.run.settings.print_matrix = true;
    } else if (name == "GRID") {
        reader.run.settings.print_grid = true;
    } else {
        // An unknown name is noted in the debug output and the parse goes on.
        debug_print("BAD PRINT: %s\n", name.c_str());
    }
}

}  // namespace switches
