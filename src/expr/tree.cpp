/*
 * Builds, rewrites, copies and compares expression trees whose nodes own their children. Builders
 * start from a fresh node that gets its arity from the opcode table, and recursive walks visit
 * children 1 to arity, accepting null ones. A node reached through `shared` is not owned, so
 * copying and counting stop at the reference. Errors go through one routine that picks the script
 * position to report, starting with the node's own.
 */
#include "expr/tree.h"

#include <cassert>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "expr/treetrace.h"

namespace {

// Looks at parents before children and at children in order, so the node's own position wins over
// those below it. An empty result means that none was found.
textloc first_position(const tree* node) {
    if (!node) return {};
    if (node->loc) return node->loc;
    for (int k = 1; k <= node->arity; ++k)
        if (const textloc found = first_position(node->child(k))) return found;
    return {};
}

[[noreturn]] void trap_address() { exec_err("INVALID TREE ADDRESS"); }

bool same_tags(const tree& a, const tree& b) { return a.tags == b.tags && a.vartag == b.vartag; }

/// A missing child equals nothing, not even another missing child.
bool same_children(const tree& a, const tree& b) {
    using trees::compare;
    if (a.arity != b.arity) return false;
    bool same = true;
    for (int k = 1; same && k <= a.arity; ++k) same = compare(a.child(k), b.child(k));
    // The swapped order is tried only after the straight one fails. For a commutative operation on
    // x, 2 against 2, x, the first pair differs in opcode, then x matches x and 2 matches 2.
    return same || (info_of(a.op).commutative && compare(a.child(1), b.child(2)) &&
                    compare(a.child(2), b.child(1)));
}

/// Compares what two nodes of one opcode hold besides their children.
bool same_payload(const tree& a, const tree& b) {
    using enum opcode;
    // Opcodes listed with false equal no node of their kind, not even themselves, so a tree that
    // holds one is unequal to its own copy. In the default case derivative operations must agree
    // in their tags and complex operations are unequal. An opcode that gains a distinguishing
    // field needs a case here.
    switch (a.op) {
    case realval: return a.value == b.value;
    case varble:
    case vardot: return a.index == b.index && same_tags(a, b) && a.level == b.level;
    case xferval: return a.index == b.index && same_tags(a, b) && a.item == b.item;
    case jump:
    case eigvec:
    case param:
    case stageparam:
    case febasis:
    case tableval:
    case fitfun:
    case SAVE:
    case LUMP:
    case valop:
    case error:
    case minspot:
    case maxspot:
    case integral:
    case bintegral: return a.index == b.index && same_tags(a, b);
    case fargop:
    case globalmin:
    case globalmax:
    case timemin:
    case timemax:
    case areaint:
    case volint:
    case surfint:
    case bdryint:
    case timeint:
    case deltat:
    case sumvar:
    case intpower:
    case besjop:
    case besyop:
    case besiop:
    case beskop:
    case expint:
    case arrayref:
    case fuzzop:
    case bxposop:
    case byposop:
    case bzposop: return a.index == b.index;
    case function: return a.index == b.index && a.arity > 0;
    case treestring: return a.name == b.name;
    case subref: return a.shared == b.shared;
    case jump1:
    case partfun:
    case jelem:
    case randomf:
    case subdef:
    case kkkrhs:
    case kkktime:
    case kkkord:
    case kkkxyz:
    case cubicf:
    case cubicg: return false;
    default:
        if (a.kind() == opclass::derivop) return same_tags(a, b);
        return a.kind() != opclass::complexop;
    }
}

}  // namespace

void parse_error_at(tree_ref node, const std::string& text) {
    textloc where = node ? node->loc : textloc{};
    if (!where) where = treetrace::find_loc().value_or(first_position(node.get()));
    if (!where) parse_error_here(text);
    parse_error(where, text);
}

