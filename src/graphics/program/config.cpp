/*
 * Reads the preference file through a small grammar and writes it back as plain text. readsymbol
 * turns tokens into terminal numbers and notes numeric values in an array kept parallel to the
 * parser's stack; when a chapter's rule is reduced, reduce stores its values in the config record.
 * An unacceptable token or a syntax error throws corrupt_file, which read_config catches to
 * rewrite the file from whatever the record holds by then.
 */
#include "graphics/program/config.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "baselib/runtime/output_file.h"
#include "baselib/text/bstring.h"
#include "baselib/text/btoken.h"
#include "baselib/text/parser.h"
#include "graphics/dialog.h"

namespace {

constexpr std::string_view terminals =
    "<eof> <identifier> <integer> <string> [ ] FINISH SCALAR STATUSFONT EDITFONT EDITCOLORS COLORS";
// The enumerators number the names in `terminals` in the same order, so both must change together.
// From first_word (FINISH, 6) on, the names are keywords that word_symbol looks up.
enum terminal { end_of_file, identifier, integer, string, open_bracket, close_bracket, first_word };

constexpr std::string_view nonterminals =
    "<config> <chapters> <chapter> <bad.chapter> <colortable> <color> <number>";

enum action { no_action, set_finish, set_scalar, set_statusfont, set_editfont };

// Rules without an action are accepted but store nothing. An unknown chapter passes as
// <bad.chapter>, which swallows the numbers and strings after it. EDITCOLORS and COLORS chapters
// are checked and dropped too, and save_config does not write them back.
constexpr grammar_rule productions[] = {
    {"<config> ::= <chapters> <eof>"},
    {"<chapters> ::= <chapter>"},
    {"<chapters> ::= <chapters> <chapter>"},
    {"<chapter> ::= [ FINISH ]", set_finish},
    {"<chapter> ::= [ SCALAR ]", set_scalar},
    {"<chapter> ::= [ STATUSFONT ] <number> <number> <number> <string>", set_statusfont},
    {"<chapter> ::= [ EDITFONT ] <number> <number> <number> <string>", set_editfont},
    {"<chapter> ::= [ EDITCOLORS ] <color> <color> <color> <color>"},
    {"<chapter> ::= <colortable>"},
    {"<chapter> ::= <bad.chapter>"},
    {"<bad.chapter> ::= [ <identifier> ]"},
    {"<bad.chapter> ::= <bad.chapter> <number>"},
    {"<bad.chapter> ::= <bad.chapter> <string>"},
    {"<colortable> ::= [ COLORS ] <number>"},
    {"<colortable> ::= <colortable> <color>"},
    {"<color> ::= <number> <number> <number>"},
    {"<number> ::= <integer>"},
};

const grammar& config_grammar() {
    static const grammar rules{"config", terminals, nonterminals, productions};
    return rules;
}

struct corrupt_file {};

class parse_config : public parser {
public:
    explicit parse_config(config& record) : parser{config_grammar()}, record_{record} {}

    bool open(const std::string& path) { return tokens_.open(path); }

private:
    int readsymbol(int position) override {
        switch (tokens_.token()) {
        case token_kind::end: return end_of_file;
        case token_kind::word: return word_symbol();
        case token_kind::string: return string;
        case token_kind::integer:
        case token_kind::real:
            // Capping before the cast keeps large numbers within int: 5e12 becomes 1000000000. A
            // fraction is cut off, so 10.7 is stored as 10.
            numbers_[position] = static_cast<int>(std::min(tokens_.real(), 1e9));
            return integer;
        default:
            if (tokens_.character() == '[') return open_bracket;
            if (tokens_.character() == ']') return close_bracket;
            throw corrupt_file{};
        }
    }

    int word_symbol() const {
        // Case is ignored, so "[finish]" matches FINISH. A word that is no keyword becomes
        // <identifier>, which the grammar accepts only between brackets.
        for (int word = first_word; word <= rules().last_terminal(); ++word)
            if (bstring::equal_nocase(tokens_.text(), rules().symbol_name(word))) return word;
        return identifier;
    }

    void reduce(int chosen, int position, int /*length*/) override {
        switch (chosen) {
        case set_finish: record_.finish_notice_shown = true; break;
        case set_scalar: record_.scalar_notice_shown = true; break;
        case set_statusfont: take_font(record_.status_font, position); break;
        case set_editfont: take_font(record_.edit_font, position); break;
        default: break;
        }
    }

    /// The family is the last token of its chapter, so the tokenizer still holds it.
    void take_font(font_spec& font, int chapter) {
        // The places of the numbers in "[ STATUSFONT ] size weight italic family".
        enum place { size_place = 3, weight_place, italic_place };
        // `chapter` is the stack place of the opening bracket: in "[ STATUSFONT ] 12 75 0" the 12
        // lies at +3, the 75 at +4 and the 0 at +5. A size below 1 leaves the whole font as it
        // was.
        const int size = numbers_[chapter + size_place];
        if (size < 1) return;
        font = {.family = tokens_.text().substr(0, font_spec::longest_family),
                .size = size,
                .weight = numbers_[chapter + weight_place],
                .italic = numbers_[chapter + italic_place] != 0};
    }

    void rpterror(int, int, int) override { throw corrupt_file{}; }
    void grow_stack(int capacity) override { numbers_.resize(capacity + 1); }
    void copy_stack(int to, int from) override { numbers_[to] = numbers_[from]; }

    config& record_;
    rftoken tokens_{' '};
    std::vector<int> numbers_;
};

std::string font_chapter(const char* name, const font_spec& font) {
    return strformat("%s\n%d %d %d \"%s\"\n", name, font.size, font.weight, font.italic ? 1 : 0,
                     font.family.c_str());
}

}  // namespace

void config::read_config(std::string_view folder) {
    finish_notice_shown = scalar_notice_shown = false;
    // Set before the file is opened, so that a later save has a path even when no file exists yet.
    path = std::string{folder} + "morvane5.ini";
    parse_config reader{*this};
    if (!reader.open(path)) {
        std::printf("Can't Open %s\n", path.c_str());
        return;
    }
    try {
        reader.parse();
    } catch (const corrupt_file&) {
        warningmsg("Error", strformat("Preference File \"%s\" is Corrupt.\nIt will be discarded.",
                                      path.c_str()));
        // Chapters reduced before the error are already in the record and so survive in the new
        // file; settings not reached keep their earlier values.
        write_config();
    }
}

void config::write_config() const {
    if (!save_config()) pause_box(strformat("Create failed: %s\n", path.c_str()));
}

bool config::save_config() const {
    if (path.empty()) return true;
    std::string text;
    if (finish_notice_shown) text += "[FINISH]\n";
    if (scalar_notice_shown) text += "[SCALAR]\n";
    text += font_chapter("[STATUSFONT]", status_font);
    text += font_chapter("[EDITFONT]", edit_font);
    return replace_file(path, text);
}
