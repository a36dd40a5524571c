// DEFINITIONS, and the redefinitions of regions and layers.
#include <algorithm>
#include <string>
#include <utility>

#include "baselib/runtime/errors.h"
#include "expr/formularec.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

/// What `trees::argument_code` has room for.
constexpr int most_arguments = 15;

/// Enters a name with a parameter record of its own, still undefined.
idrec& new_parameter(reader_state& reader, const std::string& name, id_kind kind) {
    // Does not look for an earlier use of the name, so callers check that first. The record's
    // index is the parameter number.
    const int number = reader.formulas.parameters.new_param(name);
    return psymtab::defineid(reader.innermost_scope(), name, kind, number);
}

void define_globally(reader_state& reader, int number, tree_ptr value) {
    // Region 0 and layer 0 stand for the definition that belongs to no region or layer.
    params::define_param(reader.formulas.parameters, number, 0, 0, std::move(value));
}

bool is_local(const reader_state& reader) { return reader.region != 0 || reader.layer != 0; }

// Adds a value for the current region and layer to a parameter that exists already; it never
// enters a new name. Functions, points, arrays and staged parameters have other kinds and are
// refused. A true result from define_param means that this region and layer already had a value.
void redefine(reader_state& reader, const std::string& name, const textloc& where, tree_ptr value) {
    const idrec* record = reader.lexer.find_name(name);
    if (!record) parse_error(where, message::undefined_name(name));
    if (record->kind != id_kind::parameter) parse_error(where, "This name cannot be redefined");
    if (params::define_param(reader.formulas.parameters, record->index, reader.region, reader.layer,
                             std::move(value))) {
        parse_error(where, message::already_defined);
    }
}

/// Ends a function's definition, whose header carries the name's record, and returns that.
idrec& finish_function(reader_state& reader, const parse_item& header) {
    // Bit n - 1 stands for n arguments: three give 1 << 2 = 4. At least one argument must have
    // been counted, since a shift by -1 is undefined.
    header.id->argument_mask = 1u << (reader.definition.argument_count - 1);
    // Closes the scope that deffunc() opened, and the argument names go with it. The function's
    // own record lies in the scope outside and stays valid.
    reader.run.scopes->unnest();
    return *header.id;
}

/// The values take consecutive parameter numbers, so none is stored before all are read:
/// reading one may itself make a parameter.
int finish_series(reader_state& reader, const std::string& name, const textloc& where) {
    // The exchange leaves the shared list empty, ready for the next series.
    treevector values = std::exchange(reader.definition.staged_values, {});
    if (reader.lexer.find_name(name)) parse_error(where, message::already_defined);
    paramtable& parameters = reader.formulas.parameters;
    const int first = new_parameter(reader, name, id_kind::staged_parameter).index;
    for (int k = 1; k <= values.size(); ++k) {
        // The name leads to the first parameter alone; the others are found by counting on from
        // it. If the first is 12, three values fill 12, 13 and 14, and record 12 holds a stage
        // count of 3.
        define_globally(reader, k == 1 ? first : parameters.new_param(name), std::move(values[k]));
    }
    parameters[first].kind = param_kind::staged;
    parameters[first].stage_count = values.size();
    // Kept with its location because the number of stages may not be settled yet;
    // check_staged_series() goes through the list.
    reader.series.push_back({values.size(), where});
    return values.size();
}

}  // namespace

void startdef(reader_state& reader, right_side) {
    build_coords(reader);
    // Leaves any region, so that is_local() does not take the definitions that follow for
    // redefinitions.
    reader.enter_region(0);
    reader.current_section = section::definitions;
}

/// A name without a value, which every region must then supply.
void declare(reader_state& reader, right_side item) {
    const parse_item& name = item[1];
    require_new_name(reader, name);
    const int number = new_parameter(reader, name.text, id_kind::parameter).index;
    // The undef node holds the place of the value, and the number stays on the list of undefined
    // parameters until define_name() gives a global value.
    define_globally(reader, number, trees::new_node(opcode::undef, 0, name.loc));
    reader.run.undefined_parameters.push(number);
}

void define_name(reader_state& reader, const std::string& name, const textloc& where,
                 tree_ptr value) {
    // Settled before the branch, so local and global values are stored in the same form.
    value = settle(reader, std::move(value));
    if (is_local(reader)) return redefine(reader, name, where, std::move(value));

    const idrec* record = reader.lexer.find_name(name);
    nvector& declared = reader.run.undefined_parameters;
    if (!record) {
        record = &new_parameter(reader, name, id_kind::parameter);
    } else if (record->kind == id_kind::parameter && declared.contains(record->index)) {
        // After a bare "k", the first "k = 2" finds k on the list, removes it and defines it. A
        // second "k = 3" no longer finds it there and is reported as already defined.
        declared.remove(record->index);
    } else {
        parse_error(where, message::already_defined);
    }
    define_globally(reader, record->index, std::move(value));
}

void define(reader_state& reader, right_side item) {
    define_name(reader, item[1].text, item[1].loc, item.take(3));
}

