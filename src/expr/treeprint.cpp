/*
 * Prints expression trees as rows of ten-character columns. A recursive walk writes the nodes and
 * moves the indent one column to the right per level, while a separate function chooses the text
 * for each node. That function looks in two opcode tables before it reaches its switch, so an
 * opcode entered in a table does not get to a case. The text is padded to fill its column, and
 * longer text is not cut but pushes the rest of its row to the right.
 */
#include "expr/treeprint.h"

#include <map>

#include "baselib/text/bstring.h"

namespace {

constexpr int column_width = 10;

std::string right_aligned(const std::string& text, int width) {
    return strformat("%*s", width, text.c_str());
}

// Nine characters, which together with the bar that `print_node` writes in front make up one
// column.
std::string fixed_label(const std::string& text) { return right_aligned(text, column_width - 1); }

/// The name with its suffixes and, unless it is 0, the number.
std::string named_label(const tree& node, std::string name, int number = 0) {
    // The three forms below share a width of nine: seven for the name and two blanks, or a shorter
    // name field with "#", the number and one blank. TABLE with index 12 gives "TABLE#12 ", which
    // fits exactly; an index of 100 makes the label one wider.
    constexpr int field = column_width - 3;
    if (node.is(opcode::vardot)) name += "DOT";
    if (node.is(opcode::jump)) name += ".JUMP";
    if (node.tags != deriv_tags{} || node.vartag)
        name += trees::dlabel(".", node.tags, node.vartag);
    if (number == 0) return right_aligned(name, field) + "  ";
    if (number >= 1 && number <= 9) return strformat("%*s#%1d ", field - 1, name.c_str(), number);
    return strformat("%*s#%2d ", field - 2, name.c_str(), number);
}

using enum opcode;

// Opcodes listed here show neither index, name nor tags. Trailing blanks in the texts count
// towards the padding and hold the symbol away from the next bar.
const std::map<opcode, const char*> fixed_texts = {
    {undef, "UNDEFINED"},
    {realzero, "ZERO "},
    {negateop, "Neg "},
    {square, "SQR "},
    {lognot, "Not "},
    {passive, "Passive "},
    {addop, "+ "},
    {subop, "- "},
    {mulop, "* "},
    {divop, "/ "},
    {powerop, "**"},
    {ltnop, "< "},
    {leqop, "<="},
    {equop, "= "},
    {neqop, "<>"},
    {geqop, ">="},
    {gtrop, "> "},
    {logor, "OR "},
    {logand, "AND "},
    {vdot, "<.> "},
    {vcross, "<x> "},
    {complex0, "CPX(0,0) "},
    {nullvector, "VEC(0,0) "},
    {vlength, "LENGTH "},
    {vlength2, "VSQR "},
    {unormop, "UNORMAL  "},
};

/// Listed with the node's index.
const std::map<opcode, const char*> numbered_texts = {
    {jump1, "DELTA"},   {febasis, "BETA"},     {tableval, "TABLE"},  {valop, "VAL"},
    {sumvar, "SUMix"},  {intpower, "POW"},     {upfactor, "UPWIND"}, {integral, "<V>"},
    {bintegral, "<S>"}, {complexf, "COMPLEX"}, {sumop, "SUM"},       {subdef, "DEF"},
};

std::string label(const tree& node) {
    if (fixed_texts.contains(node.op)) return fixed_label(fixed_texts.at(node.op));
    if (numbered_texts.contains(node.op))
        return named_label(node, numbered_texts.at(node.op), node.index);

    // Makes a nameless node visible in the listing; a string node below prints its own name
    // instead, between quotes and without padding.
    const std::string name = node.name.empty() ? "(null)" : node.name;
    const char* table_name = info_of(node.op).name;
    const auto derivative_label = [&](const char* prefix) {
        return fixed_label(trees::dlabel(prefix, node.tags, node.vartag));
    };
    switch (node.op) {
    case realval: return fixed_label(bstring::assign_real(node.value, column_width - 3));
    case xcoord:
    case ycoord:
    case zcoord:
    case tcoord:
    case param:
    case stageparam:
    case jump: return named_label(node, name);
    case varble:
    case vardot:
        // A nonzero level is joined to the name before any suffix, so level 1 of u reads "u#1".
        return named_label(node, node.level ? strformat("%s#%d", name.c_str(), node.level) : name);
    case eigvec: return named_label(node, "%" + name);
    case stageval: return named_label(node, "STAGE");
    case fargop:
        // Function and argument share one number: argument 2 of function 3 is listed as "Arg#32".
        return named_label(
            node, "Arg",
            trees::function_of_argument(node.index) * 10 + trees::number_of_argument(node.index));
    case treestring: return strformat("'%s'", node.name.c_str());
    // The item is appended after the padding, so this label is wider than a column and shifts what
    // follows on its row.
    case xferval: return named_label(node, "XFER", node.index) + strformat(",%d", node.item);
    case minspot: return derivative_label("GMIN_");
    case maxspot: return derivative_label("GMAX_");
    case jelem: return derivative_label("JELEM_");
    case deriv: return derivative_label("D");
    case deltat: return fixed_label("deltat") + (node.index ? strformat("#%d", node.index) : "");
    case subref: return node.index ? named_label(node, "REF", node.index) : fixed_label("REF");
    case voljac:
    case lambda:
    case mode:
    case dotwate:
    case cellsize:
    case ifthen:
    case smoothif:
    case rampif:
    case opcode::floor:
    case opcode::ceil:
    case pointvec:
    case pointval:
    case evalop:
    case kkkrhs:
    case kkktime:
    case kkkord:
    case kkkxyz: return fixed_label(table_name);
    case error:
    case besjop:
    case besyop:
    case besiop:
    case beskop:
    case expint:
    case randomf:
    case arrayref:
    case fuzzop:
    case bxposop:
    case byposop:
    case bzposop:
    case gammai:
    case function: return named_label(node, table_name, node.index);
    default:
        // Relies on the order of the opcode enumeration: an opcode inserted between `fitfun` and
        // `timeint` is listed with its index unless a table or a case takes it first.
        if (node.op >= fitfun && node.op <= timeint)
            return named_label(node, table_name, node.index);
        if (node.kind() == opclass::complexop || node.op >= lastop)
            return fixed_label(strformat("ILLEGAL OP %d", static_cast<int>(node.op)));
        return right_aligned(table_name, column_width - 2) + " ";
    }
}

void print_node(const tree* node, int indent, std::FILE* stream) {
    std::fprintf(stream, "|%s", (node ? label(*node) : fixed_label("NULL")).c_str());
    // An empty child still takes up a column, marked NULL, so the positions of its siblings remain
    // readable.
    if (!node) return;
    // Runs backwards because the last child continues the current row, while each earlier one
    // starts a new row at the indent. For a - b, the first row holds the minus and b, and the
    // second has ten blanks and then a.
    for (int k = node->arity; k >= 1; --k) {
        if (k < node->arity) std::fprintf(stream, "\n%*s", indent, "");
        print_node(node->child(k), indent + column_width, stream);
    }
}

}  // namespace

namespace trees {

void print_tree(tree_ref root, std::FILE* stream, const std::string& caption) {
    if (!caption.empty()) std::fprintf(stream, "%s\n", caption.c_str());
    // The root's label fills the first column, so its further children start after one column
    // width.
    print_node(root.get(), column_width, stream);
    std::fputs("\n----------------------------------------\n", stream);
}

void print(const treevector& list, std::FILE* stream, const std::string& caption) {
    // The list counts from 1, and an empty one prints nothing, not even the caption.
    for (int i = 1; i <= list.size(); ++i)
        print_tree(list[i], stream, strformat("%s[%d]", caption.c_str(), i));
}

std::string dlabel(const std::string& prefix, const deriv_tags& tags, int vartag) {
    std::string text = prefix;
    for (const int tag : tags) {
        // The first tag outside the range ends the list, so an unused 0 stops it. Prefix "D" with
        // tags x, t and variable tag 2 gives "DXTVar2".
        if (tag < tag_x || tag > tag_t) break;
        text += "XYZT"[tag - 1];
    }
    return vartag ? text + strformat("Var%d", vartag) : text;
}

}  // namespace trees
