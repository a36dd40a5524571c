// Calls of built-in functions, of operators and of the script's own functions.
//
// Most calls become a node over their arguments. An operator that needs the whole mesh or the whole
// run becomes a global-operator record (a "fit") and a leaf that holds the record's number.
#include <algorithm>
#include <array>
#include <string>

#include "baselib/runtime/errors.h"
#include "expr/formularec.h"
#include "expr/metrics.h"
#include "expr/treesimp.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace rdexpr {
namespace {

// Turns a parsed call into an expression tree: fcall() wraps the grammar's right side in a
// short-lived object, and build() picks the form by argument count and operator. The order of its
// tests matters, since a later branch relies on what an earlier one has ruled out. Ordinary
// operators become nodes over their arguments, while integrals, extrema and boundary positions
// first enter a record in the shared fits table and return a leaf whose index is the record's
// number. A time derivative also raises a flag in the reader, which is read and cleared when the
// equation is stored.
constexpr bool is_integral(opcode code) {
    return code >= opcode::areaint && code <= opcode::timeint;
}

constexpr bool is_boundary_position(opcode code) {
    return code >= opcode::bxposop && code <= opcode::bzposop;
}

// The two-argument form of these operators has a whole-number order first: two_values() puts it in
// the node's index and keeps the second argument as the operand.
constexpr bool takes_order(opcode code) {
    return (code >= opcode::besjop && code <= opcode::beskop) || code == opcode::expint;
}

// The cast works because an operator that has a fit carries the same number in both enumerations;
// a change to one must be matched in the other.
constexpr fit_kind kind_of_fit(opcode code) { return static_cast<fit_kind>(code); }

/// name ( argument , ... ), where an argument is a value or a string.
class call {
public:
    // The items read name ( a , b ), so n arguments make 2n + 2 items: six items give 6 / 2 - 1 =
    // 2. The name's item must carry its record, which is dereferenced here.
    call(reader_state& reader, right_side item)
        : reader_(reader),
          item_(item),
          function_(*item[1].id),
          code_(function_.code),
          count_(item.size() / 2 - 1),
          where_(item[1].loc) {}

    tree_ptr build() {
        if (!function_.accepts(count_)) trapargs();
        // Integrals go before the test for strings because they accept names of regions or
        // surfaces under rules of their own.
        if (is_integral(code_)) return integral();
        if (first_string() != 0) return with_strings();
        if (count_ == 4) return four_values();
        // EVAL with two or three values leaves here; with four it reaches evaluation() through
        // four_values().
        if (code_ == opcode::evalop) return evaluation();
        if (count_ == 1) return one_value();
        // Here the operator gets a single operand, a vector node that holds all the arguments,
        // whatever their number.
        if (function_.vector_argument) return node_over(code_, gathered(opcode::vector));
        return count_ == 2 ? two_values() : plain();
    }

private:
    // Arguments sit at the odd places from 3 on: argument 2 is item 5. The reference can be
    // written through even from const methods, which with_strings() uses.
    parse_item& argument(int k) const { return item_[2 * k + 1]; }
    tree_ptr take(int k) const { return item_.take(2 * k + 1); }
    fit_table& fits() const { return reader_.formulas.fits; }

    /// The number of the first argument that is a string; 0 when none is.
    int first_string() const {
        for (int k = 1; k <= count_; ++k) {
            if (argument(k).is_string()) return k;
        }
        return 0;
    }

    [[noreturn]] void trapargs() const {
        parse_error(item_.last().loc, "Wrong Number of Arguments");
    }

    /// Reported at the string that has no place in the call: of four arguments, the second string.
    [[noreturn]] void illegal_call() const {
        const int k = first_string() == 0 ? count_ : first_string() + (count_ == 4);
        parse_error(argument(k).loc, "Illegal Function Call");
    }

    tree_ptr node_over(opcode op, tree_ptr operand, int index = 0) const {
        tree_ptr node = trees::new_node(op, index, where_);
        node->arity = 1;
        node->child(1) = std::move(operand);
        return node;
    }

