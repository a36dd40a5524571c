/*
 * Builds symbolic derivatives by a coordinate or by a variable and returns them simplified. The
 * entry points hand a tree to a differentiator, which walks it by node kind, reads it without
 * changing it and builds the result from copies. Inside that walk a null tree stands for 0, so
 * vanishing terms drop out early; a zero node takes its place only where a tree is needed. One
 * signed number gives the direction: positive for a coordinate, negative for minus a variable's
 * number. Parameters must be expanded beforehand. Derivatives of point values are also stored in
 * the operator's record, which is the lasting side effect of the walk.
 */
#include "expr/treedif.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baselib/runtime/errors.h"
#include "expr/elementary.h"
#include "expr/evaluation.h"
#include "expr/formularec.h"
#include "expr/operator_analysis.h"
#include "expr/treebuild.h"
#include "expr/treeclas.h"
#include "expr/treemods.h"
#include "expr/treesimp.h"
#include "solve/fitrec.h"
#include "solve/pdedat.h"

using namespace treebuild;
using trees::constant;
using trees::copy;

namespace {

// Copies the operand, so one u can serve several factors of a rule. The index carries what the
// operation needs besides its operand, such as the exponent of intpower or the order of a Bessel
// function.
tree_ptr applied(opcode op, tree_ref operand, int index = 0) {
    tree_ptr node = trees::insert(copy(operand), op);
    node->index = index;
    return node;
}

tree_ptr squared(tree_ptr operand) { return trees::insert(std::move(operand), opcode::square); }

// A null operand is compared as 0, so related(ltnop, b, nullptr) builds the test b < 0.
tree_ptr related(opcode relation, tree_ref a, tree_ref b) {
    return trees::join(relation, or_zero(copy(a)), or_zero(copy(b)));
}

/// A conditional between two derivatives; null when both are.
tree_ptr choice(opcode op, tree_ptr first, tree_ptr second, tree_ptr condition) {
    if (!first && !second) return nullptr;
    // With one derivative missing, its branch still needs a tree, so a zero node fills it.
    return trees::join(op, or_zero(std::move(first)), or_zero(std::move(second)),
                       std::move(condition));
}

/// Builds derivatives in one direction from trees that it only reads. A null result is 0.
class differentiator {
public:
    differentiator(const treecontext& context, int direction)
        : context_{context}, direction_{direction} {}

    // The rules call this again for their operands, so a null operand, or one that does not depend
    // on the direction, comes back as null.
    tree_ptr of(tree_ref node) const {
        if (!node) return nullptr;
        const nesting_guard nesting{*node};
        tree_ptr result = by_kind(*node);
        // The derivative takes over the place of its source node, so later errors about it can
        // still point into the script.
        if (result && node->loc) result->loc = node->loc;
        return result;
    }

private:
    // A direction of -2 means the derivative by variable 2; coordinates have positive numbers.
    bool by_variable() const { return direction_ < 0; }
    int variable() const { return -direction_; }

    // Without a run no variable counts as global, and the table of variables is not touched.
    bool is_global(int number) const {
        return context_.run && context_.run->variables[number].is_global;
    }

    tree_ptr by_kind(const tree& node) const {
        switch (node.kind()) {
        case opclass::leafop: return of_leaf(node);
        case opclass::unop: return of_unary(node);
        case opclass::binop: return of_binary(node);
        case opclass::integrop: return reapplied(node, of(node.child(1)));
        case opclass::vectorop: return of_vector_operation(node);
        case opclass::weirdop: return of_special(node);
        default: break;
        }
        if (!node.is(opcode::deriv)) return refuse(node);
        // differ_tree leaves such a node as it is, so passing its result back to of() would
        // recurse without end.
        if (trees::contains(node, opcode::fargop)) return refuse(node);
        return of(treedif::differ_tree(context_, copy(node)));
    }

    /// An operation without a rule still has the derivative 0 by a variable it does not hold.
    tree_ptr refuse(const tree& node) const {
        if (by_variable() && !treemods::depends_on_variable(context_, node, variable()))
            return nullptr;
        // By a coordinate this is reached even if the operands are constant; only the derivative
        // by a variable has the way out above.
        differ_error(node);
    }

    [[noreturn]] static void differ_error(const tree& node) {
        parse_error_at(node, "Can't Differentiate This Function");
    }

