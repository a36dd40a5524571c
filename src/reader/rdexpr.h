// The actions that read expressions, names and equations, and the services they offer the rest of
// the reader. Every action's production stands beside its name in pde_grammar.cpp.
#pragma once

#include <string>

#include "reader/idtable.h"
#include "reader/parse_item.h"

namespace rdexpr {

// Services (rdexpr.cpp).

/// The tree simplified and classified, as definitions are stored.
tree_ptr settle(reader_state& reader, tree_ptr root);

/// Consumes an expression and returns its value, which must be a finite constant.
double constize(reader_state& reader, tree_ptr root, const textloc& where);
double constize(reader_state& reader, parse_item& item);

/// The value truncated toward zero; a script error when no integer can hold it.
int whole_number(double value, const textloc& where);
int constant_integer(reader_state& reader, parse_item& item);

/// Fixes the coordinate system, two-dimensional Cartesian unless one was chosen, and enters its
/// names. Only the first call does anything.
void build_coords(reader_state& reader);

/// Names coordinate 1 to 3, or 4 for time, after a string or a name.
void set_coordname(reader_state& reader, int number, const parse_item& name);

/// The leaf of coordinate 1 to 4, under the name that the script uses for it.
tree_ptr coordinate_leaf(const reader_state& reader, int number, const textloc& where);

/// Enters the time coordinate's name and makes the problem time dependent.
void register_time(reader_state& reader);

/// The same for a use of time at `where`, which a staged problem must not make.
void set_timedep(reader_state& reader, const textloc& where);

/// Refuses a time-dependent problem that has no time range yet.
void tcheck(const reader_state& reader, const textloc& where);

/// Gives STARTTIME and ENDTIME, where they were used before the range that they name was read,
/// the values it has now. To be called whenever the start or the end time is set.
void update_time_names(reader_state& reader);

/// Makes XERRLIM and TERRLIM, where they were used before ERRLIM was set, follow ERRLIM. To be
/// called at the end of the script.
void link_error_limits(reader_state& reader);

/// The number of the variable that an item names; a script error for any other name.
int varnum(const parse_item& name);

/// A script error unless the name is still without a meaning.
void require_new_name(const reader_state& reader, const parse_item& name);

/// Defines a parameter, or redefines it for the current region or layer.
void define_name(reader_state& reader, const std::string& name, const textloc& where,
                 tree_ptr value);

/// The selectors that are definitions: they may be expressions, and may be staged.
inline bool is_error_limit(const std::string& name) {
    return name == "ERRLIM" || name == "XERRLIM" || name == "TERRLIM";
}

/// Refuses a problem in which some variable has no equation.
void check_equations(const reader_state& reader, const textloc& where);

/// Refuses STAGED lists that have fewer values than the run has stages.
void check_staged_series(const reader_state& reader);

/// Tells, once for each user, that a keyword has a new name and that the old one is still read.
/// The first time, `shown` is set and saved with the preferences, and the notice stops the parse
/// as a script error at `where`, so that the user sees it in the editor. A run that nobody watches
/// logs the notice and reads on: the script is sound, and stopping would fail it for nothing.
void renamed_keyword_notice(bool& shown, const textloc& where, const std::string& notice);

// Names, literals and the other primaries (rdexpr_primaries.cpp).
reduce_action variable, oldvar, indexed, litint, literal, lambdavar, modevar, stagevar, dtvar,
    olddtvar, voljvar, gridsizevar, unormal, jumper, arraylength, constfun, vec, valpt, sumheader,
    sumend;

// Operators, conditionals and strings (rdexpr_operators.cpp).
reduce_action plus, minus, times, divide, power, minusterm, groupex, relation1, relnot, reland,
    relor, ifex, ifthenelse, ifthenex, sumstring, intstring, onval, offval;

// Calls of functions and operators, in all their forms (rdexpr_calls.cpp).
reduce_action fcall;

// VARIABLES (rdexpr_variables.cpp).
reduce_action startvar, globalvar, scalarvar, newvar1, newvarmin, errwtvar, newvarex2, newvarrg,
    buggervar, movewarning, newmover;

// DEFINITIONS (rdexpr_definitions.cpp).
reduce_action startdef, declare, define, deffunc, defarg, lastarg, fdefine, sdefine, namepoint,
    array1, array2, stage1, stage2, stagex, stageselect;

// REPEAT (rdexpr_repeat.cpp).
reduce_action repeater, repeatbyto, repeattoby, endrepeat;

// TITLE, INITIAL VALUES, EQUATIONS, CONSTRAINTS, RESOLVE and FRONT (rdexpr_equations.cpp).
reduce_action titlestring, startiv, initial, initialambda, stageinit, starteq, startlageq, equation,
    equation2, groupeq, secondequal, eqnum, startconstraint, constraint, resolve1, resolvewt,
    frontdef;

/// The messages that more than one action gives.
namespace message {
inline constexpr const char* already_defined = "Name has already been defined";
inline constexpr const char* variable_required = "The name of a VARIABLE is required";
inline constexpr const char* not_allowed_here = "This construct is not allowed here";
inline constexpr const char* duplicate_section = "This SECTION may not be duplicated";
inline constexpr const char* unimplemented = "This Feature is currently Unimplemented";
inline std::string undefined_name(const std::string& name) {
    return strformat("Undefined Name: %s\n", name.c_str());
}
}  // namespace message

}  // namespace rdexpr
