// The descriptor's lexer: turns the script into grammar symbols and obeys the "#" directives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "baselib/text/btoken.h"
#include "reader/parse_item.h"

struct pdedat;

/// The tokenizer of scripts. It reads whichever file of a group is current.
class ftoken : public btoken {
public:
    explicit ftoken(textfilegroup& text) : text_(text) { set_script_syntax(); }

    /// Reads the next character if it is the wanted one.
    bool take(char wanted);

private:
    int get_char() override { return text_.current()->next_dcode(); }
    void unget_char() override { text_.current()->unget_dcode(); }

    textfilegroup& text_;
};

/// Serves one parse. A word is a keyword, else a built-in name, else a name of the script.
class descriptor_lexer {
public:
    descriptor_lexer(textfilegroup& text, pdedat& run);

    /// Replaces `item` by the next symbol.
    void readsymbol(parse_item& item);

    /// Looks the word of a name item up afresh; other items stay as they are.
    void review(parse_item& item) const;

    /// The record that a name has at this point of the script, or null.
    idrec* find_name(std::string_view name) const;

    /// Makes a hidden keyword readable for the rest of the parse.
    void enable_name(std::string_view keyword);

    /// From here on, anything but another END counts as the end of the text.
    void ignore_rest() { ended_ = true; }

    /// Goes back to an earlier place. False when that does not lie in the file being read.
    [[nodiscard]] bool seek(const textloc& place);

    textloc position() const { return text_.current()->position(); }

    /// The script between two places, without leading blanks; empty across files and in coded text.
    std::string extract_left(const textloc& from, const textloc& to) const;

private:
    token_kind next_token();
    std::optional<terminal> scan(parse_item& item);
    terminal scan_after_end();
    terminal classify_word(parse_item& item) const;
    terminal punctuation(char c);
    std::optional<terminal> directive();
    void include(bool coded);
    void begin_coded();

    textfilegroup& text_;
    pdedat& run_;
    ftoken tokens_;
    std::unordered_map<std::string, terminal> keywords_;
    textloc token_begin_;
    bool given_back_ = false;
    textloc sharp_end_;  ///< of the "#" after which a token was given back
    bool ended_ = false;
};
