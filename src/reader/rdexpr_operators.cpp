// Arithmetic, relations, conditionals and string terms.
#include <string>

#include "baselib/runtime/errors.h"
#include "reader/rdexpr.h"

namespace rdexpr {
namespace {

/// left operator right
void binary(right_side item, opcode op) {
    // The node carries the location of the operator, item 2, not that of the left operand.
    tree_ptr node = trees::new_node(op, 0, item[2].loc);
    // For a - b, item 1 becomes child 1 and item 3 child 2. Subtraction, division, powers and the
    // order relations depend on this.
    node->child(1) = item.take(1);
    node->child(2) = item.take(3);
    item.result().node = std::move(node);
}

/// keyword operand, the operand becoming child `k`
void prefix(right_side item, opcode op, int k = 1) {
    tree_ptr node = trees::new_node(op, 0, item[1].loc);
    node->child(k) = item.take(2);
    item.result().node = std::move(node);
}

// The default case relies on parse_error not returning, since no value follows it.
opcode relation_of(const parse_item& relation) {
    switch (relation.symbol) {
    case terminal::ltn: return opcode::ltnop;
    case terminal::leq: return opcode::leqop;
    case terminal::equal: return opcode::equop;
    case terminal::neq: return opcode::neqop;
    case terminal::geq: return opcode::geqop;
    case terminal::gtr: return opcode::gtrop;
    default: parse_error(relation.loc, "Illegal relational operator");
    }
}

}  // namespace

void plus(reader_state&, right_side item) { binary(item, opcode::addop); }
void minus(reader_state&, right_side item) { binary(item, opcode::subop); }
void times(reader_state&, right_side item) { binary(item, opcode::mulop); }
void divide(reader_state&, right_side item) { binary(item, opcode::divop); }
void power(reader_state&, right_side item) { binary(item, opcode::powerop); }
void minusterm(reader_state&, right_side item) { prefix(item, opcode::negateop); }

/// Passes up what stands after a bracket, a plus sign, an equals sign or a separator.
void groupex(reader_state&, right_side item) { item.result() = std::move(item[2]); }

void relation1(reader_state&, right_side item) { binary(item, relation_of(item[2])); }
void relnot(reader_state&, right_side item) { prefix(item, opcode::lognot); }
void reland(reader_state&, right_side item) { binary(item, opcode::logand); }
void relor(reader_state&, right_side item) { binary(item, opcode::logor); }

// The condition goes to child 3, which leaves children 1 and 2 free for the branches that
// ifthenelse adds.
void ifex(reader_state&, right_side item) { prefix(item, opcode::ifthen, 3); }

/// IF-condition THEN first ELSE second
void ifthenelse(reader_state&, right_side item) {
    // The result already holds the ifthen node with its condition, so the node is completed in
    // place and no new one is made.
    item.result().node->child(1) = item.take(3);
    item.result().node->child(2) = item.take(5);
}

void ifthenex(reader_state&, right_side item) {
    parse_error(item.last().loc, "'ELSE' Clause Required.");
}

// The result starts with the text of item 1, so appending item 3 gives the strings in script
// order.
void sumstring(reader_state&, right_side item) { item.result().text += item[3].text; }

/// $ primary, $ ( value ) or INTSTRING ( value )
void intstring(reader_state& reader, right_side item) {
    // With two items the operand follows the $ directly. In both bracketed forms it is item 3,
    // behind the opening bracket, so INTSTRING(7) gives the text 7.
    item.result().text = std::to_string(constant_integer(reader, item[item.size() == 2 ? 2 : 3]));
    // From here on the item counts as a string, so it can stand where a quoted one can.
    item.result().symbol = terminal::string;
}

void onval(reader_state&, right_side item) { item.result().integer = 1; }
void offval(reader_state&, right_side item) { item.result().integer = 0; }

}  // namespace rdexpr
