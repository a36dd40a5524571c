// TITLE, INITIAL VALUES, EQUATIONS, CONSTRAINTS, RESOLVE and FRONT.
#include <cstdint>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "expr/formularec.h"
#include "expr/treemods.h"
#include "expr/treeprint.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

constexpr const char* count_mismatch =
    "The number of equations\ndoes not match the number of variables";

/// The last two items are the sides of "left = right", which is kept as left - right.
tree_ptr difference_of_sides(right_side item) {
    tree_ptr difference = trees::new_node(opcode::subop, 0, item.last().loc);
    difference->child(1) = item.take(item.size() - 1);
    difference->child(2) = item.take(item.size());
    return difference;
}

/// Whether the node is a second derivative of the variable in one direction of space, written
/// dxx(v) or dx(dx(v)).
bool is_second_derivative_of(const tree& node, int variable, int dimension) {
    const auto is_spatial = [&](const tree* candidate) {
        return candidate && candidate->is(opcode::deriv) && candidate->vartag == 0 &&
               candidate->tags[0] >= tag_x && candidate->tags[0] <= dimension &&
               candidate->tags[2] == 0;
    };
    if (!is_spatial(&node)) return false;
    const std::uint8_t direction = node.tags[0];
    const tree* operand = node.child(1);
    if (node.tags[1] == 0) {
        if (!is_spatial(operand) || operand->tags != deriv_tags{direction, 0, 0}) return false;
        operand = operand->child(1);
    } else if (node.tags[1] != direction) {
        return false;
    }
    return operand && operand->is(opcode::varble) && operand->index == variable;
}

/// The gradient inside a weighted flux: grad(v) itself, or grad(v) multiplied or divided by
/// scalar weights, as in 2*grad(v), k*grad(v)*c or grad(v)/2. Null for anything else.
const tree* weighted_gradient(const tree* flux) {
    if (!flux) return nullptr;
    if (flux->is(opcode::grad)) return flux;
    if (flux->is(opcode::divop)) return weighted_gradient(flux->child(1));
    if (!flux->is(opcode::mulop)) return nullptr;
    const tree* left = weighted_gradient(flux->child(1));
    return left ? left : weighted_gradient(flux->child(2));
}

/// A mesh mover whose equation holds a Laplacian smooths the mesh. Read where the nodes stand, its
/// coordinate would be harmonic whatever they did, and the nodes inside would never follow the
/// boundary; so would it with a weight, as in div(k*grad(v)). In div(grad(v)), div(k*grad(v)) or
/// del2(v), v is taken to be the mover itself; written out as second derivatives,
/// dxx(v) + dyy(v) or dx(dx(v)) on a line, they must be of the mover.
void check_mover(reader_state& reader, int number, tree& equation) {
    variable_info& variable = reader.run.variables[number];
    if (variable.mover_coordinate == 0) return;
    const int dimension = reader.run.dimension;
    // The operand of del2() or of div(grad()), weighted or not; null for any other node.
    const auto vector_operand = [](const tree& node) -> const tree_ptr* {
        if (node.is(opcode::del2)) return &node.children[0];
        const tree* gradient = node.is(opcode::vdiv) ? weighted_gradient(node.child(1)) : nullptr;
        return gradient ? &gradient->children[0] : nullptr;
    };
    const auto is_laplacian = [&](const tree& node) {
        const tree_ptr* operand = vector_operand(node);
        if (!operand) return is_second_derivative_of(node, number, dimension);
        return *operand && (*operand)->is(opcode::varble);
    };
    const tree* laplacian = treemods::find_if(reader.context, equation, is_laplacian);
    if (!laplacian) return;
    if (const tree_ptr* operand = vector_operand(*laplacian)) (*operand)->index = number;
    variable.mover_equation = true;
}

/// Stores the equation of a variable. That of a global variable replaces an earlier one.
void defeq(reader_state& reader, int number, tree_ptr equation, const textloc& tag) {
    pdedat& run = reader.run;
    variable_info& variable = run.variables[number];
    if (variable.is_global) {
        constrn::define_constraint(reader.formulas.global_equations, number - run.field_count,
                                   std::move(equation));
    } else {
        if (variable.has_equation) {
            parse_error(tag, "This Variable already has an associated Equation");
        }
        check_mover(reader, number, *equation);
        eqns::define_equation(reader.formulas.equations, number, std::move(equation));
        run.equation_order.grow_to(number);
        run.equation_order[number] = number;
    }
    variable.has_equation = true;
    variable.time_dependent_equation = std::exchange(reader.has_time_derivative, false);
}