    /// A node whose children are all the arguments.
    tree_ptr gathered(opcode op) const {
        tree_ptr node = trees::new_node(op, 0, where_);
        node->arity = count_;
        for (int k = 1; k <= count_; ++k) node->child(k) = take(k);
        return node;
    }

    tree_ptr plain() const {
        tree_ptr node = gathered(code_);
        if (code_ == opcode::function) {
            node->index = function_.index;
            node->name = function_.name;
        }
        return node;
    }

    // Callers have already passed the first argument's tree to the fit, so just its location is
    // read here. The fit is placed at the argument, the leaf at the function's name.
    tree_ptr fit_leaf(opcode op, int fit) const {
        fits()[fit]->position = argument(1).loc;
        return trees::new_node(op, fit, where_);
    }

    int fit_over_argument(opcode kind) const {
        return fitting::make_fit_valued(fits(), take(1), 0, 0, kind_of_fit(kind));
    }

    // The fit needs no value, so a constant 0 fills its place. The surface is given either by
    // number with an empty name, or by name with number 0.
    tree_ptr boundary_position(int surface, const std::string& name) const {
        tree_ptr nothing = trees::constant(0, argument(1).loc);
        return fit_leaf(code_, fitting::make_fit_named(fits(), std::move(nothing), surface, name,
                                                       kind_of_fit(code_)));
    }

    tree_ptr one_value() {
        switch (code_) {
        // With one argument the call becomes eifun; the form with an order is handled in
        // two_values().
        case opcode::expint: return node_over(opcode::eifun, take(1));
        case opcode::upfactor:
            // The analysis finds the direction of upwinding in the equation itself.
            if (reader_.current_section != section::equations) {
                parse_error(where_, "ALLOWED ONLY IN EQUATIONS");
            }
            // The argument is dropped and a zero stands in for the call.
            return trees::constant(0, where_);
        case opcode::fitfun:
        case opcode::SAVE:
        case opcode::LUMP:
        case opcode::globalmin:
        case opcode::globalmax:
        case opcode::timemin:
        case opcode::timemax: return fit_leaf(code_, fit_over_argument(code_));
        case opcode::minspot: return place_of(opcode::globalmin);
        case opcode::maxspot: return place_of(opcode::globalmax);
        case opcode::deriv: return derivative();
        case opcode::bxposop:
        // A number is refused for these two; they take the name of a boundary, which
        // with_strings() handles.
        case opcode::byposop: illegal_call();
        case opcode::bzposop:
            if (reader_.run.dimension != 3) parse_error(where_, "Allowed in 3D only");
            return boundary_position(constant_integer(reader_, argument(1)), "");
        default: return plain();
        }
    }

    // The fit is made for the extremum itself, while the leaf keeps the code of the call and, in
    // its first tag, the function's tag for the coordinate wanted.
    tree_ptr place_of(opcode extremum) const {
        tree_ptr leaf = fit_leaf(code_, fit_over_argument(extremum));
        leaf->tags[0] = function_.tag1;
        return leaf;
    }

    tree_ptr derivative() {
        // defeq() moves this flag into the variable's record and resets it, so it must be set
        // while the equation is still being read.
        if (function_.tag1 == tag_t) {
            set_timedep(reader_, where_);
            reader_.has_time_derivative = true;
        }
        tree_ptr node = plain();
        node->tags[0] = function_.tag1;
        node->tags[1] = function_.tag2;
        return node;
    }