    // Leaves.

    tree_ptr with_tag(const tree& leaf, int direction) const {
        // The tag goes on a copy, and tag_deriv raises an error if the leaf has no room for
        // another derivative.
        tree_ptr result = copy(leaf);
        treedif::tag_deriv(*result, direction);
        return result;
    }

    tree_ptr of_leaf(const tree& leaf) const {
        using enum opcode;
        // This must come before the switch, which gives time derivative 0 to the operators it has
        // no rate for.
        if (direction_ == tag_t && has_unknown_rate(leaf)) return refuse(leaf);
        switch (leaf.op) {
        case undef:
        case realzero:
        case realval:
        case stageval:
        case voljac:
        case lambda:
        case treestring:
        case globalmin:
        case globalmax:
        case minspot:
        case maxspot:
        case jelem:
        case sumvar:
        case cellsize: return nullptr;
        case xcoord:
        case ycoord:
        case zcoord:
        // A coordinate has slope 1 along its own axis and 0 along the others: y by y gives 1, y by
        // x gives null.
        case tcoord: return direction_ == trees::coordinate_axis(leaf) ? constant(1) : nullptr;
        case varble:
        case vardot:
        case jump:
        case eigvec: return of_unknown(leaf);
        case febasis:
            // of_unknown produces basis leaves when it differentiates by a variable, so a second
            // derivative by a variable ends here.
            if (by_variable()) exec_err("BASIS.U");
            return with_tag(leaf, direction_);
        case tableval: return differ_table(leaf);
        case fitfun:
        case SAVE:
        case LUMP:
        // Only space derivatives are recorded on these leaves. By a variable they count as
        // constant, and by time the global operators among them get here only once
        // has_unknown_rate has ruled out a changing value.
        case xferval: return is_space_direction(direction_) ? with_tag(leaf, direction_) : nullptr;
        case volint:
        case surfint:
        case bdryint:
            return by_variable() && context_.differentiate_integrals ? of_integral(leaf) : nullptr;
        // The rate of a time integral is its integrand, so the argument is expanded and returned
        // undifferentiated; in other directions the integral counts as constant.
        case timeint:
            return direction_ == tag_t
                       ? treemods::expand_all(context_, copy(operator_of(leaf).argument))
                       : nullptr;
        case valop: return by_variable() ? of_point_value(leaf) : nullptr;
        // Parameters have to be replaced by their definitions before differentiation, which is why
        // source_tree and of_array_element expand what they pass to of().
        case param:
        case stageparam: trees::trapop(leaf);
        default: return refuse(leaf);
        }
    }

    tree_ptr of_unknown(const tree& leaf) const {
        const bool global = is_global(leaf.index);
        // A global variable has no extent in space, so its space derivatives are 0, while its time
        // derivative is tagged like that of a field.
        if (!by_variable())
            return global && direction_ != tag_t ? nullptr : with_tag(leaf, direction_);
        // Variables are independent of each other, and a leaf that does not read the present value
        // does not change with it.
        if (leaf.index != variable() || !trees::reads_present(leaf)) return nullptr;

        tree_ptr result = constant(1);
        if (!global) {
            result = trees::new_node(opcode::febasis,
                                     context_.run ? static_cast<int>(context_.run->basis) : 0);
            // Derivatives already on the variable pass to its basis function: a leaf with tags 1,
            // 0, 0 yields a basis leaf with tags 1, 0, 0.
            result->tags = leaf.tags;
        }
        if (leaf.is(opcode::vardot))
            return times(std::move(result), trees::new_node(opcode::dotwate));
        if (leaf.is(opcode::jump))
            return times(std::move(result), trees::new_node(opcode::jump1, leaf.index));
        return result;
    }

    /// The chain rule over the table's coordinates, whose numbers serve as the leaf's tags.
    tree_ptr differ_table(const tree& leaf) const {
        const paramtable& table = *context_.parameters;
        // Two tags are in use already, so a third derivative of a table is taken as 0.
        if (leaf.tags[1]) return nullptr;
        // A Jacobian may take the slope of a piecewise linear table for constant.
        if (leaf.tags[0] && by_variable() && !params::table_is_spline(table, leaf)) return nullptr;
        tree_ptr sum;
        // The count must advance for each source, even one whose derivative is 0. If only the
        // second source depends on the direction, the result is the leaf tagged 2 times that
        // source's derivative.
        int axis = 0;
        for (const int source : params::table_sources(table, leaf))
            sum = plus(std::move(sum), times(with_tag(leaf, ++axis), of(source_tree(source))));
        return sum;
    }