void list_fit(reader_state& reader, nvector& list, int fit, const textloc& where) {
    reader.formulas.fits[fit]->position = where;
    list.push(fit);
}

}  // namespace

void titlestring(reader_state& reader, right_side item) {
    reader.run.title = item[2].text;
    reader.enter_region(0);
    reader.current_section = section::none;
}

void startiv(reader_state& reader, right_side) {
    build_coords(reader);
    reader.current_section = section::initial_values;
}

void initial(reader_state& reader, right_side item) {
    const int variable = varnum(item[1]);
    eqns::define_initial(reader.formulas.initial_values, variable, item.take(3));
}

void initialambda(reader_state& reader, right_side item) {
    trees::print_tree(item[3].node, debug_stream(), " TREE");
    reader.formulas.initial_lambda = item.take(3);
}

void stageinit(reader_state&, right_side item) {
    parse_error(item[3].loc, "Unsupported form\nUse DEFINITIONS to create STAGED Initializers");
}

void starteq(reader_state& reader, right_side item) {
    build_coords(reader);
    if (!reader.formulas.equations.empty())
        parse_error(item.last().loc, message::duplicate_section);
    reader.current_section = section::equations;
    reader.has_time_derivative = false;
    reader.run.settings.lagrangian = false;
}

void startlageq(reader_state& reader, right_side item) {
    starteq(reader, item);
    reader.run.settings.lagrangian = true;
}

/// Only the first variable's equation may go without a tag.
void equation(reader_state& reader, right_side item) {
    if (!reader.formulas.equations.empty()) {
        parse_error(item[1].loc,
                    "Obsolete Form. \nEach equation must be tagged with '<variable>:'");
    }
    const auto& variables = reader.run.variables;
    if (variables.empty() || variables[1].has_equation) parse_error(item[1].loc, count_mismatch);
    defeq(reader, 1, difference_of_sides(item), item[1].loc);
    reader.run.positions.last_equation = item.last().loc;
}

/// variable : left = right
void equation2(reader_state& reader, right_side item) {
    const int variable = varnum(item[1]);
    defeq(reader, variable, difference_of_sides(item), item[1].loc);
    reader.run.positions.last_equation = item.last().loc;
}

/// THEN
void groupeq(reader_state& reader, right_side item) {
    if (!reader.formulas.equations.empty()) parse_error(item[2].loc, message::duplicate_section);
    reader.has_time_derivative = false;
}

void secondequal(reader_state&, right_side item) {
    parse_error(item[2].loc, "Second Equal Sign\nDid you start the equation with minus?");
}

void eqnum(reader_state& reader, right_side item) { check_equations(reader, item.last().end); }

void check_equations(const reader_state& reader, const textloc& where) {
    const pdedat& run = reader.run;
    for (const variable_info& variable : run.variables) {
        if (variable.has_equation) continue;
        parse_error(where, strformat("Variable %s is not associated with any Equation.",
                                     variable.name.c_str()));
    }
    if (reader.formulas.equations.size() != run.field_count ||
        reader.formulas.global_equations.size() != run.global_count) {
        parse_error(where, count_mismatch);
    }
}

void startconstraint(reader_state& reader, right_side) {
    reader.current_section = section::constraints;
}

/// integral = value
void constraint(reader_state& reader, right_side item) {
    const parse_item& left = item[item.size() - 1];
    if (left.node->op < opcode::areaint || left.node->op > opcode::bdryint) {
        parse_error(left.loc, "Only Integrals may be constrained");
    }
    constraintvector& constraints = reader.formulas.constraints;
    constrn::define_constraint(constraints, constrn::new_constraint(constraints),
                               difference_of_sides(item));
}

/// ( value )
void resolve1(reader_state& reader, right_side item) {
    const int fit =
        fitting::make_fit_valued(reader.formulas.fits, item.take(2), 0, 0, fit_kind::fitfun);
    list_fit(reader, reader.run.operators.resolve, fit, item[2].loc);
}

/// ( value , weight )
void resolvewt(reader_state& reader, right_side item) {
    const int fit = fitting::make_fit(reader.formulas.fits, item.take(2),
                                      settle(reader, item.take(4)), fit_kind::fitfun);
    list_fit(reader, reader.run.operators.resolve, fit, item[2].loc);
}

/// ( value , width )
void frontdef(reader_state& reader, right_side item) {
    const int fit = fitting::make_fit(reader.formulas.fits, item.take(2),
                                      settle(reader, item.take(4)), fit_kind::front);
    list_fit(reader, reader.run.operators.front, fit, item[2].loc);
}

}  // namespace rdexpr
