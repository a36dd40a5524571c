// Expression trees: the node record and the elementary operations on nodes and whole trees.
//
// A node owns its children. Operations that take a `tree_ptr` by value consume it and return the
// new root; those that take a `tree&` work in place; those that take a `tree_ref` only read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "baselib/containers/vector1.h"
#include "baselib/text/textloc.h"
#include "expr/opcodes.h"

class cubic_spec;
struct tree;
using tree_ptr = std::unique_ptr<tree>;

/// What a value depends on.
enum class rhs_class : std::uint8_t {
    no_rhsclass = 0,
    constex,  ///< nothing
    coordex,  ///< position, time or the mesh
    varex,    ///< the variables
    lamdex    ///< the eigenvalue
};

/// Whether a time derivative (or the eigenvalue, which plays its part) occurs.
enum class time_class : std::uint8_t { no_timeclass = 0, spacex, timex };

/// How many derivatives act on the variables; `order3` stands for three or more.
enum class order_class : std::uint8_t { no_orderclass = 0, order0, order1, order2, order3 };

enum class value_class : std::uint8_t { scalar = 0, vector, complex, cvector, badtag };

/// The directions of differentiation, as held in derivative tags; 0 marks an empty tag.
constexpr int tag_x = 1, tag_y = 2, tag_z = 3, tag_t = 4;

/// In the second tag of an `integral`: its body is weighed by what streamline upwinding adds to
/// the weight functions alone (nothing when the cell is not upwinded).
constexpr int tag_upwind_shift = 9;

/// Up to three directions of differentiation, filled from the front.
using deriv_tags = std::array<std::uint8_t, 3>;

/// One node of an expression.
///
/// `index` is the number of the variable, parameter, function, table, transfer, array, summation
/// variable, global operator or common subexpression the node stands for; the exponent of
/// `intpower`; the order of a Bessel function; the basis selector of `febasis`.
///
/// The children of the conditionals (`ifthen`, `smoothif`, `rampif`) are the first value, the
/// second value and the condition; those of `sumop` the two bounds and the summand. A child may be
/// null, which evaluates to 0.
struct tree {
    opcode op = opcode::undef;
    std::uint8_t arity = 0;  ///< from the opcode table; `vector` and `function` set their own
    rhs_class rhsclass = rhs_class::no_rhsclass;
    time_class timeclass = time_class::no_timeclass;
    order_class orderclass = order_class::no_orderclass;
    value_class valueclass = value_class::scalar;
    deriv_tags tags{};
    int vartag = 0;  ///< k when the node is the derivative with respect to variable k
    int index = 0;
    int level = 0;     ///< `varble`: the time level read, 0 the current one (u#n)
    int item = 0;      ///< `xferval`: the item within the transfer
    double value = 0;  ///< `realval`
    std::array<tree_ptr, 3> children;
    tree* shared = nullptr;              ///< `subref`: the node referred to; not owned
    const cubic_spec* spline = nullptr;  ///< `cubicf`, `cubicg`; not owned
    textloc loc;                         ///< where the statement stands in the script
    std::string name;                    ///< of a named leaf; the text of a `treestring`

    /// Child 1, 2 or 3.
    tree_ptr& child(int k) { return children[k - 1]; }
    const tree* child(int k) const { return children[k - 1].get(); }

    opclass kind() const { return class_of(op); }
    bool is(opcode code) const { return op == code; }
    bool is_constant() const { return op == opcode::realzero || op == opcode::realval; }
};

/// A read-only, possibly null view of a tree, made from a node, a pointer or an owner alike.
class tree_ref {
public:
    tree_ref(std::nullptr_t = nullptr) {}
    tree_ref(const tree* node) : node_(node) {}
    tree_ref(const tree& node) : node_(&node) {}
    tree_ref(const tree_ptr& node) : node_(node.get()) {}

    const tree* get() const { return node_; }
    const tree* operator->() const { return node_; }
    const tree& operator*() const { return *node_; }
    explicit operator bool() const { return node_ != nullptr; }

private:
    const tree* node_ = nullptr;
};

/// Owning 1-based lists of trees; an entry may be null.
using treevector = vector1<tree_ptr>;
using treevector2 = vector1<treevector>;

