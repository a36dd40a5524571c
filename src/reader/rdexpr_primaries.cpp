// The operands of expressions: names, literals, keywords, VAL and SUM.
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "expr/formularec.h"
#include "expr/treeclas.h"
#include "expr/treesimp.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

/// The solution is kept at the current time level and this many before it.
constexpr int earliest_time_level = 3;

// The node is a leaf whose number is held in the value field; the index stays 0.
tree_ptr real_leaf(double value, const textloc& where) {
    tree_ptr leaf = trees::new_node(opcode::realval, 0, where);
    leaf->value = value;
    return leaf;
}

// These leaves have no operand and index 0. For deltat that index is the time level, so the plain
// keyword means level 0 and olddtvar supplies the others.
void keyword_leaf(right_side item, opcode op) {
    item.result().node = trees::new_node(op, 0, item[1].loc);
}

int time_level(const parse_item& literal) {
    // The limit is tested before the conversion, which cuts off any fraction: 3 and 3.5 both give
    // level 3, while 4 is refused.
    if (literal.real >= earliest_time_level + 1) parse_error(literal.loc, "Illegal time index");
    return static_cast<int>(literal.real);
}

// Turns a known name into a tree according to its kind. Names with a fixed number become real
// leaves at once; the others become leaves that carry the index of their record, so a later change
// of that record reaches every reference already made.
tree_ptr reference_to(reader_state& reader, const idrec& name, const textloc& where) {
    const auto leaf = [&](opcode op) {
        return trees::named_leaf(op, name.index, name.name, where);
    };
    switch (name.kind) {
    case id_kind::literal: return real_leaf(name.definition->value, where);
    case id_kind::coordinate:
        // A mere mention of time makes the problem time-dependent, so this has to happen before
        // the leaf is handed on.
        if (name.index == tag_t) set_timedep(reader, where);
        return coordinate_leaf(reader, name.index, where);
    case id_kind::variable:
        reader.variable_used = true;
        return leaf(reader.run.is_eigen_run() ? opcode::eigvec : opcode::varble);
    case id_kind::parameter: return leaf(opcode::param);
    case id_kind::staged_parameter: return leaf(opcode::stageparam);
    case id_kind::function_argument: return leaf(opcode::fargop);
    case id_kind::repeat_variable:
        // The present value of the loop is copied into the tree. The body is read again on each
        // pass, so a loop from 1 to 3 leaves a 1 in the first reading and a 2 in the second.
        return real_leaf(reader.formulas.repeat_loops[name.index].value, where);
    // The index is the slot that sumheader reserved, which ties the name to its own sumop node
    // when sums are nested.
    case id_kind::sum_variable: return trees::new_node(opcode::sumvar, name.index, where);
    default: parse_error(where, "BAD IDENT CODE");
    }
}

// Builds the length of the position vector from as many coordinates as the problem has dimensions,
// for example x and y alone when the dimension is 2.
tree_ptr distance_from_origin(const reader_state& reader, const textloc& where) {
    tree_ptr position = trees::new_node(opcode::vector, 0, where);
    position->arity = reader.run.dimension;
    for (int k = 1; k <= position->arity; ++k)
        position->child(k) = coordinate_leaf(reader, k, where);
    return trees::insert(std::move(position), opcode::vlength);
}

/// An error limit that the script has not set follows ERRLIM, or else its default.
tree_ptr default_error_limit(reader_state& reader, const textloc& where) {
    const idrec* errlim = psymtab::lookup(reader.outermost_scope(), "ERRLIM");
    if (errlim) return reference_to(reader, *errlim, where);
    return real_leaf(error_limits_record::default_errlim, where);
}

