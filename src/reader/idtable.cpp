/*
 * Fills the symbol tables that give names their meaning. Two constant tables list the built-in
 * operators and functions row by row; the first call to builtin_names turns the rows into records
 * through newop and adds PI through newconst. Names from a script share this path: new_derivative
 * hands newop a row made on the spot, and new_coord goes straight to defineid, which makes the
 * record. These callers look for a duplicate first, since defineid itself does not.
 */
#include "reader/idtable.h"

#include <memory>
#include <numbers>

#include "baselib/runtime/errors.h"

namespace {

/// The mask of a function that takes from `least` to `most` arguments.
constexpr unsigned arguments(int least, int most) { return (1u << most) - (1u << (least - 1)); }
// Bit n - 1 stands for n arguments, so `one` is 2 - 1 = 1, `two` is 4 - 2 = 2 and `up_to_three` is
// 8 - 1 = 7. In the same way arguments(2, 4) is 16 - 2 = 14, which sets bits 1 to 3.
constexpr unsigned one = arguments(1, 1), two = arguments(2, 2), up_to_three = arguments(1, 3);
constexpr bool components = true;

// A row may stop early: with a name and an opcode alone it takes one argument, no vector and zero
// tags. Rows are filled by position, here and in new_derivative, so the order of the fields
// matters.
struct builtin {
    const char* name;
    opcode code;
    unsigned argument_mask = one;
    bool vector_argument = false;
    int tag1 = 0;
    int tag2 = 0;
};

// These rows look like those of the functions; the difference is the kind, differential_op, under
// which builtin_names enters them.
constexpr builtin differential_operators[] = {
    {"DEL2", opcode::del2, one, false, 1, 1},
    {"DIV", opcode::vdiv, up_to_three, components, 1},
    {"GRAD", opcode::grad, one, false, 1},
    {"CURL", opcode::vcurl, up_to_three, components, 1},
};

// Names must be in upper case, because the lexer raises a word before looking it up, and unique
// across both tables, or newop reports a duplicate. Opcodes may repeat: INTEGRAL, VINTEGRAL and
// VOL_INTEGRAL share volint, while GLOBALMIN_X, GLOBALMIN_Y and GLOBALMIN_Z share minspot and
// differ in tag1.
constexpr builtin functions[] = {
    // Elementary and special functions.
    {"ABS", opcode::abs},
    {"SIGN", opcode::signop},
    {"SQRT", opcode::sqrt},
    {"EXP", opcode::expop},
    {"LN", opcode::logop},
    {"LOG10", opcode::log10op},
    {"SIN", opcode::sinop},
    {"COS", opcode::cosop},
    {"TAN", opcode::tanop},
    {"ARCSIN", opcode::asinop},
    {"ARCCOS", opcode::acosop},
    {"ARCTAN", opcode::atanop},
    {"ATAN2", opcode::atan2op, two},
    {"SINH", opcode::sinhop},
    {"COSH", opcode::coshop},
    {"TANH", opcode::tanhop},
    {"ERF", opcode::erfop},
    {"ERFC", opcode::erfcop},
    {"BESSJ", opcode::besjop, two},
    {"BESSY", opcode::besyop, two},
    {"BESSI", opcode::besiop, two},
    {"BESSK", opcode::beskop, two},
    {"GAMMAF", opcode::gamma, arguments(1, 2)},
    {"EXPINT", opcode::expint, arguments(1, 2)},
    {"RANDOM", opcode::randomf},

    // Steps and switches.
    {"MIN", opcode::minop, two},
    {"MAX", opcode::maxop, two},
    {"MOD", opcode::modop, two},
    {"USTEP", opcode::ustepf},
    {"UPULSE", opcode::upulsef, two},
    {"URAMP", opcode::urampf, two},
    {"SWAGE", opcode::smoothif, arguments(4, 4)},
    {"RAMP", opcode::rampif, arguments(4, 4)},
    {"FLOOR", opcode::floor, arguments(3, 3)},
    {"CEILING", opcode::ceil, arguments(3, 3)},

    // Vectors.
    {"VECTOR", opcode::vector, two},
    {"DOT", opcode::vdot, two},
    {"CROSS", opcode::vcross, two},
    {"MAGNITUDE", opcode::vlength, up_to_three, components},
    {"NORMAL", opcode::vncomp, up_to_three, components},
    {"TANGENTIAL", opcode::vtcomp, up_to_three, components},
    {"XCOMP", opcode::vxcomp, up_to_three, components},
    {"YCOMP", opcode::vycomp, up_to_three, components},
    {"ZCOMP", opcode::vzcomp, up_to_three, components},

    // Integrals.
    {"INTEGRAL", opcode::volint, up_to_three},
    {"VINTEGRAL", opcode::volint, up_to_three},
    {"VOL_INTEGRAL", opcode::volint, up_to_three},
    {"SINTEGRAL", opcode::surfint, arguments(1, 4)},
    {"SURF_INTEGRAL", opcode::surfint, arguments(1, 4)},
    {"BINTEGRAL", opcode::bdryint, up_to_three},
    {"LINE_INTEGRAL", opcode::bdryint, up_to_three},
    {"AINTEGRAL", opcode::areaint, up_to_three},
    {"AREA_INTEGRAL", opcode::areaint, up_to_three},
    {"TINTEGRAL", opcode::timeint, up_to_three},
    {"TIME_INTEGRAL", opcode::timeint, up_to_three},

    // Other operators over the whole mesh or the whole run.
    {"FIT", opcode::fitfun, arguments(1, 2)},
    {"SAVE", opcode::SAVE},
    {"LUMP", opcode::LUMP},
    {"GLOBALMIN", opcode::globalmin},
    {"GLOBALMAX", opcode::globalmax},
    {"GLOBALMIN_X", opcode::minspot, one, false, tag_x},
    {"GLOBALMAX_X", opcode::maxspot, one, false, tag_x},
    {"GLOBALMIN_Y", opcode::minspot, one, false, tag_y},
    {"GLOBALMAX_Y", opcode::maxspot, one, false, tag_y},
    {"GLOBALMIN_Z", opcode::minspot, one, false, tag_z},
    {"GLOBALMAX_Z", opcode::maxspot, one, false, tag_z},
    {"TIME_MIN", opcode::timemin},
    {"TIME_MAX", opcode::timemax},
    {"XBOUNDARY", opcode::bxposop},
    {"YBOUNDARY", opcode::byposop},
    {"ZBOUNDARY", opcode::bzposop},
    {"JACOBIAN", opcode::jelem, two},
    {"EVAL", opcode::evalop, arguments(2, 4)},

    // Directions to the equation analysis.
    {"DIFF", opcode::deriv, two},
    {"UPWIND", opcode::upfactor, one, components},
    {"PARTS", opcode::partfun},
    {"PASSIVE", opcode::passive},
};

// The record is named after the parameter; op.name is not read. Its index stays 0.
void newop(idtable& scope, const std::string& name, const builtin& op, id_kind kind) {
    // The script causes this when it gives a name of its own to a derivative operator.
    if (scope.lookupid(name)) parse_error_here("DUPLICATE OPERATOR NAME " + name);
    idrec& record = psymtab::defineid(scope, name, kind);
    record.code = op.code;
    record.tag1 = op.tag1;
    record.tag2 = op.tag2;
    record.argument_mask = op.argument_mask;
    record.vector_argument = op.vector_argument;
}

// A duplicate here is a fault of the program, not of the script, hence exec_err instead of
// parse_error_here. The argument mask stays 0, so such a name accepts no argument list.
void newconst(idtable& scope, const std::string& name, double value) {
    if (scope.lookupid(name)) exec_err("DUPLICATE BUILTIN NAME");
    psymtab::defineid(scope, name, id_kind::literal).definition = trees::constant(value);
}

}  // namespace