/// A script error at the node's position. A node without one borrows that of the nearest enclosing
/// node under evaluation or of a node below it, else the reader's current position is used.
[[noreturn]] void parse_error_at(tree_ref node, const std::string& text);

namespace trees {

/// A node of the table's arity, with null children.
tree_ptr new_node(opcode op, int index = 0, const textloc& loc = {});

/// A `realval` leaf, or `realzero` for 0.
tree_ptr constant(double value, const textloc& loc = {});

/// A leaf that carries a name: a variable, parameter or coordinate.
tree_ptr named_leaf(opcode op, int index, std::string name, const textloc& loc = {});

/// The leaf of coordinate 1 to 4, named "X", "Y", "Z" or "T".
tree_ptr coord_node(int axis);

/// The coordinate, 1 to 4 (x, y, z, t), that a coordinate leaf stands for; 0 for any other node.
inline int coordinate_axis(const tree& node) {
    if (node.op < opcode::xcoord || node.op > opcode::tcoord) return 0;
    return static_cast<int>(node.op) - static_cast<int>(opcode::xcoord) + 1;
}

/// A new node over `child`, from which it takes its classes and position.
tree_ptr insert(tree_ptr child, opcode op);

/// A new node over two or three children (which sets its arity), at the first position they have.
tree_ptr join(opcode op, tree_ptr first, tree_ptr second);
tree_ptr join(opcode op, tree_ptr first, tree_ptr second, tree_ptr third);

/// Re-types a node in place: opcode and arity change, the rest stays. So a `vardot` made from a
/// `varble` keeps the time level it reads, and the `varble` made back from it.
void modify(tree& node, opcode op);

/// Turns the node into a constant in place.
void replace(tree& node, double value);

/// Destroys the children; opcode and arity stay.
void free_leaves(tree& node);

/// Keeps child k and discards the rest of the node.
tree_ptr select_leaf(tree_ptr node, int k);

/// A copy of the node alone, with null children.
tree_ptr copy_node(const tree& source);

/// Deep copy; null gives null. The copy of a `subref` refers to the same shared node.
tree_ptr copy(tree_ref source);
treevector copy(const treevector& source);

/// Number of nodes.
int count(tree_ref root);

/// Structural equality, allowing for commutative operations. Null trees equal nothing, so nodes
/// with a missing child are unequal.
bool compare(tree_ref a, tree_ref b);

/// The first node that passes the test, depth first and parents first; or null.
template <class Test>
const tree* find_if(tree_ref root, const Test& test) {
    if (!root || test(*root)) return root.get();
    for (int k = 1; k <= root->arity; ++k)
        if (const tree* found = find_if(root->child(k), test)) return found;
    return nullptr;
}

/// Whether the tree itself, leaving definitions aside, has a node of that opcode.
inline bool contains(tree_ref root, opcode op) {
    return find_if(root, [op](const tree& node) { return node.op == op; }) != nullptr;
}

/// Whether a leaf of an unknown reads the present solution: at level 0, or as a rate, which the
/// evaluator takes from the present time derivatives whatever level the leaf names.
inline bool reads_present(const tree& leaf) {
    const auto& t = leaf.tags;
    return leaf.level == 0 || leaf.is(opcode::vardot) || t[0] == tag_t || t[1] == tag_t ||
           t[2] == tag_t;
}

/// True for a null tree and for `realzero`.
inline bool is_zero(tree_ref node) { return !node || node->op == opcode::realzero; }

/// Entry i (entry [i][j]) of a list, or null where the list does not reach.
inline const tree* entry(const treevector& list, int i) {
    return i >= 1 && i <= list.size() ? list[i].get() : nullptr;
}
inline const tree* entry(const treevector2& table, int i, int j) {
    return i >= 1 && i <= table.size() ? entry(table[i], j) : nullptr;
}

/// The index of the `fargop` leaf for argument 1 to 3 of the function with this parameter number.
constexpr int argument_code(int function, int argument) { return function * 16 + argument; }
constexpr int function_of_argument(int code) { return code / 16; }
constexpr int number_of_argument(int code) { return code % 16; }

/// The script error for an operation that is not allowed where it stands.
[[noreturn]] void trapop(const tree& node);

/// What the summaries report as the memory of one node, in bytes.
constexpr int listed_node_size = 44;

}  // namespace trees
