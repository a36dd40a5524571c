/*
 * Turns the written productions of a grammar into the tables that a parse looks up. The
 * constructor numbers the symbols, then a temporary `builder` works in four steps whose order
 * matters, since each reads what the earlier ones left: productions, item sets, look-ahead sets,
 * states. Transitions refer to item sets by their index in `sets_` until the last step turns them
 * into state or production numbers. A grammar that is refused ends the construction with an
 * exception.
 */
#include "baselib/text/grammar.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

// The views point into `text`. At the last word `to` may be npos: `substr` then cuts at the end,
// and the next search finds nothing, which ends the loop.
std::vector<std::string_view> split_words(std::string_view text) {
    constexpr std::string_view blanks = " \t\n";
    std::vector<std::string_view> words;
    for (size_t from = text.find_first_not_of(blanks); from != text.npos;) {
        const size_t to = text.find_first_of(blanks, from);
        words.push_back(text.substr(from, to - from));
        from = text.find_first_not_of(blanks, to);
    }
    return words;
}

/// A production with a mark after the first `dot` symbols of its right-hand side.
struct lr_item {
    int production;
    int dot;
    auto operator<=>(const lr_item&) const = default;
};

struct item_set {
    // Sorted, so that equal sets compare equal. The items that `closure` adds are not kept.
    std::vector<lr_item> kernel;
    std::map<int, int> successor;      ///< symbol -> item set
    grammar::terminal_set look_ahead;  ///< of the completed production, if there is one
    int state = 0;                     ///< 0 for a set that is folded into shift-reduce entries
};

}  // namespace

/// Builds the LR(0) item sets and their look-ahead sets (after DeRemer and Pennello, simplified
/// because no production is empty), and writes them into the grammar's tables. Production 0 is
/// the goal, whose right-hand side is the start symbol alone.
class grammar::builder {
public:
    builder(grammar& target, std::span<const grammar_rule> rules) : tables_(target) {
        read_productions(rules);
        form_item_sets();
        find_look_aheads();
        write_states();
    }

private:
    int start_symbol() const { return tables_.last_terminal_ + 1; }
    bool is_terminal(int symbol) const { return symbol <= tables_.last_terminal_; }
    bool is_complete(lr_item item) const { return item.dot == std::ssize(right_[item.production]); }

    [[noreturn]] void refuse(std::string_view why) const {
        throw std::logic_error("Grammar " + tables_.name_ + ": " + std::string(why));
    }

    void read_productions(std::span<const grammar_rule> rules) {
        std::unordered_map<std::string_view, int> numbers;
        for (int s = 0; s <= tables_.last_symbol(); ++s) numbers.emplace(tables_.symbols_[s], s);
        const auto number_of = [&](std::string_view name) {
            const auto found = numbers.find(name);
            if (found == numbers.end()) refuse("unknown symbol " + std::string(name));
            return found->second;
        };

        productions_of_.resize(tables_.symbols_.size());
        // Production 0 gets an empty record here and its right-hand side in `right_`, so that both
        // are indexed by the same number.
        tables_.productions_.emplace_back();
        right_.push_back({start_symbol()});
        for (const grammar_rule& rule : rules) {
            const auto words = split_words(rule.text);
            // At least one symbol must stand on the right, because the later steps rely on no
            // production being empty.
            if (words.size() < 3 || words[1] != "::=") refuse(rule.text);
            const int left = number_of(words[0]);
            productions_of_[left].push_back(std::ssize(right_));
            auto& right = right_.emplace_back();
            for (size_t k = 2; k < words.size(); ++k) right.push_back(number_of(words[k]));
            tables_.productions_.push_back({rule.action, static_cast<int>(right.size()), left});
        }
    }

    std::vector<lr_item> closure(std::vector<lr_item> items) const {
        std::vector<bool> expanded(tables_.symbols_.size());
        // `items` grows while it is walked, hence the index. Marking symbols as expanded stops a
        // rule such as "<sum> ::= <sum> <plus> <term>" from adding itself without end.
        for (size_t i = 0; i < items.size(); ++i) {
            if (is_complete(items[i])) continue;
            const int next = right_[items[i].production][items[i].dot];
            if (expanded[next]) continue;
            expanded[next] = true;
            for (const int production : productions_of_[next]) items.push_back({production, 0});
        }
        return items;
    }

    /// Sets are found breadth-first in symbol order, which is also the order of the state numbers.
    void form_item_sets() {
        std::map<std::vector<lr_item>, int> known;
        int states = 0;
        const auto set_of = [&](const std::vector<lr_item>& kernel) {
            const auto [place, is_new] = known.try_emplace(kernel, std::ssize(sets_));
            if (is_new) {
                // A lone completed item becomes no state. Real states count from 1, so 0 can mark
                // it.
                const bool folded = kernel.size() == 1 && is_complete(kernel[0]);
                sets_.push_back({kernel, {}, {}, folded ? 0 : ++states});
            }
            return place->second;
        };

        set_of({{0, 0}});
        for (size_t i = 0; i < sets_.size(); ++i) {
            std::map<int, std::vector<lr_item>> kernels;
            for (const lr_item item : closure(sets_[i].kernel)) {
                if (is_complete(item)) continue;
                kernels[right_[item.production][item.dot]].push_back(
                    {item.production, item.dot + 1});
            }
            for (auto& [symbol, kernel] : kernels) {
                std::ranges::sort(kernel);
                // `set_of` may reallocate `sets_`, so it has to finish before `sets_[i]` is
                // indexed.
                const int next = set_of(kernel);
                sets_[i].successor[symbol] = next;
            }
        }
    }

