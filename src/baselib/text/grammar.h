// A context-free grammar and the LALR(1) tables that drive the parse engine over it.
#pragma once

#include <bitset>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// One production as its author writes it: "<sum> ::= <sum> <plus> <term>", with blanks between
/// the symbols, and the number that the engine passes on when it reduces it (0 for no action).
struct grammar_rule {
    std::string_view text;
    int action = 0;
};

/// The parse tables of a grammar, generated from its readable productions.
///
/// Symbols are numbered from 0 in the order given, terminals first; the first nonterminal is the
/// start symbol. Productions and states are numbered from 1, the states breadth-first from the
/// start state in ascending symbol order.
///
/// An item set that holds nothing but one completed production is not a state: the transition into
/// it is a *shift-reduce* entry, which reduces without looking ahead. Any other completed
/// production is its state's *default*, taken on its LALR(1) look-ahead set when no entry matches,
/// so a shift always wins over a reduction.
class grammar {
public:
    using terminal_set = std::bitset<256>;

    struct production {
        int action = 0;
        int length = 0;  ///< symbols on the right-hand side, at least 1
        int left = 0;    ///< the left-hand symbol
    };

    struct entry {
        int symbol = 0;
        int target = 0;  ///< a production (`accept` ends the parse) or the next state
    };
    static constexpr int accept = 0;

    struct state {
        std::vector<entry> shift_reduces;  ///< in ascending symbol order
        std::vector<entry> shifts;         ///< shifts and gotos, in ascending symbol order
        int default_production = 0;        ///< 0 for none
        int default_set = 0;               ///< states with equal sets share one; 0 for none

        /// The symbol of the first entry: the one that a syntax error names as wanted.
        int first_symbol() const {
            return (shift_reduces.empty() ? shifts : shift_reduces)[0].symbol;
        }
    };

    /// `terminals` and `nonterminals` are the symbol names, separated by white space.
    /// Throws std::logic_error for an unknown symbol, an empty production or two completed
    /// productions in one state.
    grammar(std::string_view name, std::string_view terminals, std::string_view nonterminals,
            std::span<const grammar_rule> rules);

    const std::string& name() const { return name_; }
    int last_terminal() const { return last_terminal_; }
    int last_symbol() const { return static_cast<int>(symbols_.size()) - 1; }
    const std::string& symbol_name(int symbol) const { return symbols_[symbol]; }

    int production_count() const { return static_cast<int>(productions_.size()) - 1; }
    int state_count() const { return static_cast<int>(states_.size()) - 1; }
    int default_set_count() const { return static_cast<int>(default_sets_.size()) - 1; }
    const production& production_at(int number) const { return productions_[number]; }
    const state& state_at(int number) const { return states_[number]; }

    bool reduces_by_default(const state& in, int symbol) const {
        return symbol <= last_terminal_ && default_sets_[in.default_set].test(symbol);
    }

private:
    class builder;

    std::string name_;
    std::vector<std::string> symbols_;
    int last_terminal_ = 0;
    // Element 0 of each table stands for "none".
    std::vector<production> productions_;
    std::vector<state> states_;
    std::vector<terminal_set> default_sets_;
};
