// The configurable tokenizer behind the script, table, transfer and preference readers and the
// editor's colouring.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "baselib/text/textfile.h"

enum class token_kind { end, word, integer, character, string, real, comment };

enum class token_status {
    ok = 0,
    open_string = 1,
    open_comment = 2,
    integer_overflow = 3,  ///< more than nine digits; `real()` still holds the value
    illegal_character = 5
};

/// Splits characters into tokens. A new tokenizer knows only integers; the `set_` functions teach
/// it names, white space, quotes, comments and reals.
///
/// A number is digits with an optional fraction and an optional signed E exponent (also ".5" and
/// "1."); a leading sign is a token of its own. A string ends at its quote or, unterminated, at a
/// control character. Block comments of one kind nest.
class btoken {
public:
    btoken() = default;
    btoken(const btoken&) = delete;
    btoken& operator=(const btoken&) = delete;
    virtual ~btoken() = default;

    /// A letter starts a name; letters, digits and "_" continue it.
    void set_default_ident();
    void set_white_space();
    void set_defaults();
    void set_quote(char quote);
    /// The opening and the closing bracket, one or two characters each: "{}" or "/**/".
    void set_block_comment(std::string_view brackets);
    void set_line_comment(std::string_view opener) { line_comment_ = opener; }
    /// Makes "." the decimal point.
    void set_period() { period_ = true; }
    /// All of the above as scripts have it: both quotes, "{}", "/**/" and "!".
    void set_script_syntax();

    token_kind token();
    /// Makes the next `token` return the present token again.
    void unget_token() { repeat_ = true; }

    token_kind kind() const { return kind_; }
    /// The characters of a word, number or character; the contents of a string.
    const std::string& text() const { return text_; }
    char character() const { return text_.empty() ? '\0' : text_.front(); }
    std::int32_t integer() const { return integer_; }
    /// The value of a real or an integer.
    double real() const { return real_; }
    /// What was wrong with the present token.
    token_status status() const { return status_; }

    /// The open block comments: their number in the low four bits, then four bits for each.
    int get_state() const;
    /// Also drops a token that was given back; `set_state(0)` makes a fresh start.
    void set_state(int state);

protected:
    /// The next character as an unsigned value, 0 at the end of the text.
    virtual int get_char() = 0;
    /// Takes back the last `get_char`; called at most three times in a row.
    virtual void unget_char() = 0;
    /// Called after a token's first character, or before a continued comment.
    virtual void begin_token() {}
    /// Called when a token is complete and its look-ahead has been given back.
    virtual void end_token() {}

private:
    enum char_class : std::uint8_t { white = 1, starts_name = 2, continues_name = 4, quote = 8 };
    struct brackets {
        std::string open, close;
    };

    bool is(int c, char_class wanted) const { return classes_[c] & wanted; }
    bool begins(int c, std::string_view text);
    bool digit_follows();
    token_kind scan(int first);
    token_kind scan_word();
    token_kind scan_number(int first);
    token_kind scan_string(int quote);
    token_kind skip_line();
    token_kind skip_block_comment();
    void take_digits();
    bool take_exponent();

    std::array<std::uint8_t, 256> classes_{};
    std::vector<brackets> block_comments_;
    std::string line_comment_;
    bool period_ = false;

    int comment_depth_ = 0;
    int open_comment_ = 0;  ///< index into `block_comments_`
    bool repeat_ = false;
    token_kind kind_ = token_kind::end;
    token_status status_ = token_status::ok;
    std::string text_;
    std::int32_t integer_ = 0;
    double real_ = 0;
};

/// A tokenizer over a text file of its own.
class rftoken : public btoken {
public:
    /// Names, both quotes, reals, and the comments of a language: 'F' those of scripts, 'P' those
    /// of Pascal, 'C' those of C++; any other letter gives none.
    explicit rftoken(char language);

    [[nodiscard]] bool open(const std::string& path);
    textfile& file() { return file_; }
    const textfile& file() const { return file_; }

private:
    int get_char() override { return file_.next_dcode(); }
    void unget_char() override { file_.unget_dcode(); }

    textfile file_;
};
