// COORDINATES, TIME and the end of the descriptor.
#include "reader/rdomain.h"

#include <utility>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "expr/metrics.h"
#include "expr/treemods.h"
#include "plot/plot_state.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdomain {
namespace {

/// Chooses the coordinate system; a `dimension` above 0 must be the system's own.
void dometric(reader_state& reader, const parse_item& system, int dimension) {
    pdedat& run = reader.run;
    // The system can be chosen only while the metric is still none.
    if (run.metric->code != metric_code::none) parse_error(system.loc, "SECTION OUT OF ORDER");
    const int found =
        metrics::get_metric(*run.metric, system.text, dimension, run.coordinate_names);
    // A dimension of 0 leaves the choice to the system. Otherwise both must agree: a system that
    // yields 2 is refused when 3 was asked for.
    if (found < 1 || found > 3 || (dimension > 0 && found != dimension)) {
        parse_error(system.loc, "BAD COORDINATE SPECIFIER");
    }
    reader.current_section = section::none;
    run.positions.coordinates = system.loc;
}

/// These records are listed by 16-bit numbers, and a REPEAT loop can make any number of them.
void check_record_counts(const reader_state& reader, const textloc& where) {
    const formularec& formulas = reader.formulas;
    const std::pair<const char*, int> counts[] = {
        {"Integrals and Fits", formulas.fits.size()},
        {"Boundary Conditions", formulas.boundary_conditions.records.size()},
        {"Plots", reader.run.plots->plot_requests.size()}};
    for (const auto& [what, count] : counts) {
        // The largest 16-bit number is still allowed, so 65535 records pass and 65536 are refused.
        if (count > UINT16_MAX) parse_error(where, strformat("Too Many %s", what));
    }
}

double last_value(reader_state& reader, right_side item) {
    return rdexpr::constize(reader, item.last());
}

}  // namespace

// The flag is only ever set here, never cleared, so one expression that depends on the stage is
// enough for the whole script.
void note_staging(reader_state& reader, tree_ref root) {
    if (treemods::find_op(reader.context, root, opcode::stageparam) ||
        treemods::find_op(reader.context, root, opcode::stageval)) {
        reader.run.settings.stagegrid = true;
    }
}

double stageize(reader_state& reader, parse_item& item) {
    // The tree is searched first because constize consumes it and leaves just the number of the
    // present stage.
    note_staging(reader, item.node);
    return rdexpr::constize(reader, item);
}

void coordspec0(reader_state& reader, right_side item) {
    // The system has to be chosen before build_coords, which defines the names that go with it.
    dometric(reader, item[2], 0);
    rdexpr::build_coords(reader);
}

/// COORDINATES system ( dimension )
void coordspec(reader_state& reader, right_side item) {
    dometric(reader, item[2], item[4].integer);
    rdexpr::build_coords(reader);
}

/// COORDINATES system ( name , ... )
void coordnames(reader_state& reader, right_side item) {
    // Two names make 7 items and (7-3)/2 = 2, three make 9 items and give 3. Name k stands at item
    // 2k+2. A fourth name gives dimension 4, which dometric refuses.
    const int dimension = (item.size() - 3) / 2;
    dometric(reader, item[2], dimension);
    // The script's names replace those of the system before build_coords defines them as
    // identifiers.
    for (int k = 1; k <= dimension; ++k) rdexpr::set_coordname(reader, k, item[2 * k + 2]);
    rdexpr::build_coords(reader);
}

void coordeq(reader_state&, right_side item) {
    parse_error(item[2].loc, rdexpr::message::unimplemented);
}

/// TIME ( name )
void coordtime(reader_state& reader, right_side item) {
    // The new name must be in place before time is registered under it.
    rdexpr::set_coordname(reader, tag_t, item[4]);
    rdexpr::register_time(reader);
}

void tstart(reader_state& reader, right_side item) {
    if (reader.time_range_given) parse_error(item.last().loc, "TIME RANGE DUPLICATION");
    // The start is evaluated before the range is marked as given.
    reader.run.settings.starttime = last_value(reader, item);
    reader.time_range_given = true;
    reader.run.time_dependent = true;
    // Both names are refreshed here, ENDTIME with the setting it has so far; tend2 refreshes them
    // again once the end is known.
    rdexpr::update_time_names(reader);
}

void tend2(reader_state& reader, right_side item) {
    reader.run.settings.endtime = last_value(reader, item);
    rdexpr::set_timedep(reader, item.last().loc);
    rdexpr::update_time_names(reader);
}

void tby2(reader_state& reader, right_side item) {
    reader.run.settings.deltat = last_value(reader, item);
}

void haltdt(reader_state& reader, right_side item) {
    reader.run.settings.halt_dt = last_value(reader, item);
}

void haltcondition(reader_state& reader, right_side item) {
    // The condition is kept as a tree instead of being reduced to a number, since it has to be
    // tested while the solution advances.
    reader.run.halt_condition = item.take(3);
}

void limitdt(reader_state& reader, right_side item) {
    reader.run.settings.limit_dt = last_value(reader, item);
}

void uncoded_end(reader_state& reader, right_side item) {
    reader.run.positions.end = item[1].loc;
    // Text after the end of the descriptor is not read, so it may hold notes.
    reader.lexer.ignore_rest();
}

void endup(reader_state& reader, right_side item) {
    rdexpr::tcheck(reader, item[2].loc);
    // Every definition has been read by now, so a missing ERRLIM here means that the script has
    // none.
    rdexpr::link_error_limits(reader);
    if (reader.domain.edgelist.empty()) parse_error(item[2].loc, "No BOUNDARIES Specified");
    const forloops& loops = reader.formulas.repeat_loops;
    // The last loop in the list is the innermost one still open, and its header is where the error
    // is reported.
    if (loops.size() > 0) parse_error(loops[loops.size()].position, "Unclosed REPEAT loop");
    rdexpr::check_equations(reader, item[2].loc);
    rdexpr::check_staged_series(reader);
    check_record_counts(reader, item[2].loc);
}

void eof_end(reader_state& reader, right_side item) {
    // A script may simply stop unless the reader has been told to insist on an END.
    if (reader.require_end) parse_error(item[2].loc, "Unexpected End of File");
}

}  // namespace rdomain