/// What a name stands for when the script has not defined it.
tree_ptr default_meaning(reader_state& reader, const std::string& name, const textloc& where) {
    if (name == "R") return distance_from_origin(reader, where);
    if (name == "THETA") {
        // The y coordinate comes first, as atan2 expects, so the angle is measured from the x
        // axis.
        return trees::join(opcode::atan2op, coordinate_leaf(reader, tag_y, where),
                           coordinate_leaf(reader, tag_x, where));
    }
    if (name == "STARTTIME" || name == "ENDTIME") {
        tcheck(reader, where);
        const run_settings& settings = reader.run.settings;
        // This is the value known so far. If the TIME section comes later, update_time_names
        // replaces it in the parameter's definition.
        return real_leaf(name == "STARTTIME" ? settings.starttime : settings.endtime, where);
    }
    if (is_error_limit(name)) return default_error_limit(reader, where);
    // ERROR is the last name with a default meaning, so whatever else arrives here is undefined.
    if (name != "ERROR") parse_error(where, message::undefined_name(name));
    reader.run.uses_error = true;
    return trees::new_node(opcode::error, 0, where);
}

/// Makes a default meaning a global parameter, which later references find directly.
const idrec& define_default(reader_state& reader, const std::string& name, const textloc& where) {
    // Marks a limit that gets the built-in default because ERRLIM is not known yet;
    // link_error_limits returns to it later. ERRLIM itself is left out, since linking it would
    // define it by a reference to itself.
    const bool unlinked = is_error_limit(name) && name != "ERRLIM" &&
                          !psymtab::lookup(reader.outermost_scope(), "ERRLIM");
    tree_ptr meaning = default_meaning(reader, name, where);
    // The tree is classified before it is moved into the parameter table, after which meaning is
    // empty.
    treeclas::classify_rhs(reader.context, meaning.get());
    treeclas::classify_value(reader.context, meaning.get());
    paramtable& parameters = reader.formulas.parameters;
    const int number = parameters.new_param(name);
    params::define_param(parameters, number, 0, 0, std::move(meaning));
    // The numbers are remembered so that the definitions can be replaced when the time range is
    // read. Zero means that the script has not used the name.
    if (name == "STARTTIME") reader.starttime_parameter = number;
    if (name == "ENDTIME") reader.endtime_parameter = number;
    if (unlinked) reader.unlinked_error_limits.push_back(number);
    // The name goes into the outermost scope, so it outlives a REPEAT or SUM scope in which it was
    // first used.
    return psymtab::defineid(reader.outermost_scope(), name, id_kind::parameter, number);
}

/// Whether the tree reads STARTTIME or ENDTIME, itself or through definitions, while the time
/// range is still to come.
bool reads_time_range(const reader_state& reader, const tree* root) {
    // Nothing can depend on a pending range once the range is given, or while neither name has
    // been used, so the walk is skipped.
    if (reader.time_range_given ||
        (reader.starttime_parameter == 0 && reader.endtime_parameter == 0))
        return false;
    const paramtable& parameters = reader.formulas.parameters;
    // Parameter numbers start at 1, hence the extra element.
    std::vector<bool> seen(parameters.size() + 1);
    const auto reads = [&](const auto& self, const tree* node) -> bool {
        if (!node) return false;
        // A reference is followed into its definitions, both the global one and those of the
        // regions. With a = 2*ENDTIME and b = a + 1, a tree that reads b is found to depend on
        // ENDTIME through a.
        if (node->is(opcode::param) || node->is(opcode::function)) {
            const int number = node->index;
            if (number == reader.starttime_parameter || number == reader.endtime_parameter)
                return true;
            // Each definition is entered once, which keeps shared definitions cheap and ends the
            // walk if definitions refer to each other in a circle.
            if (!seen[number]) {
                seen[number] = true;
                const paramrec& record = parameters[number];
                if (self(self, record.global_tree.get())) return true;
                for (const tree_ptr& definition : record.region_trees)
                    if (self(self, definition.get())) return true;
            }
        }
        // The operands of the node itself are searched too, among them the arguments of a function
        // reference.
        for (int k = 1; k <= node->arity; ++k)
            if (self(self, node->child(k))) return true;
        return false;
    };
    return reads(reads, root);
}

}  // namespace