    // Turns a source number into a tree that of() can differentiate. An unknown number gives null
    // and so contributes 0 to the chain rule.
    tree_ptr source_tree(int source) const {
        if (table_source::is_parameter(source))
            return treemods::expand_all(
                context_, trees::new_node(opcode::param, source - table_source::parameter_base));
        if (table_source::is_variable(source)) {
            // Variable numbers count on from the number of time, so time + 2 is variable 2.
            const int number = source - table_source::time;
            return trees::named_leaf(opcode::varble, number, context_.run->variables[number].name);
        }
        return source >= tag_x && source <= tag_t ? trees::coord_node(source) : nullptr;
    }

    // Global operators.

    fitrec& operator_of(const tree& leaf) const { return *context_.formulas->fits[leaf.index]; }

    /// A global operator keeps no earlier values, so only one that stands still has a rate: 0.
    bool has_unknown_rate(const tree& leaf) const {
        using enum opcode;
        // timeint is exempt because of_leaf has an exact rule for its rate.
        if (!is_global_operator(leaf.op) || leaf.is(timeint)) return false;
        const bool is_field = leaf.is(fitfun) || leaf.is(SAVE) || leaf.is(LUMP);
        if (!is_field && context_.run->settings.moving) return true;
        // Classification writes into the nodes, and the leaf may only be read, so a copy is
        // classified.
        return treeclas::classify_rhs(context_, copy(leaf).get()) >= rhs_class::varex ||
               treemods::depends_on_time(context_, leaf);
    }

    /// The derivative of an operator's body in one compartment, or null.
    tree_ptr of_body(const fitrec& fit, int compartment) const {
        // A fresh context picks the definitions of this compartment. It also leaves
        // differentiate_integrals off, so integrals nested in the body count as constant by a
        // variable.
        const treecontext there{*context_.run, compartment};
        tree_ptr body =
            treedif::differ(there, copy(trees::entry(fit.region_trees, compartment)), direction_);
        // differ returns a zero node where the derivative vanishes; turning it back into null lets
        // callers test for dependence.
        return trees::is_zero(body) ? nullptr : std::move(body);
    }

    /// By nodal values, each cell gives its own part; by a global variable it is another operator.
    tree_ptr of_integral(const tree& leaf) const {
        const fitrec& fit = operator_of(leaf);
        if (!is_global(variable())) {
            tree_ptr part = tagged(leaf.is(opcode::volint) ? opcode::integral : opcode::bintegral,
                                   0, of_body(fit, context_.compartment));
            if (part) part->index = leaf.index;
            return part;
        }
        // The loop only looks for one compartment whose body depends on the variable. The first
        // one found is enough, because the new operator takes the whole argument, wrapped in a
        // deriv node that is marked with the variable and not yet worked out.
        for (int c = 1; c <= fit.region_trees.size(); ++c) {
            if (!of_body(fit, c)) continue;
            tree_ptr argument = tagged(opcode::deriv, 0, copy(fit.argument));
            argument->vartag = variable();
            return trees::new_node(
                leaf.op, formulas::derived_operator(*context_.run, fit, std::move(argument)));
        }
        return nullptr;
    }

    /// The derivative of VAL is worked out with its value, from trees that are left in its record.
    tree_ptr of_point_value(const tree& leaf) const {
        fitrec& fit = operator_of(leaf);
        bool depends = false;
        fit.layer_trees.grow_to(fit.region_trees.size());
        for (int c = 1; c <= fit.region_trees.size(); ++c) {
            tree_ptr body = of_body(fit, c);
            depends |= body != nullptr;
            // A compartment without dependence stores a zero tree, so the slot of this variable is
            // filled for each compartment. The slots are written even if the method then returns
            // null.
            body = or_zero(std::move(body));
            treeclas::classify_rhs(context_, body.get());
            treeclas::classify_value(context_, body.get());
            fit.layer_trees[c].grow_to(context_.run->variable_count);
            fit.layer_trees[c][variable()] = std::move(body);
        }
        if (!depends) return nullptr;
        fit.has_derivatives = true;
        return with_tag(leaf, direction_);
    }