const char* name_of(id_kind kind) {
    // Indexed by the value of the kind, so the order must follow id_kind: function is 9 and point
    // is 15, the last entry. A kind added to the enum needs an entry here, or the index runs past
    // the end.
    static constexpr const char* names[] = {
        "NULL",       "Literal",          "Coordinate",         "Variable",
        "Parameter",  "Staged Parameter", "Function Parameter", "Function Argument",
        "String",     "Function",         "Differential Op",    "Differential Func",
        "Array Name", "Repeat Variable",  "Sum Variable",       "Point Parameter"};
    return names[static_cast<int>(kind)];
}

namespace psymtab {

idrec& defineid(idtable& scope, const std::string& name, id_kind kind, int index) {
    // The cast down from SYMnode holds because the tables contain nothing but idrec records.
    // Fields beyond name, kind and index keep their defaults until the caller sets them through
    // the returned reference.
    auto& record = static_cast<idrec&>(*scope.enterid(std::make_unique<idrec>(name)));
    record.kind = kind;
    record.index = index;
    return record;
}

void new_coord(idtable& scope, const std::string& name, int component) {
    // The old record supplies the end of the message: a name already used for a variable is
    // reported as in use "as a Variable".
    if (const idrec* other = lookup(scope, name)) {
        parse_error_here(strformat("Coordinate name '%s' Conflicts with use of the name as a %s",
                                   name.c_str(), name_of(other->kind)));
    }
    defineid(scope, name, id_kind::coordinate, component);
}

void new_derivative(idtable& scope, const std::string& name, int tag1, int tag2) {
    // The opcode is the one that DIFF has, but DIFF is a function of two arguments. Here the
    // direction is fixed in the tags, so one argument is enough.
    newop(scope, name, {"", opcode::deriv, one, false, tag1, tag2}, id_kind::differential_op);
}

const idtable& builtin_names() {
    // Built once, on the first call, and kept until the program ends. Pointers to its records
    // therefore stay valid from one run to the next.
    static const idtable table = [] {
        idtable names;
        for (const builtin& op : differential_operators) {
            newop(names, op.name, op, id_kind::differential_op);
        }
        for (const builtin& op : functions) newop(names, op.name, op, id_kind::function);
        newconst(names, "PI", std::numbers::pi);
        return names;
    }();
    return table;
}

}  // namespace psymtab
