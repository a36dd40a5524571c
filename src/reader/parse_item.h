// The value that travels with each symbol of the descriptor grammar, and the form of its actions.
#pragma once

#include <cassert>
#include <span>
#include <string>

#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "expr/tree.h"

struct idrec;
struct reader_state;

/// The terminals that come before the keywords, by their numbers in the grammar.
enum class terminal {
    // clang-format off
    empty = 0, eof, ident, integer, character, string, real,
    bang, sharp, dollar, percent, ampersand, left_paren, right_paren, times, plus, comma, minus,
    period, divide, colon, semicolon, ltn, equal, gtr, question, at, left_bracket, back,
    right_bracket, caret, bar, tilde, power, neq, leq, geq,
    func_ident, array_ident, point_ident,
    first_keyword
    // clang-format on
};

struct parse_item {
    terminal symbol = terminal::empty;  ///< of the item's first token
    textloc begin;                      ///< before the item's first token
    textloc end;                        ///< after its last token
    /// Where an error in the item is reported: its end, except that a production without an action
    /// keeps the place of its first symbol.
    textloc loc;

    idrec* id = nullptr;  ///< of a name; owned by the built-in table or the run's scopes
    tree_ptr node;        ///< of an expression or a bracketed point
    int depth = 0;        ///< the number of operations nested in `node`
    std::string text;     ///< a word in upper case, or the value of a string
    double real = 0;      ///< of a literal, or a constant that an action has computed
    int integer = 0;      ///< of an integer literal, or a number that an action has produced
    point3 point{};       ///< of a constant point

    bool is_string() const { return symbol == terminal::string; }
};

/// The items of the right-hand side being reduced, numbered from 1. The first item is also the
/// result: whatever an action leaves there goes with the left-hand symbol.
class right_side {
public:
    explicit right_side(std::span<parse_item> items) : items_(items) {}

    int size() const { return static_cast<int>(items_.size()); }
    parse_item& operator[](int k) const {
        assert(k >= 1 && k <= size());
        return items_[k - 1];
    }
    parse_item& last() const { return items_.back(); }
    parse_item& result() const { return items_.front(); }

    /// Takes the tree out of item k.
    tree_ptr take(int k) const { return std::move((*this)[k].node); }

private:
    std::span<parse_item> items_;
};

/// What runs when a production is reduced. The productions stand in pde_grammar.cpp.
using reduce_action = void(reader_state& reader, right_side item);