// Gives STARTTIME and ENDTIME their present settings by redefining their parameters. References
// hold the parameter's number, so trees built earlier see the new value. tstart and tend2 call
// this after each change of the range.
void update_time_names(reader_state& reader) {
    const run_settings& settings = reader.run.settings;
    for (const auto& [number, value] : {std::pair{reader.starttime_parameter, settings.starttime},
                                        std::pair{reader.endtime_parameter, settings.endtime}}) {
        // The script has not used this name, so there is no parameter to redefine.
        if (number == 0) continue;
        // The location of the old definition is read before define_param replaces that tree.
        tree_ptr leaf = real_leaf(value, reader.formulas.parameters[number].global_tree->loc);
        treeclas::classify_rhs(reader.context, leaf.get());
        treeclas::classify_value(reader.context, leaf.get());
        params::define_param(reader.formulas.parameters, number, 0, 0, std::move(leaf));
    }
}

// Redefines the limits that were used before ERRLIM was known as references to it. This runs at
// the end of the descriptor, when a definition anywhere in the script has been read. If there is
// none, the limits keep their default numbers.
void link_error_limits(reader_state& reader) {
    const idrec* errlim = psymtab::lookup(reader.outermost_scope(), "ERRLIM");
    if (!errlim) return;
    paramtable& parameters = reader.formulas.parameters;
    for (const int number : reader.unlinked_error_limits) {
        tree_ptr reference = reference_to(reader, *errlim, parameters[number].global_tree->loc);
        treeclas::classify_rhs(reader.context, reference.get());
        treeclas::classify_value(reader.context, reference.get());
        params::define_param(parameters, number, 0, 0, std::move(reference));
    }
}

// Resolves a name in a fixed order: the script's own definitions, the coordinates, the name of
// time, then the built-in meanings. A script that defines R or THETA therefore gets its own value.
void variable(reader_state& reader, right_side item) {
    const std::string& name = item[1].text;
    const textloc where = item[1].loc;
    const idrec* record = item[1].id;
    if (!record) {
        // The lexer may have read the name before the coordinates were defined, so they are built
        // now and the name is looked up a second time.
        build_coords(reader);
        record = reader.lexer.find_name(name);
    }
    if (record) {
        item.result().node = reference_to(reader, *record, where);
    } else if (name == reader.run.coordinate_names[tag_t]) {
        // Time is registered before the leaf that refers to it is made.
        register_time(reader);
        item.result().node = coordinate_leaf(reader, tag_t, where);
    } else {
        item.result().node = reference_to(reader, define_default(reader, name, where), where);
    }
}

/// name # level
void oldvar(reader_state& reader, right_side item) {
    tree_ptr leaf = trees::named_leaf(opcode::varble, varnum(item[1]), item[1].text, item[1].loc);
    if (!reader.run.time_dependent) {
        parse_error(item[2].loc, "This form is allowed only in time-dependent problems.");
    }
    // The variable's leaf is the same as for a plain reference except for this level, which
    // selects the solution of an earlier time step.
    leaf->level = time_level(item[3]);
    item.result().node = std::move(leaf);
}

/// array ( index )
void indexed(reader_state&, right_side item) {
    tree_ptr element =
        trees::named_leaf(opcode::arrayref, item[1].id->index, item[1].text, item[1].loc);
    // The index stays an expression and is evaluated with the tree, whereas the array is fixed
    // here by its number.
    element->child(1) = item.take(3);
    item.result().node = std::move(element);
}

// Copies an integer literal to the real field, which literal and time_level read, so that 2 and
// 2.0 are treated alike.
void litint(reader_state&, right_side item) { item.result().real = item[1].integer; }

void literal(reader_state&, right_side item) {
    item.result().node = real_leaf(item[1].real, item[1].loc);
}

void lambdavar(reader_state&, right_side item) { keyword_leaf(item, opcode::lambda); }
void modevar(reader_state&, right_side item) { keyword_leaf(item, opcode::mode); }
void stagevar(reader_state&, right_side item) { keyword_leaf(item, opcode::stageval); }
void dtvar(reader_state&, right_side item) { keyword_leaf(item, opcode::deltat); }
void voljvar(reader_state&, right_side item) { keyword_leaf(item, opcode::voljac); }
void gridsizevar(reader_state&, right_side item) { keyword_leaf(item, opcode::cellsize); }
void unormal(reader_state&, right_side item) { keyword_leaf(item, opcode::unormop); }