namespace trees {

tree_ptr new_node(opcode op, int index, const textloc& loc) {
    auto node = std::make_unique<tree>();
    node->op = op;
    node->arity = info_of(op).arity;
    node->index = index;
    node->loc = loc;
    return node;
}

tree_ptr constant(double value, const textloc& loc) {
    // Starting from `realzero` leaves the choice of opcode to `replace`, so one rule decides
    // between `realzero` and `realval`.
    tree_ptr node = new_node(opcode::realzero, 0, loc);
    replace(*node, value);
    return node;
}

tree_ptr named_leaf(opcode op, int index, std::string name, const textloc& loc) {
    tree_ptr node = new_node(op, index, loc);
    node->name = std::move(name);
    return node;
}

tree_ptr coord_node(int axis) {
    assert(axis >= tag_x && axis <= tag_t);
    // The order must follow `tag_x` to `tag_t`, since the axis less 1 is the index: axis 3 picks
    // `zcoord` and the letter Z.
    constexpr opcode leaves[] = {opcode::xcoord, opcode::ycoord, opcode::zcoord, opcode::tcoord};
    return named_leaf(leaves[axis - 1], 0, std::string(1, "XYZT"[axis - 1]));
}

tree_ptr insert(tree_ptr child, opcode op) {
    tree_ptr node = new_node(op);
    // The classes are copied unchanged, whatever the operation does to them. Over a null child the
    // new node keeps its defaults.
    if (child) {
        node->rhsclass = child->rhsclass;
        node->timeclass = child->timeclass;
        node->orderclass = child->orderclass;
        node->valueclass = child->valueclass;
        node->loc = child->loc;
    }
    node->child(1) = std::move(child);
    return node;
}

tree_ptr join(opcode op, tree_ptr first, tree_ptr second) {
    tree_ptr node = join(op, std::move(first), std::move(second), nullptr);
    // The form with three children has set the arity to 3; going back to 2 keeps walks off the
    // empty third slot.
    node->arity = 2;
    return node;
}

tree_ptr join(opcode op, tree_ptr first, tree_ptr second, tree_ptr third) {
    tree_ptr node = new_node(op);
    node->arity = 3;
    node->children = {std::move(first), std::move(second), std::move(third)};
    for (const tree_ptr& child : node->children)
        if (child && !node->loc) node->loc = child->loc;
    return node;
}

// The children are not touched: one beyond the new arity stays owned by the node, but walks
// bounded by the arity skip it.
void modify(tree& node, opcode op) {
    node.op = op;
    node.arity = info_of(op).arity;
}

void replace(tree& node, double value) {
    // `modify` does not release children, so without this step the constant would go on owning its
    // old operands.
    free_leaves(node);
    modify(node, value == 0 ? opcode::realzero : opcode::realval);
    node.tags = {};
    node.vartag = 0;
    node.valueclass = value_class::scalar;
    // The value (−0 kept as 0) takes the place of whatever else the node held.
    node.value = value == 0 ? 0 : value;
    node.level = node.item = 0;
    node.shared = nullptr;
    node.spline = nullptr;
}

void free_leaves(tree& node) { node.children = {}; }

// The node is taken by value, so whatever is left of it is destroyed on return, after child k has
// been moved out. The result is null if that child is null.
tree_ptr select_leaf(tree_ptr node, int k) {
    if (!node || k < 1 || k > node->arity) trap_address();
    return std::move(node->child(k));
}

// A field added to `tree` must be listed here too, or copies get its default value. `shared` and
// `spline` are copied as plain pointers, so their targets must outlive the copy as well.
tree_ptr copy_node(const tree& source) {
    return std::make_unique<tree>(tree{.op = source.op,
                                       .arity = source.arity,
                                       .rhsclass = source.rhsclass,
                                       .timeclass = source.timeclass,
                                       .orderclass = source.orderclass,
                                       .valueclass = source.valueclass,
                                       .tags = source.tags,
                                       .vartag = source.vartag,
                                       .index = source.index,
                                       .level = source.level,
                                       .item = source.item,
                                       .value = source.value,
                                       .children = {},
                                       .shared = source.shared,
                                       .spline = source.spline,
                                       .loc = source.loc,
                                       .name = source.name});
}

tree_ptr copy(tree_ref source) {
    if (!source) return nullptr;
    tree_ptr node = copy_node(*source);
    for (int k = 1; k <= source->arity; ++k) node->child(k) = copy(source->child(k));
    return node;
}

treevector copy(const treevector& source) {
    treevector copies;
    for (const tree_ptr& entry : source) copies.push(copy(entry));
    return copies;
}

int count(tree_ref root) {
    if (!root) return 0;
    int nodes = 1;
    for (int k = 1; k <= root->arity; ++k) nodes += count(root->child(k));
    return nodes;
}

bool compare(tree_ref a, tree_ref b) {
    if (!a || !b) return false;
    // A reference equals the node it refers to, though not a copy of that node.
    if (a->op != b->op)
        return (a->is(opcode::subref) && a->shared == b.get()) ||
               (b->is(opcode::subref) && b->shared == a.get());
    // The payload goes first because it needs no recursion, which spares a walk through the
    // children when the nodes already differ.
    return same_payload(*a, *b) && same_children(*a, *b);
}

void trapop(const tree& node) {
    parse_error_at(node, strformat("Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
                                   info_of(node.op).display_name));
}

}  // namespace trees