    // Functions of one argument u.

    tree_ptr of_unary(const tree& node) const {
        using enum opcode;
        const tree* u = node.child(1);
        switch (node.op) {
        // These count as flat on both sides of their jumps, so the slope is 0 whatever the
        // argument does, and the argument is not even differentiated.
        case signop:
        case ustepf:
        case bxposop:
        case byposop:
        case bzposop: return nullptr;
        case upfactor:
        case opcode::gamma:
        case eifun:
        case expint:
        case randomf: return refuse(node);
        case arrayref: return of_array_element(node);
        // A variable inside passive is hidden from derivatives by variables, so it adds nothing to
        // a Jacobian; derivatives by coordinates pass through.
        case passive: return by_variable() ? nullptr : reapplied(node, of(u));
        case lognot: return reapplied(node, or_zero(of(u)));
        // chain_rule relies on du not being null. A vanishing du ends here, so even a function
        // without a rule then has derivative 0.
        default: tree_ptr du = of(u); return du ? chain_rule(node, *u, std::move(du)) : nullptr;
        }
    }

    /// The derivative of whichever element the subscript selects.
    tree_ptr of_array_element(const tree& node) const {
        const tree* subscript = node.child(1);
        const treevector& elements = arys::find_array_def(context_.formulas->arrays, node.index);
        tree_ptr result;
        for (int k = 1; k <= elements.size(); ++k) {
            // A constant subscript is truncated: 2.7 selects element 2 and the others are skipped.
            if (subscript->is_constant() && std::trunc(subscript->value) != k) continue;
            if (treeclas::classify_rhs(context_, copy(elements[k]).get()) <= rhs_class::constex)
                continue;
            tree_ptr slope = of(treemods::expand_all(context_, copy(elements[k])));
            if (!slope) continue;
            // With the global definitions, a parameter that differs by compartment has no single
            // value to use. The test comes after the slope, so an element whose derivative is 0 is
            // not refused.
            if (context_.compartment == 0 && is_regional(*elements[k])) return refuse(node);
            // Element k applies from k up to but not including k + 1, which matches truncation:
            // 2.7 passes 2.7 >= 2 and 2.7 < 3.
            tree_ptr selected =
                trees::join(opcode::logand, related(opcode::geqop, subscript, constant(k)),
                            related(opcode::ltnop, subscript, constant(k + 1)));
            // Each turn wraps the earlier result as the else branch. Elements that were skipped,
            // and subscripts that match no element, therefore end in 0.
            result =
                choice(opcode::ifthen, std::move(slope), std::move(result), std::move(selected));
        }
        return result;
    }

    // Collects the parameters that the element uses and looks for one defined by compartment.
    bool is_regional(const tree& root) const {
        const paramtable& table = *context_.parameters;
        nvector used;
        params::trace_params(table, root, used);
        return std::ranges::any_of(used, [&](int number) { return table[number].by_compartment; });
    }

    // The caller guarantees a du that is not null. Both du_times and du_over move it away, so a
    // rule may call only one of them, and only once.
    tree_ptr chain_rule(const tree& node, const tree& u, tree_ptr du) const {
        using enum opcode;
        const auto du_times = [&](tree_ptr factor) {
            return times(std::move(factor), std::move(du));
        };
        const auto du_over = [&](tree_ptr divisor) {
            return over(std::move(du), std::move(divisor));
        };
        // This is sqrt(1 - u^2), the cosine of the angle whose sine is u: for u = 0.6 it is 0.8,
        // so the arcsine has slope 1.25.
        const auto cosine_of_arcsine = [&] {
            return applied(opcode::sqrt, minus(constant(1), applied(square, u)));
        };
        const auto gaussian = [&] {
            return times(2 * std::numbers::inv_sqrtpi, applied(expop, negated(applied(square, u))));
        };
        const int n = node.index;
        switch (node.op) {
        case negateop: return negated(std::move(du));
        // The exponent is the node's index: for n = 3 this builds 3 u^2 du.
        case intpower: return times(n, du_times(applied(intpower, u, n - 1)));
        case square: return times(2, du_times(copy(u)));
        // The node is its own divisor, as the slope of sqrt(u) is 0.5 du / sqrt(u); at u = 9 that
        // is du / 6.
        case opcode::sqrt: return times(0.5, du_over(copy(node)));
        case opcode::abs: return du_times(applied(signop, u));
        case acosop: return negated(du_over(cosine_of_arcsine()));
        case asinop: return du_over(cosine_of_arcsine());
        case atanop: return du_over(plus(constant(1), applied(square, u)));
        case besjop:
        case besyop:
        case besiop:
        case beskop: return du_times(differ_bes(node, u));
        case cosop: return du_times(negated(applied(sinop, u)));
        case coshop: return du_times(applied(sinhop, u));
        case erfop: return du_times(gaussian());
        case erfcop: return negated(du_times(gaussian()));
        case expop: return du_times(copy(node));
        case log10op: return times(1 / std::numbers::ln10, du_times(applied(recipop, u)));
        case logop: return du_times(applied(recipop, u));
        case recipop: return negated(du_over(applied(square, u)));
        case sinop: return du_times(applied(cosop, u));
        case sinhop: return du_times(applied(coshop, u));
        case tanop: return du_over(squared(applied(cosop, u)));
        case tanhop: return du_over(squared(applied(coshop, u)));
        case fuzzop: return differ_fuzz(node, u, std::move(du));
        default: return refuse(node);
        }
    }

