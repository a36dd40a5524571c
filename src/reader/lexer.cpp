/*
 * Turns the characters of a script into the terminals of the descriptor grammar. readsymbol asks
 * scan for a symbol until it gets one, because a directive or the end of an included file changes
 * the state of the text and yields nothing. Words are raised to upper case and classified against
 * the keywords, the built-in names and the scopes of the run, in that order. A "#" without a
 * directive has already cost one token of lookahead, which is kept in the tokenizer and served
 * again through given_back_.
 */
#include "reader/lexer.h"

#include <cstdio>
#include <utility>

#include "baselib/runtime/errors.h"
#include "reader/idtable.h"
#include "reader/pde_grammar.h"
#include "solve/pdedat.h"

namespace {

const char* message_for(token_status status) {
    switch (status) {
    case token_status::open_string: return "Un-terminated String";
    case token_status::open_comment: return "Un-terminated Comment";
    case token_status::integer_overflow: return "Integer Overflow (>9 digits)";
    default: return "Illegal Character";
    }
}

// Names that are called, indexed or used as points need terminals of their own for the grammar to
// tell them apart. The others share ident, and an action can distinguish them by the kind in
// item.id.
terminal symbol_for(id_kind kind) {
    switch (kind) {
    case id_kind::user_function:
    case id_kind::function:
    case id_kind::differential_op:
    case id_kind::differential_func: return terminal::func_ident;
    case id_kind::array: return terminal::array_ident;
    case id_kind::point: return terminal::point_ident;
    default: return terminal::ident;
    }
}

struct character_pair {
    char first, second;
    terminal symbol;
};
// Rows with the same first character are tried in turn, which works because `take` puts back a
// character that does not fit. For "<=", the row of "<>" reads "=" and returns it, and the next
// row then takes it as leq.
constexpr character_pair character_pairs[] = {{'*', '*', terminal::power},
                                              {'/', '=', terminal::neq},
                                              {'<', '>', terminal::neq},
                                              {'<', '=', terminal::leq},
                                              {'>', '=', terminal::geq}};

/// In the order of their symbols, from `terminal::bang` on; no character stands for `back`.
constexpr std::string_view single_characters = "!#$%&()*+,-./:;<=>?@[ ]^|~";

}  // namespace

bool ftoken::take(char wanted) {
    if (get_char() == wanted) return true;
    unget_char();
    return false;
}

descriptor_lexer::descriptor_lexer(textfilegroup& text, pdedat& run)
    : text_(text), run_(run), tokens_(text) {
    const grammar& rules = pde_grammar();
    // The range includes last_terminal. A hidden keyword is stored under its grammar name, which
    // begins with "@", so the plain word does not find it until enable_name adds a second entry.
    for (int s = static_cast<int>(terminal::first_keyword); s <= rules.last_terminal(); ++s) {
        keywords_.emplace(rules.symbol_name(s), static_cast<terminal>(s));
    }
}

void descriptor_lexer::enable_name(std::string_view keyword) {
    const std::string word{keyword};
    // Enabling a word twice changes nothing, since emplace keeps an existing entry. A word without
    // an "@" entry in the grammar makes `at` throw.
    keywords_.emplace(word, keywords_.at("@" + word));
}

void descriptor_lexer::readsymbol(parse_item& item) {
    // The caller's slot may still hold an earlier symbol, and scan sets just the fields that its
    // token needs.
    item = {};
    std::optional<terminal> symbol;
    while (!symbol) symbol = ended_ ? scan_after_end() : scan(item);
    item.symbol = *symbol;
    item.begin = token_begin_;
    // When a token was given back, the text already stands behind that token, so the end of the
    // "#" comes from sharp_end_.
    item.loc = item.end = given_back_ ? sharp_end_ : position();
}

/// The next token that is not a comment.
token_kind descriptor_lexer::next_token() {
    // The token is still in tokens_ and token_begin_ still marks its start, so nothing is read.
    // The exchange makes sure it is served once.
    if (std::exchange(given_back_, false)) return tokens_.kind();
    do {
        token_begin_ = position();
        tokens_.token();
        // Checked before the kind, so that an unterminated comment is reported and not skipped.
        if (tokens_.status() != token_status::ok) {
            parse_error(position(), message_for(tokens_.status()));
        }
    } while (tokens_.kind() == token_kind::comment);
    return tokens_.kind();
}