/// DELTAT # level
void olddtvar(reader_state&, right_side item) {
    item.result().node = trees::new_node(opcode::deltat, time_level(item[3]), item[1].loc);
}

/// JUMP ( variable )
void jumper(reader_state&, right_side item) {
    tree_ptr leaf = trees::named_leaf(opcode::jump, varnum(item[3]), item[3].text, item[1].loc);
    // The class is set by hand because this leaf is not classified here.
    leaf->rhsclass = rhs_class::varex;
    item.result().node = std::move(leaf);
}

/// SIZEOF ( array )
void arraylength(reader_state& reader, right_side item) {
    // The length becomes a plain number at once, taken from the array's definition as it stands
    // now.
    const int length = arys::find_array_def(reader.formulas.arrays, item[3].id->index).size();
    item.result().node = real_leaf(length, item.last().loc);
}

/// CONST ( value )
/// CONST ( a ). A constant that reads the start or end time before the TIME section has given
/// them keeps its tree, whose value follows the section as those names do.
void constfun(reader_state& reader, right_side item) {
    // The copy has to be made before constize, which consumes the item. CONST(2*3) ends as the
    // number 6, while CONST(2*ENDTIME) ahead of the TIME section keeps its tree.
    tree_ptr kept =
        reads_time_range(reader, item[3].node.get()) ? trees::copy(item[3].node) : nullptr;
    // The value is computed even when the tree is kept, so both cases go through the same
    // evaluation.
    const double value = constize(reader, item[3]);
    item.result().node = kept ? settle(reader, std::move(kept)) : real_leaf(value, item.last().loc);
}

/// VECTOR ( x , y [, z] )
void vec(reader_state&, right_side item) {
    tree_ptr node = trees::new_node(opcode::vector, 0, item[1].loc);
    // The brackets and commas are counted out: two components make 6 items and 6/2-1 = 2, three
    // make 8 items and 8/2-1 = 3. Component k then stands at item 2k+1.
    node->arity = item.size() / 2 - 1;
    for (int k = 1; k <= node->arity; ++k) node->child(k) = item.take(2 * k + 1);
    item.result().node = std::move(node);
}

/// VAL ( value , point )
void valpt(reader_state& reader, right_side item) {
    const parse_item& place = item[5];
    tree_ptr point = trees::new_node(opcode::pointval, 0, place.loc);
    // All three coordinates are stored, whatever the dimension of the problem.
    for (int k = 1; k <= 3; ++k) point->child(k) = real_leaf(place.point[k], place.loc);

    // The value is settled first because the new leaf copies its classes, and this must be done
    // before make_fit takes the tree over.
    tree_ptr value = settle(reader, item.take(3));
    tree_ptr leaf = trees::new_node(opcode::valop, 0, item[1].loc);
    leaf->rhsclass = value->rhsclass;
    leaf->valueclass = value->valueclass;
    fit_table& fits = reader.formulas.fits;
    // The leaf holds only the number of the fit; the value and the point belong to the fit table.
    leaf->index = fitting::make_fit(fits, std::move(value), std::move(point), fit_kind::valop);
    fits[leaf->index]->position = item[3].loc;
    item.result().node = std::move(leaf);
}

/// SUM ( name , first , last ,
void sumheader(reader_state& reader, right_side item) {
    require_new_name(reader, item[3]);
    const int slot = reader.run.sum_values.push(0);
    // The limits have been read by now, so the name is visible in the summand but not in first or
    // last. The nested scope lasts until sumend.
    psymtab::defineid(reader.run.scopes->nest(), item[3].text, id_kind::sum_variable, slot);
    // The sum and the references to its name share this slot number.
    tree_ptr sum = trees::new_node(opcode::sumop, slot, item[1].loc);
    sum->child(1) = item.take(5);
    sum->child(2) = item.take(7);
    item.result().node = std::move(sum);
}

void sumend(reader_state& reader, right_side item) {
    // The result still holds the node from sumheader, whose first two children are the limits; the
    // summand completes it.
    item.result().node->child(3) = item.take(2);
    // Closes the scope that sumheader opened, so the name can be used again by a later sum.
    reader.run.scopes->unnest();
}

}  // namespace rdexpr