    /// B'(n) = (n / u) B(n) - B(n + 1), with a plus for I.
    static tree_ptr differ_bes(const tree& node, const tree& u) {
        // For order 0 this term is 0, which leaves B(1) alone, with a minus for J, Y and K and a
        // plus for I.
        tree_ptr own = times(over(constant(node.index), copy(u)), copy(node));
        tree_ptr next = applied(node.op, u, node.index + 1);
        return node.is(opcode::besiop) ? plus(std::move(own), std::move(next))
                                       : minus(std::move(own), std::move(next));
    }

    tree_ptr differ_fuzz(const tree& node, const tree& u, tree_ptr du) const {
        // Beyond these the switch of RAMP is constant, and that of SWAGE nearly so.
        constexpr double ramp_reach = elementary::switch_reach, swage_reach = 3;
        if (node.index != 0 && node.index != 1) return refuse(node);
        // At u = 0 the divisor is 1 and the slope is du itself; it falls off as u moves away from
        // 0 to either side.
        if (node.index == 1)
            du = over(std::move(du),
                      plus(constant(1), squared(times(elementary::swage_slope, copy(u)))));
        const tree_ptr reach = constant(node.index == 1 ? swage_reach : ramp_reach);
        // The bound is strict, so SWAGE has slope 0 from |u| = 3 on. With a null else branch,
        // nothing is added outside the reach.
        return choice(opcode::ifthen, std::move(du), nullptr,
                      related(opcode::ltnop, applied(opcode::abs, u), reach));
    }

    // Functions of two arguments a and b.

    tree_ptr of_binary(const tree& node) const {
        using enum opcode;
        // This relies on the order of the opcodes: everything from ltnop on is treated as having
        // no derivative rule.
        if (node.op >= ltnop) return refuse(node);
        if (node.is(upulsef)) return nullptr;
        const tree* a = node.child(1);
        const tree* b = node.child(2);
        // From here on at least one of da and db is not null. The other may be, and the builders
        // then drop its term.
        tree_ptr da = of(a), db = of(b);
        if (!da && !db) return nullptr;
        switch (node.op) {
        case addop: return plus(std::move(da), std::move(db));
        case subop: return minus(std::move(da), std::move(db));
        case mulop: return plus(times(copy(a), std::move(db)), times(std::move(da), copy(b)));
        case divop:
            // Written as da / b - db (a / b^2). With a = 6 and b = 2 the factors are 1/2 and -3/2.
            return minus(over(std::move(da), copy(b)),
                         times(std::move(db), over(copy(a), applied(square, b))));
        case modop:  // a - trunc(a / b) b, where trunc(a / b) = (a - mod(a, b)) / b
            // For mod(7, 3) = 1 the factor is (7 - 1) / 3 = 2, so the remainder falls by 2 for
            // each unit that b grows.
            return minus(std::move(da),
                         times(over(minus(copy(a), copy(node)), copy(b)), std::move(db)));
        case powerop: return differ_power(node, std::move(da), std::move(db));
        case atan2op:
            return over(minus(times(std::move(da), copy(b)), times(copy(a), std::move(db))),
                        plus(applied(square, a), applied(square, b)));
        // When a equals b the strict comparison fails and db is taken, here and for maxop.
        case minop: return choice(ifthen, std::move(da), std::move(db), related(ltnop, a, b));
        case maxop: return choice(ifthen, std::move(da), std::move(db), related(gtrop, a, b));
        // The value that is differentiated is a / (a - b), used only where a >= 0 and b < 0;
        // elsewhere the slope is 0. For a = 1 and b = -3 the value is 1/4 and its slope by a is
        // 3/16.
        case urampf: {
            tree_ptr slope = of(over(copy(a), minus(copy(a), copy(b))));
            tree_ptr rising = choice(ifthen, std::move(slope), nullptr, related(ltnop, b, nullptr));
            return choice(ifthen, nullptr, std::move(rising), related(ltnop, a, nullptr));
        }
        default: return refuse(node);
        }
    }

