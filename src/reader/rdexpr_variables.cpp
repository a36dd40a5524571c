// VARIABLES and GLOBAL VARIABLES.

#include "baselib/runtime/errors.h"
#include "graphics/program/config.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

/// Options apply to the variable declared last.
variable_info& latest_variable(reader_state& reader) { return reader.run.variables.back(); }

/// The value of an option stands before its closing bracket.
double option_value(reader_state& reader, right_side item) {
    return constize(reader, item[item.size() - 1]);
}

}  // namespace

// The section may be opened as long as no variable has been declared. The section set here is what
// globalvar and newvar1 test.
void startvar(reader_state& reader, right_side item) {
    if (reader.run.variable_count > 0) parse_error(item[1].loc, message::duplicate_section);
    reader.current_section = section::variables;
}

// Only the VARIABLES section may come directly before this one. A second GLOBAL VARIABLES straight
// after the first is refused too, because the current section has changed by then.
void globalvar(reader_state& reader, right_side item) {
    if (reader.current_section != section::variables) {
        parse_error(item[2].loc, "Section Must follow VARIABLES");
    }
    reader.current_section = section::global_variables;
}

void scalarvar(reader_state& reader, right_side item) {
    // The flag in the preferences records that the notice has been shown, so that it appears once.
    renamed_keyword_notice(
        preferences.scalar_notice_shown, item[1].loc,
        "In version 5, \"SCALAR VARIABLES\"\n have been renamed \"GLOBAL VARIABLES\"\n"
        "to clarify their function.\nSCALAR will still be accepted for compatibility.\n"
        "(this warning will not be repeated)");
    // Apart from the notice the old keyword means the same, including the check on the order of
    // sections.
    globalvar(reader, item);
}

void newvar1(reader_state& reader, right_side item) {
    const parse_item& name = item[1];
    // The name is checked before anything is stored, so a duplicate leaves no half-declared
    // variable behind.
    require_new_name(reader, name);
    pdedat& run = reader.run;
    const bool is_global = reader.current_section == section::global_variables;
    // Fields and globals share one numbering in order of declaration, and push returns the number
    // of the new entry. After two fields and one global the count is 3, and the global is variable
    // 3.
    run.variable_count =
        run.variables.push({.name = name.text, .position = name.loc, .is_global = is_global});
    // The section decides which of the two counters grows; together they add up to variable_count.
    ++(is_global ? run.global_count : run.field_count);
    run.positions.last_variable = name.loc;
    psymtab::defineid(reader.innermost_scope(), name.text, id_kind::variable, run.variable_count);
}

// The option follows the name it belongs to, so the value goes to the variable that newvar1 has
// just added.
void newvarmin(reader_state& reader, right_side item) {
    latest_variable(reader).threshold = option_value(reader, item);
}

void errwtvar(reader_state& reader, right_side item) {
    latest_variable(reader).errweight = option_value(reader, item);
}

// The grammar still accepts this form so that the script gets advice on what to write in its
// place; nothing is stored.
void newvarex2(reader_state&, right_side item) {
    parse_error(item[4].loc,
                "This form is no longer supported.\n"
                "Use (THRESHHOLD=<smallest meaningful variation>)\n"
                "or just (<smallest meaningful variation>)."
                "Threshhold specification is unnecessary in steady state.");
}

void newvarrg(reader_state&, right_side item) {
    parse_error(item[3].loc,
                "RANGE is no longer supported.\n"
                "Use (THRESHHOLD=<smallest meaningful variation>).\n"
                "or just (<smallest meaningful variation>).\n"
                "Threshhold specification is unnecessary in steady state.");
}

void buggervar(reader_state&, right_side item) {
    parse_error(item[3].loc, "This Option is No Longer Supported.");
}

/// The coordinate's name after MOVE must be known before it is read.
void movewarning(reader_state& reader, right_side) { build_coords(reader); }

/// variable = MOVE ( coordinate )
void newmover(reader_state& reader, right_side item) {
    const idrec* axis = item[5].id;
    // Time is a coordinate as well, but a variable cannot move it, so it is refused like an
    // unknown name.
    if (!axis || axis->kind != id_kind::coordinate || axis->index == tag_t) {
        parse_error(item[5].loc, "Coordinate Name Required");
    }
    reader.run.settings.moving = true;
    latest_variable(reader).mover_coordinate = axis->index;
    // Coordinates are numbered from 1 and this array from 0, so coordinate 2 is kept in element 1.
    // The number stored is that of the variable declared last.
    reader.run.mover_variable[axis->index - 1] = reader.run.variable_count;
}

}  // namespace rdexpr