    tree_ptr two_values() {
        // Of f(2, x), the node keeps index 2 and the single child x. The order must be a constant
        // integer.
        if (takes_order(code_)) {
            const int order = constant_integer(reader_, argument(1));
            return node_over(code_, take(2), order);
        }
        switch (code_) {
        case opcode::gamma: return gathered(opcode::gammai);
        case opcode::fitfun:
            // The second value is the weight, as in the weighted form of RESOLVE.
            return fit_leaf(code_, fitting::make_fit(fits(), take(1), take(2), fit_kind::fitfun));
        case opcode::jelem: return jacobian_element();
        case opcode::deriv: {
            const int by = variable_argument(2, argument(1).loc);
            tree_ptr node = node_over(code_, take(1));
            // A nonzero vartag marks a derivative by a variable; is_second_derivative_of() uses it
            // to tell these from derivatives in space.
            node->vartag = by;
            return node;
        }
        default: return plain();
        }
    }

    int variable_argument(int k, const textloc& where) const {
        const tree& leaf = *argument(k).node;
        if (!leaf.is(opcode::varble)) parse_error(where, message::variable_required);
        return leaf.index;
    }

    tree_ptr jacobian_element() const {
        // Both variable numbers are read before take(1) hands the first argument's tree to the
        // fit.
        const int row = variable_argument(1, argument(1).loc);
        const int column = variable_argument(2, argument(2).loc);
        const int fit = fitting::make_fit_valued(fits(), take(1), column, 0, fit_kind::jelem);
        fits()[fit]->jacobian_variables = {row, column};
        reader_.run.operators.jacobians.push_unique(fit);
        return fit_leaf(code_, fit);
    }

    /// EVAL ( value , x [, y [, z]] )
    tree_ptr evaluation() const {
        // Needs at least two arguments, since the location of the second is read without a test.
        // Missing coordinates become 0: EVAL(u, 1, 2) gives the point (1, 2, 0).
        tree_ptr point = trees::new_node(opcode::pointval, 0, argument(2).loc);
        for (int k = 1; k <= 3; ++k) {
            point->child(k) = k < count_ ? take(k + 1) : trees::constant(0, point->loc);
        }
        tree_ptr node = trees::named_leaf(opcode::evalop, 0, function_.name, where_);
        node->child(1) = treesimp::simplify(reader_.context, take(1));
        node->child(2) = std::move(point);
        return node;
    }

    tree_ptr four_values() const {
        if (code_ == opcode::evalop) return evaluation();
        if (code_ != opcode::smoothif && code_ != opcode::rampif) {
            parse_error(where_, "Undecipherable Input");
        }
        // SWAGE or RAMP ( selector , first , second , width )
        tree_ptr node = trees::new_node(code_, 0, where_);
        // The selector is divided by the width and moved to the last child: for arguments s, a, b,
        // w the children are a, b and fuzzop(s / w). The index of fuzzop is 1 for smoothif and 0
        // for rampif.
        node->child(1) = take(2);
        node->child(2) = take(3);
        node->child(3) = node_over(opcode::fuzzop, trees::join(opcode::divop, take(1), take(4)),
                                   code_ == opcode::smoothif);
        return node;
    }

    tree_ptr with_strings() const {
        if (count_ == 1 && is_boundary_position(code_))
            return boundary_position(0, argument(1).text);
        if (count_ == 3 && code_ == opcode::vncomp && argument(2).is_string() &&
            argument(3).is_string()) {
            trapargs();
        }
        if (count_ != 2) illegal_call();
        if (code_ == opcode::vncomp || code_ == opcode::vtcomp) {
            parse_error(argument(2).loc, "String Parameter is Illegal");
        }
        // The string takes the place of an operand, so there must be a second one.
        if (code_ != opcode::function && (info_of(code_).arity != 2 || code_ == opcode::evalop)) {
            illegal_call();
        }
        // The leaf is written into the item itself, so that plain(), which gathers the arguments
        // through take(), picks it up as the second child.
        argument(2).node =
            trees::named_leaf(opcode::treestring, 0, argument(2).text, argument(2).loc);
        return plain();
    }