/// Nothing when the token was a directive or the end of an included file.
std::optional<terminal> descriptor_lexer::scan(parse_item& item) {
    switch (next_token()) {
    case token_kind::integer: item.integer = tokens_.integer(); return terminal::integer;
    case token_kind::real: item.real = tokens_.real(); return terminal::real;
    case token_kind::string: item.text = tokens_.text(); return terminal::string;
    case token_kind::word: item.text = bstring::upcase(tokens_.text()); return classify_word(item);
    case token_kind::character:
        if (tokens_.character() == '#') return directive();
        return punctuation(tokens_.character());
    default:
        // The end of an included file continues the file that included it; with no file left to
        // return to, the script is at its end.
        if (text_.pop_file()) return std::nullopt;
        return terminal::eof;
    }
}

/// Notes after END are free text, in which not even a lexical fault counts.
terminal descriptor_lexer::scan_after_end() {
    while (tokens_.token() == token_kind::comment) continue;
    const bool again =
        tokens_.kind() == token_kind::word && bstring::upcase(tokens_.text()) == "END";
    return again ? keywords_.at("END") : terminal::eof;
}

idrec* descriptor_lexer::find_name(std::string_view name) const {
    // Built-in names come first, so a record of the script with the same name is not found here.
    if (idrec* builtin = psymtab::lookup(psymtab::builtin_names(), name)) return builtin;
    return static_cast<idrec*>(run_.scopes->lookupid(name));
}

terminal descriptor_lexer::classify_word(parse_item& item) const {
    // A keyword and an unknown word both leave with a null id. The unknown word becomes ident,
    // which lets an action give it a meaning.
    item.id = nullptr;
    if (const auto keyword = keywords_.find(item.text); keyword != keywords_.end()) {
        return keyword->second;
    }
    item.id = find_name(item.text);
    return item.id ? symbol_for(item.id->kind) : terminal::ident;
}

void descriptor_lexer::review(parse_item& item) const {
    // An action may define a name after its word was read: what was ident becomes array_ident once
    // an array has that name. Strings are left out because their text is a value, and numbers and
    // punctuation have no text.
    if (!item.is_string() && !item.text.empty()) item.symbol = classify_word(item);
}

terminal descriptor_lexer::punctuation(char c) {
    for (const auto& [first, second, symbol] : character_pairs) {
        if (c == first && tokens_.take(second)) return symbol;
    }
    const auto place = single_characters.find(c);
    if (place == single_characters.npos) return terminal::character;
    // The position in the string is the distance from bang: "(" stands at 5 and gives left_paren.
    // The blank at 21 only fills the place of `back`, so that "]" at 22 meets right_bracket.
    return static_cast<terminal>(static_cast<int>(terminal::bang) + place);
}

/// Reads what follows a "#". Without a directive there, the "#" is a symbol itself.
std::optional<terminal> descriptor_lexer::directive() {
    // Must be saved before next_token moves the position past the following token.
    sharp_end_ = position();
    const bool is_word = next_token() == token_kind::word;
    const std::string word = is_word ? bstring::upcase(tokens_.text()) : "";
    if (word == "INCLUDE" || word == "DECODE") {
        include(word == "DECODE");
    } else if (word == "CODED") {
        begin_coded();
    } else if (word == "UNCODED") {
        text_.current()->end_coded();
        run_.coded_script = false;
    } else {
        // The follower is served by the next scan. "#FOO" thus gives character and then the word
        // FOO, while "# 3" gives sharp and then the integer.
        given_back_ = true;
        return is_word ? terminal::character : terminal::sharp;
    }
    return std::nullopt;
}

void descriptor_lexer::include(bool coded) {
    if (next_token() != token_kind::string) parse_error(position(), "File Name Expected");
    const std::string name = tokens_.text();
    // Fetched before nest_file makes the included file current. A DECODE file gets no echo.
    std::FILE* echo = coded ? nullptr : text_.current()->echo();
    // The problem folder is tried first, then the name as written.
    if (!text_.nest_file(run_.problem_folder + name) && !text_.nest_file(name)) {
        parse_error(position(), strformat("Missing Include File %s", name.c_str()));
    }
    text_.current()->set_echo(echo);
    // Acts on the current file, so it has to follow nest_file.
    if (coded) begin_coded();
}

void descriptor_lexer::begin_coded() {
    text_.current()->begin_coded();
    run_.coded_script = true;
}

bool descriptor_lexer::seek(const textloc& place) {
    if (place.file != text_.current()) return false;
    text_.current()->seek(place.line, place.column);
    return true;
}

std::string descriptor_lexer::extract_left(const textloc& from, const textloc& to) const {
    if (!from || from.file != to.file) return {};
    std::string text = from.file->extract(from, to);
    // For text of blanks alone the search gives npos, and erase then empties the string.
    return text.erase(0, text.find_first_not_of(" \t"));
}