    terminal_set terminals_shifted_by(const item_set& set) const {
        terminal_set terminals;
        for (const auto& [symbol, next] : set.successor) {
            if (is_terminal(symbol)) terminals.set(symbol);
        }
        return terminals;
    }

    void find_look_aheads() {
        // What may follow each nonterminal transition, keyed by (item set, symbol). There is no end
        // marker: the start symbol counts as followed by whatever can begin it.
        std::map<std::pair<int, int>, terminal_set> follow;
        // Since no production is empty, the terminals that can be read directly after a transition
        // are just those shifted by the set it leads to.
        for (int i = 0; i < std::ssize(sets_); ++i) {
            for (const auto& [symbol, next] : sets_[i].successor) {
                if (!is_terminal(symbol)) follow[{i, symbol}] = terminals_shifted_by(sets_[next]);
            }
        }
        follow[{0, start_symbol()}] |= terminals_shifted_by(sets_[0]);

        // What follows A also follows the last symbol of each production of A, and is look-ahead
        // in the set where that production is complete.
        std::vector<std::pair<const terminal_set*, terminal_set*>> flows;
        // The pointers in `flows` stay valid because neither `follow` nor `sets_` gains elements
        // from here on.
        for (const auto& [transition, terminals] : follow) {
            for (const int production : productions_of_[transition.second]) {
                // Walks the right-hand side through the item sets. Three symbols that lead from
                // set 2 through 5 and 7 to 9 leave `before_last` at 7, where the last symbol is
                // taken, and `set` at 9, where the production is complete.
                int before_last = 0, set = transition.first;
                for (const int symbol : right_[production]) {
                    before_last = set;
                    set = sets_[set].successor.at(symbol);
                }
                const int last = right_[production].back();
                if (!is_terminal(last))
                    flows.emplace_back(&terminals, &follow.at({before_last, last}));
                if (sets_[set].state != 0) flows.emplace_back(&terminals, &sets_[set].look_ahead);
            }
        }
        // Repeats until a full pass adds nothing, which must come because the sets only grow.
        for (bool grown = true; grown;) {
            grown = false;
            for (const auto& [from, to] : flows) {
                if ((*from & ~*to).none()) continue;
                *to |= *from;
                grown = true;
            }
        }
    }

    int shared_default_set(const terminal_set& terminals) {
        auto& sets = tables_.default_sets_;
        // Element 0 is skipped, so even an empty set gets a number above 0. The conflict test in
        // `write_states` relies on that.
        const auto found = std::find(sets.begin() + 1, sets.end(), terminals);
        if (found != sets.end()) return found - sets.begin();
        sets.push_back(terminals);
        return tables_.default_set_count();
    }

    void write_states() {
        // States were numbered in the order of `sets_`, so each row lands at the index that is its
        // number. `successor` is ordered by symbol, which leaves both entry lists ascending, as
        // the parser's binary search needs.
        for (const item_set& set : sets_) {
            if (set.state == 0) continue;
            state& row = tables_.states_.emplace_back();
            for (const auto& [symbol, next] : set.successor) {
                const item_set& to = sets_[next];
                if (to.state == 0) {
                    // For the goal this is production 0, the same number as `accept`.
                    row.shift_reduces.push_back({symbol, to.kernel[0].production});
                } else {
                    row.shifts.push_back({symbol, to.state});
                }
            }
            // The kernel is enough: an item added by `closure` has its dot at 0 and is not
            // complete.
            for (const lr_item item : set.kernel) {
                if (!is_complete(item)) continue;
                // A completed goal gets here only beside other items, as when the start symbol
                // begins one of its own productions. Such a grammar is refused too.
                if (row.default_set != 0 || item.production == 0) refuse("reduce/reduce conflict");
                row.default_production = item.production;
                row.default_set = shared_default_set(set.look_ahead);
            }
        }
    }

    grammar& tables_;
    std::vector<std::vector<int>> right_;           ///< per production
    std::vector<std::vector<int>> productions_of_;  ///< per symbol
    std::vector<item_set> sets_;
};

// Element 0 of `default_sets_` stays empty, so a state without a default does not reduce by one.
// `last_terminal_` is taken between the two loops because that number alone separates terminals
// from nonterminals.
grammar::grammar(std::string_view name, std::string_view terminals, std::string_view nonterminals,
                 std::span<const grammar_rule> rules)
    : name_(name), states_(1), default_sets_(1) {
    for (const auto word : split_words(terminals)) symbols_.emplace_back(word);
    last_terminal_ = last_symbol();
    for (const auto word : split_words(nonterminals)) symbols_.emplace_back(word);
    builder{*this, rules};
}