    static tree_ptr differ_power(const tree& node, tree_ptr da, tree_ptr db) {
        const tree* a = node.child(1);
        const tree* b = node.child(2);
        // Where the slope at a = 0 is finite, write it without dividing by a.
        if (b->is_constant() && b->value >= 1) {
            // Since b is constant, da cannot be null here. For b = 2 this gives 2 a da, which is 0
            // at a = 0, where the general form below would divide by 0.
            tree_ptr lowered = trees::join(opcode::powerop, copy(a), constant(b->value - 1));
            return times(b->value, times(std::move(lowered), std::move(da)));
        }
        // The general form a^b (b da / a + ln(a) db) serves varying exponents and constants below
        // 1, such as 0.5; it needs a to differ from 0.
        return times(copy(node), plus(over(times(std::move(da), copy(b)), copy(a)),
                                      times(applied(opcode::logop, a), std::move(db))));
    }

    // Vector operations and the special forms.

    tree_ptr of_vector_operation(const tree& node) const {
        using enum opcode;
        // A missing factor removes the whole product, because a scalar 0 in its place would not
        // fit a vector operation.
        const auto product = [](opcode op, tree_ptr a, tree_ptr b) {
            return a && b ? trees::join(op, std::move(a), std::move(b)) : nullptr;
        };
        const tree* a = node.child(1);
        const tree* b = node.child(2);
        switch (node.op) {
        // The null vector is its own derivative; a copy keeps the result a vector.
        case nullvector: return copy(node);
        case vector:
            return vector_of(node.arity, node.loc, [&](int k) { return of(node.child(k)); });
        case vdot:
        case vcross:
            return plus(product(node.op, copy(a), of(b)), product(node.op, of(a), copy(b)));
        // The slope of a length is a·da / |a|. For a = (3, 4) and da = (1, 0) that is 3 / 5, and
        // the squared length has slope 6.
        case vlength: return over(component_product(node), copy(node));
        case vlength2: return times(2, component_product(node));
        case vncomp:
        case vtcomp: return reapplied(node, of(a));
        default: return refuse(node);
        }
    }

    /// The sum of ck·dck over the components of the operand of a length. A scalar operand is a
    /// vector only in one dimension, where it is the one component.
    tree_ptr component_product(const tree& node) const {
        const tree* a = node.child(1);
        tree_ptr da = of(a);
        if (!da) return nullptr;
        tree_ptr operand = copy(a);  // classified afresh: the tree may hold unclassified nodes
        if (treeclas::classify_value(context_, operand.get()) == value_class::vector)
            return trees::join(opcode::vdot, std::move(operand), std::move(da));
        // In more than one dimension a scalar has no length, so this is an error in the script.
        if (context_.dimension > 1) treeval::trapvector(node);
        return times(std::move(operand), std::move(da));
    }