/// name ( -- until the list closes only its own scope is searched, so an argument may take any
/// name.
void deffunc(reader_state& reader, right_side item) {
    require_new_name(reader, item[1]);
    idrec& function = new_parameter(reader, item[1].text, id_kind::user_function);
    function.code = opcode::function;
    // The record travels with the header, where defarg(), fdefine() and sdefine() pick it up.
    item.result().id = &function;

    symtab& scopes = *reader.run.scopes;
    scopes.nest();
    // Limits the search to the new scope, so the test for a new name in defarg() sees just the
    // arguments already listed. lastarg() must lift the limit before the body is read.
    scopes.lowest_scope = scopes.depth();
    reader.definition.argument_count = 0;
}

void defarg(reader_state& reader, right_side item) {
    // The name is the last item of the rule, whatever stands before it; the first item carries the
    // function's record.
    const parse_item& name = item.last();
    require_new_name(reader, name);
    const int position = ++reader.definition.argument_count;
    // The position is counted from 1 and already includes this name, so the fifteenth argument
    // passes and the sixteenth is refused.
    if (position > most_arguments) parse_error(name.loc, "Wrong Number of Arguments");
    psymtab::defineid(reader.innermost_scope(), name.text, id_kind::function_argument,
                      trees::argument_code(item[1].id->index, position));
}

// Opens the search to the outer scopes again. The function's scope stays nested, so the body sees
// its arguments as well as the global names.
void lastarg(reader_state& reader, right_side) { reader.run.scopes->lowest_scope = 1; }

void fdefine(reader_state& reader, right_side item) {
    const int number = finish_function(reader, item[1]).index;
    // The body has been read by now, so closing the argument scope first does no harm: its
    // arguments are codes in the tree, not names.
    define_globally(reader, number, settle(reader, item.take(3)));
    reader.formulas.parameters[number].kind = param_kind::function;
}

void sdefine(reader_state& reader, right_side item) {
    idrec& function = finish_function(reader, item[1]);
    // deffunc() could not tell that the body would be a string, so the kind is corrected here.
    function.kind = id_kind::string;
    params::define_string_param(reader.formulas.parameters, function.index, 0, 0, item[3].text);
}

/// name = POINT ( ... )
void namepoint(reader_state& reader, right_side item) {
    if (is_local(reader)) {
        parse_error(item[1].loc, "This definition must appear in the DEFINITIONS section");
    }
    require_new_name(reader, item[1]);
    idrec& point = new_parameter(reader, item[1].text, id_kind::point);
    point.definition = item.take(4);
    // The point's record keeps the original tree and the parameter gets a copy of its own.
    define_globally(reader, point.index, trees::copy(point.definition));
}

/// name = ARRAY ( first
void array1(reader_state& reader, right_side item) {
    if (is_local(reader)) parse_error(item[3].loc, message::not_allowed_here);
    require_new_name(reader, item[1]);
    // The number comes from the table of arrays, not from the parameters, so the record's index
    // must be read according to its kind.
    const int number = arys::new_array(reader.formulas.arrays, item[1].text);
    arys::define_array(reader.formulas.arrays, number, item.take(5));
    // array2() finds the array through this record when it appends the next value.
    item.result().id =
        &psymtab::defineid(reader.innermost_scope(), item[1].text, id_kind::array, number);
}

void array2(reader_state& reader, right_side item) {
    arys::next_array(reader.formulas.arrays, item[1].id->index, item.take(3));
}

/// name = STAGED ( first
void stage1(reader_state& reader, right_side item) {
    if (reader.run.time_dependent) {
        parse_error(item[3].loc, "Time Dependent Problems Cannot Be Staged.");
    }
    const bool in_select = reader.current_section == section::select;
    if (!in_select && reader.current_section != section::definitions) {
        parse_error(item[3].loc, "This Construct is not allowed here.");
    }
    require_new_name(reader, item[1]);
    // In SELECT, a list of stages is accepted for error limits alone.
    if (in_select && !is_error_limit(item[1].text)) {
        parse_error(item[1].loc, "This Selector cannot be staged");
    }
    // The first value is the last item here, just as a later value is in its own rule, so the same
    // code stores both.
    stage2(reader, item);
}

void stage2(reader_state& reader, right_side item) {
    reader.definition.staged_values.push(settle(reader, item.take(item.size())));
}

/// In DEFINITIONS, the first list gives the number of stages unless SELECT has.
void stagex(reader_state& reader, right_side item) {
    pdedat& run = reader.run;
    const int length = finish_series(reader, item[1].text, item.last().loc);
    run.longest_staged_series = std::max(run.longest_staged_series, length);
    // With no number set, a first list of 4 makes it 4. A later list of 6 passes and leaves it at
    // 4, while one of 3 is an error.
    if (run.settings.stages == 0) run.settings.stages = run.longest_staged_series;
    if (length < run.settings.stages) parse_error(item.last().loc, "Not Enough STAGE Values.");
}

void stageselect(reader_state& reader, right_side item) {
    // Unlike stagex(), it neither sets the number of stages nor compares the length with it;
    // check_staged_series() makes that comparison.
    finish_series(reader, item[2].text, item.last().loc);
}

// Covers the lists of both DEFINITIONS and SELECT against the number of stages as it now stands.
// Extra values are allowed, and the first list that is too short is reported where it ends.
void check_staged_series(const reader_state& reader) {
    for (const auto& [length, where] : reader.series) {
        if (length < reader.run.settings.stages) parse_error(where, "Not Enough STAGE Values.");
    }
}

}  // namespace rdexpr
