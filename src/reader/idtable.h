// The names of the descriptor language: identifier records, and the table of built-in names.
#pragma once

#include <string>
#include <string_view>

#include "baselib/text/symtab.h"
#include "expr/tree.h"

enum class id_kind {
    undefined = 0,
    literal,
    coordinate,
    variable,
    parameter,
    staged_parameter,
    user_function,
    function_argument,
    string,
    function,
    differential_op,
    differential_func,
    array,
    repeat_variable,
    sum_variable,
    point
};

/// How messages call a kind.
const char* name_of(id_kind kind);

/// What one name stands for. Names are kept in upper case.
struct idrec : SYMnode {
    using SYMnode::SYMnode;

    id_kind kind = id_kind::undefined;
    /// The number of the variable, parameter, coordinate, array, loop or summation slot.
    int index = 0;
    tree_ptr definition;  ///< the value of a literal or of a point

    // Functions and operators.
    opcode code = opcode::undef;  ///< of the node that a call makes
    int tag1 = 0;                 ///< first direction of a derivative; the axis of GLOBALMIN_X
    int tag2 = 0;
    unsigned argument_mask = 0;    ///< bit n - 1 is set when n arguments are accepted
    bool vector_argument = false;  ///< several arguments are the components of one vector

    bool accepts(int arguments) const { return (argument_mask >> (arguments - 1)) & 1; }
};

/// One scope. Every record in the tables of a run is an `idrec`.
using idtable = SYMtable;

namespace psymtab {

/// The record of that name, or null.
inline idrec* lookup(const idtable& scope, std::string_view name) {
    return static_cast<idrec*>(scope.lookupid(name));
}

/// Gives a name its meaning in a scope.
idrec& defineid(idtable& scope, const std::string& name, id_kind kind, int index = 0);

/// Enters a coordinate (1 to 3, or 4 for time), or a derivative operator of one argument.
/// A name that is in use is a script error.
void new_coord(idtable& scope, const std::string& name, int component);
void new_derivative(idtable& scope, const std::string& name, int tag1, int tag2);

/// The built-in functions, operators and constants.
const idtable& builtin_names();

}  // namespace psymtab
