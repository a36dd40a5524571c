/*
 * Drives a parse over the tables of a `grammar`. Each turn of the loop looks up the top symbol in
 * its state and then reduces, shifts or reports an error. A reduction puts its left-hand symbol
 * into the slot of its first right-hand symbol, so the next turn looks it up there like a symbol
 * that was read. A terminal used only as look-ahead waits in `kept_` until the next push takes it
 * in place of new input.
 */
#include "baselib/text/parser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "baselib/runtime/debug.h"

namespace {

const grammar::entry* find_entry(const std::vector<grammar::entry>& entries, int symbol) {
    const auto found = std::ranges::lower_bound(entries, symbol, {}, &grammar::entry::symbol);
    return found != entries.end() && found->symbol == symbol ? &*found : nullptr;
}

}  // namespace

/// The stacks of one parse.
class parser::run {
public:
    explicit run(parser& owner) : owner_(owner), rules_(owner.grammar_) {}
    ~run() { owner_.delete_stack(); }

    void parse() {
        push_symbol(1);
        for (;;) {
            const auto [state_number, symbol] = stack_[top_];
            const grammar::state& state = rules_.state_at(state_number);
            if (const auto* entry = find_entry(state.shift_reduces, symbol)) {
                if (entry->target == grammar::accept) return;
                reduce(entry->target);
            } else if (const auto* shift = find_entry(state.shifts, symbol)) {
                push_symbol(shift->target);
            } else if (rules_.reduces_by_default(state, symbol)) {
                // `kept_` is empty here: while it holds a symbol, the top is a nonterminal, which
                // does not reduce by default.
                kept_ = look_ahead{top_--, symbol};
                reduce(state.default_production);
            } else {
                return owner_.rpterror(state_number, symbol, state.first_symbol());
            }
        }
    }

private:
    /// A symbol and the state in which it is looked up.
    struct slot {
        int state = 0;
        int symbol = 0;
    };
    struct look_ahead {
        int position;
        int symbol;
    };

    /// Enters `state` with the kept look-ahead, or else the next symbol of the input.
    void push_symbol(int state) {
        if (++top_ >= std::ssize(stack_)) {
            // Slot 0 is unused, so the size is one above the capacity. With an increment of 100
            // the first push makes room up to position 100, and position 101 makes room up to 200.
            const int capacity = top_ - 1 + owner_.stack_increment();
            stack_.resize(capacity + 1);
            owner_.grow_stack(capacity);
        }
        if (kept_) {
            if (kept_->position != top_) owner_.copy_stack(top_, kept_->position);
            stack_[top_] = {state, kept_->symbol};
            kept_.reset();
            return;
        }
        stack_[top_] = {state, owner_.readsymbol(top_)};
        if (owner_.debug_level > 1) {
            debug_print("STATE %d: READ %s\n", state,
                        rules_.symbol_name(stack_[top_].symbol).c_str());
        }
    }

    void reduce(int number) {
        const grammar::production& production = rules_.production_at(number);
        if (owner_.debug_level > 0) {
            debug_print("REDUCE %d TO %s\n", number, rules_.symbol_name(production.left).c_str());
        }
        // With three symbols ending at position 5 and a look-ahead at 6, the result goes to
        // position 3. When the look-ahead is next pushed it belongs at 4, and `copy_stack(4, 6)`
        // moves its value.
        top_ -= production.length - 1;
        owner_.reduce(production.action, top_, production.length);
        stack_[top_].symbol = production.left;
        if (kept_ && production.action != 0) {
            kept_->symbol = owner_.review_symbol(kept_->position, kept_->symbol);
        }
    }

    parser& owner_;
    const grammar& rules_;
    std::vector<slot> stack_;
    int top_ = 0;
    std::optional<look_ahead> kept_;
};

void parser::parse() { run{*this}.parse(); }