    // Runs before any argument is taken or any fit is made. The tests go from general to
    // particular; those after the bdryint line concern boundary integrals alone.
    void check_integral_form() const {
        const int dimension = reader_.run.dimension;
        const textloc& integrand = argument(1).loc;
        const int string = first_string();
        if (string == 1 || (code_ == opcode::timeint && count_ > 1)) illegal_call();
        if (code_ == opcode::areaint && count_ > 2) trapargs();
        if (count_ == 4) {
            if (string == 0) parse_error(where_, "Undecipherable Input");
            if (dimension != 3) parse_error(integrand, "Allowed in 3D Only");
        }
        if (code_ != opcode::bdryint) return;
        // Without a named boundary, a boundary integral has a meaning in two dimensions only.
        if (count_ <= 2 && string == 0 && dimension != 2)
            parse_error(integrand, "Allowed in 2D Only");
        if (count_ == 2 && string == 2 && dimension == 3) {
            parse_error(integrand, "A Surface Specification is Required");
        }
        if (string == 3) parse_error(argument(3).loc, "Illegal argument");
    }

    // The kind decides both the fit and the operator of the leaf: areaint is recorded as volint,
    // and surfint outside 3D as bdryint.
    opcode integral_kind() const {
        if (code_ == opcode::areaint) return opcode::volint;
        if (code_ == opcode::surfint && reader_.run.dimension != 3) return opcode::bdryint;
        return code_;
    }

    /// Volume and surface integrals are weighted by the coordinate system.
    tree_ptr integrand() const {
        tree_ptr body = take(1);
        // Tests the operator as written, not integral_kind(): areaint gets no factor although it
        // is recorded as volint, and surfint gets one even where it becomes bdryint. The factor is
        // copied because the metric keeps its own tree.
        if (code_ == opcode::volint || code_ == opcode::surfint) {
            body = trees::insert(std::move(body), opcode::mulop);
            body->child(2) = trees::copy(reader_.run.metric->integral_factor());
        }
        return settle(reader_, std::move(body));
    }

    /// The arguments after the integrand select where it is taken, each by number or by name.
    tree_ptr integral() {
        // Comes first because the steps below read the dimension and the metric of the run.
        build_coords(reader_);
        check_integral_form();
        // Numbers count from 0 and names from 1, so argument k goes to numbers[k - 2] or names[k -
        // 1]. For (f, "outer", 2), names[1] is "outer" and numbers[1] is 2, and the unused places
        // stay 0 or empty. The three places allow at most four arguments.
        std::array<int, 3> numbers{};
        // At least one name is kept, because names[1] is read below even when the integrand is the
        // sole argument.
        bstringvector names(std::max(count_ - 1, 1));
        for (int k = 2; k <= count_; ++k) {
            if (argument(k).is_string()) {
                names[k - 1] = argument(k).text;
            } else {
                numbers[k - 2] = constant_integer(reader_, argument(k));
            }
        }

        const opcode kind = integral_kind();
        const int fit = count_ <= 2
                            ? fitting::make_fit_named(fits(), integrand(), numbers[0], names[1],
                                                      kind_of_fit(kind))
                            : fitting::make_fit_selectors(fits(), integrand(), numbers[0],
                                                          numbers[1], names, kind_of_fit(kind));
        if (kind == opcode::timeint) reader_.run.operators.time_integrals.push_unique(fit);
        // The leaf carries the recorded kind, not the operator as written; constraint() looks at
        // this operator to decide whether a left side is an integral.
        tree_ptr leaf = fit_leaf(kind, fit);
        // Replaces the location of the function's name, so later messages about the leaf point at
        // the integrand.
        leaf->loc = argument(1).loc;
        return leaf;
    }

    reader_state& reader_;
    right_side item_;
    // Must stay declared before code_, which is initialised from it: members are initialised in
    // the order of declaration.
    const idrec& function_;
    opcode code_;
    int count_;
    textloc where_;  ///< of the function's name
};

}  // namespace

void fcall(reader_state& reader, right_side item) {
    item.result().node = call{reader, item}.build();
}

}  // namespace rdexpr
