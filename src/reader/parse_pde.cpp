/*
 * Connects the parser engine to the descriptor language. The engine works with stack positions;
 * items_ holds the value at each position, filled by the lexer, moved by copy_stack and combined
 * by the grammar's actions in reduce. link_parser must run before each parse, because delete_stack
 * drops the lexer and the reader state.
 */
#include "reader/parse_pde.h"

#include <algorithm>
#include <span>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "reader/pde_grammar.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace {

/// Trees are walked recursively, so their depth must stay well within the call stack.
constexpr int deepest_expression = 2000;

/// The syntax-error line shows this much of a symbol's name.
constexpr int symbol_name_length = 15;

}  // namespace

parse_pde::parse_pde() : parser(pde_grammar()) {}

// Defined here, where descriptor_lexer and reader_state are complete types, as their unique_ptr
// members require.
parse_pde::~parse_pde() = default;

bool parse_pde::initialize(const std::string& name, const bstringvector* lines) {
    text_.clear();
    // The old text is gone even when the new file cannot be opened.
    if (!text_.nest_file(name, lines)) return false;
    text_.current()->set_echo(debug_stream());
    return true;
}

void parse_pde::link_parser(pdedat& run) {
    if (!text_.current()) exec_err("No script has been loaded");
    text_.reset();
    current_script = &text_;
    debug_level = 0;
    run.scopes->clear();
    run.scopes->nest();
    // The lexer comes first because the reader state refers to it; delete_stack releases them in
    // the opposite order.
    lexer_ = std::make_unique<descriptor_lexer>(text_, run);
    state_ = std::make_unique<reader_state>(run, *lexer_, *this);
    state_->require_end = require_end;
}

std::vector<std::string> parse_pde::reserved_words() {
    const grammar& rules = pde_grammar();
    std::vector<std::string> words;
    for (int s = static_cast<int>(terminal::first_keyword); s <= rules.last_terminal(); ++s) {
        const std::string& name = rules.symbol_name(s);
        // Leaves out hidden keywords, marked "@", and bracketed grammar names.
        if (name[0] != '@' && name[0] != '<') words.push_back(name);
    }
    return words;
}

int parse_pde::readsymbol(int position) {
    lexer_->readsymbol(items_[position]);
    return static_cast<int>(items_[position].symbol);
}

int parse_pde::review_symbol(int position, int) {
    lexer_->review(items_[position]);
    return static_cast<int>(items_[position].symbol);
}

void parse_pde::reduce(int action, int position, int length) {
    const auto items = std::span{items_}.subspan(position, length);
    parse_item& result = items.front();
    // Copied before the action runs, since the result shares the slot of the first item.
    const textloc begin = result.begin, end = items.back().end;
    if (reduce_action* routine = pde_action(action)) {
        // One more than the deepest item: depths 3, 0 and 5 give 6. A result without a tree goes
        // back to 0.
        const int depth = 1 + std::ranges::max_element(items, {}, &parse_item::depth)->depth;
        if (depth > deepest_expression) parse_error(end, "Expression is too deeply nested");
        routine(*state_, right_side{items});
        result.loc = end;
        result.depth = result.node ? depth : 0;
    }
    result.begin = begin;
    result.end = end;
}

void parse_pde::rpterror(int state, int got, int wanted) {
    const auto name = [this](int s) {
        return rules().symbol_name(s).substr(0, symbol_name_length);
    };
    debug_print("ERROR in state %d: GOT: %d(%s) WANTED: %d(%s)\n", state, got, name(got).c_str(),
                wanted, name(wanted).c_str());
    parse_error(lexer_->position(), "Illegal item encountered in input");
}

// One slot more, so that position `capacity` itself is valid.
void parse_pde::grow_stack(int capacity) { items_.resize(capacity + 1); }

void parse_pde::copy_stack(int to, int from) { items_[to] = std::move(items_[from]); }

void parse_pde::delete_stack() {
    items_.clear();
    state_.reset();
    lexer_.reset();
}