    tree_ptr of_special(const tree& node) const {
        using enum opcode;
        const tree* a = node.child(1);
        const tree* b = node.child(2);
        const tree* c = node.child(3);
        switch (node.op) {
        // The condition is copied and not differentiated, so a jump where it switches leaves no
        // trace in the derivative.
        case ifthen: return choice(ifthen, of(a), of(b), copy(c));
        case smoothif:
        case rampif:
            // The blend shifts from a to b as c grows, so besides the blended derivatives a change
            // of c adds (b - a) dc.
            return plus(choice(node.op, of(a), of(b), copy(c)),
                        times(minus(copy(b), copy(a)), of(c)));
        case opcode::floor:
        case opcode::ceil: {
            // The script's third argument is only a width for nodes that carry an index; the
            // language's own FLOOR and CEILING have none, and their value is the sharp choice.
            const bool larger = node.is(opcode::floor);
            if (node.index < 1)
                return choice(ifthen, of(a), of(b), related(larger ? gtrop : ltnop, a, b));
            // The larger argument of floor goes second, since the blend moves to its second branch
            // as a - b grows; for ceil the two are swapped.
            return choice(smoothif, of(larger ? b : a), of(larger ? a : b),
                          over(minus(copy(a), copy(b)), copy(c)));
        }
        case pointval:
        case evalop: return nullptr;
        case sumop: {
            // The derivative of a sum is the sum of the derivatives, so only the third child is
            // replaced and the other two are kept. If the summand has derivative 0, the whole sum
            // is dropped.
            tree_ptr sum = copy(node);
            sum->child(3) = of(c);
            return sum->child(3) ? std::move(sum) : nullptr;
        }
        default: return refuse(node);
        }
    }

    // Held by reference, so the context has to outlive the differentiator, which differ creates
    // for a single call.
    const treecontext& context_;
    int direction_;
};

// The derivative trees contain newly built nodes without classes, so both classes are filled in
// before the tree is handed out.
tree_ptr classified(const treecontext& context, tree_ptr root) {
    treeclas::classify_rhs(context, root.get());
    treeclas::classify_value(context, root.get());
    return root;
}

}  // namespace

namespace treedif {

// Tags fill from the front: a leaf with tags 1, 0, 0 and direction 2 becomes 1, 2, 0. A derivative
// by a variable goes to vartag, which holds only one.
void tag_deriv(tree& node, int direction) {
    const auto free_tag = std::ranges::find(node.tags, 0);
    // The check comes before either write, so a failed call leaves the node unchanged, and
    // free_tag is valid when it is written through.
    if (direction >= 1 ? free_tag == node.tags.end() : node.vartag != 0)
        exec_err("TOO MANY DERIVATIVES");
    if (direction >= 1)
        *free_tag = direction;
    else
        node.vartag = -direction;
}

// Takes over the root and, unless it is null, returns a tree even for a vanishing derivative:
// or_zero makes a zero node at the root's place.
tree_ptr differ(const treecontext& context, tree_ptr root, int direction) {
    if (!root) return nullptr;
    return treesimp::simplify(context,
                              or_zero(differentiator{context, direction}.of(root), root->loc));
}

// Replaces deriv nodes from the bottom up, so a nested derivative is worked out before the one
// around it. Other nodes stay and only get their new children.
tree_ptr differ_tree(const treecontext& context, tree_ptr root) {
    if (!root) return nullptr;
    const nesting_guard nesting{*root};
    for (int k = 1; k <= root->arity; ++k)
        root->child(k) = differ_tree(context, std::move(root->child(k)));
    // The derivative of a function's argument waits until the argument is known.
    if (!root->is(opcode::deriv) || trees::contains(root, opcode::fargop)) return root;

    tree_ptr result = std::move(root->child(1));
    // Unused tags are 0 and are skipped. Tags 1, 2, 0 differentiate by direction 2 and then by 1,
    // and a variable comes last, so the coordinate derivatives are already in place when variables
    // turn into basis functions.
    for (int i = 2; i >= 0; --i)
        if (root->tags[i]) result = differ(context, std::move(result), root->tags[i]);
    return root->vartag ? differ(context, std::move(result), by_variable(root->vartag))
                        : std::move(result);
}

// The component number doubles as the direction, 1 to 3 for the three axes. The function must not
// be null, as its place is read.
tree_ptr gradient3(const treecontext& context, tree_ref function) {
    return classified(context, vector_of(3, function->loc, [&](int k) {
                          return differ(context, copy(function), k);
                      }));
}

// From a gradient (p, q) this builds p by x, p by y and q by y. For the gradient of u these are
// the second derivatives xx, xy and yy, with the mixed one taken once.
tree_ptr gradient3_pair(const treecontext& context, tree_ref gradient) {
    return classified(context, vector_of(3, gradient->loc, [&](int k) {
                          return differ(context, copy(gradient->child(k == 3 ? 2 : 1)),
                                        k == 1 ? tag_x : tag_y);
                      }));
}

}  // namespace treedif
