/*
 * Splits a stream of characters into tokens, guided by character classes and comment brackets that
 * the `set_` methods fill in beforehand. `token` skips white space and lets `scan` choose a
 * scanner by the first character; a scanner that reads one character too far gives it back with
 * `unget_char`. A character of 0 means the end of the input. The depth of an open block comment
 * outlives a call, so the next `token` resumes it, and `get_state` and `set_state` carry it as one
 * integer.
 */
#include "baselib/text/btoken.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "baselib/text/bstring.h"

namespace {

constexpr int most_integer_digits = 9;
/// A comment state packs the depth and then, level by level, which comment is open into fields
/// of four bits.
constexpr int state_field_bits = 4;
constexpr int state_field_mask = (1 << state_field_bits) - 1;
// The count and six levels take 7 * 4 = 28 bits; a seventh level would reach the sign bit.
constexpr int most_packed_levels = 6;  ///< what a non-negative `int` holds beside the count

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

void btoken::set_default_ident() {
    for (int c = 'A'; c <= 'Z'; ++c) {
        classes_[c] |= starts_name | continues_name;
        classes_[c - 'A' + 'a'] |= starts_name | continues_name;
    }
    // Digits and "_" may continue a name but not start one. Classes are flags that add up, so a
    // character can belong to several.
    for (const char c : std::string_view{"0123456789_"}) classes_[c] |= continues_name;
}

void btoken::set_white_space() {
    for (const char c : std::string_view{" \t\n\v\f\r"}) classes_[c] |= white;
}

void btoken::set_defaults() {
    set_default_ident();
    set_white_space();
}

// A plain `char` may be negative, which would index before the table.
void btoken::set_quote(char c) { classes_[static_cast<unsigned char>(c)] |= quote; }

void btoken::set_block_comment(std::string_view both) {
    const std::size_t half = both.size() / 2;
    block_comments_.push_back({std::string{both.substr(0, half)}, std::string{both.substr(half)}});
}

void btoken::set_script_syntax() {
    set_defaults();
    set_quote('\'');
    set_quote('"');
    set_block_comment("{}");
    set_block_comment("/**/");
    set_line_comment("!");
    set_period();
}

int btoken::get_state() const {
    const int depth = std::min(comment_depth_, most_packed_levels);
    int state = depth;
    // Only comments of the same kind nest, so each level stores the same index. Kind 1 at depth 2
    // gives 2 + 16 + 256 = 274. Deeper nesting than six is stored as six.
    for (int level = 1; level <= depth; ++level) state |= open_comment_ << state_field_bits * level;
    return state;
}

void btoken::set_state(int state) {
    open_comment_ = (state >> state_field_bits) & state_field_mask;
    // The index is checked against the brackets set so far, so the syntax has to be set up before
    // a state is restored. Zero, a negative state or an unknown kind means outside a comment.
    const bool known = state > 0 && open_comment_ < std::ssize(block_comments_);
    comment_depth_ = known ? state & state_field_mask : 0;
    // A pending repeat would hand out the old token instead of reading on.
    repeat_ = false;
}

token_kind btoken::token() {
    // The exchange clears the request, so a token is repeated once, with its text, value and
    // status as they were.
    if (std::exchange(repeat_, false)) return kind_;
    status_ = token_status::ok;
    text_.clear();
    if (comment_depth_ > 0) {
        // Looks one character ahead. Without this test an unclosed comment would yield comment
        // tokens without end and the caller would never see `end`.
        const bool at_end = get_char() == 0;
        unget_char();
        if (at_end) return kind_ = token_kind::end;
        begin_token();
        kind_ = skip_block_comment();
    } else {
        int c = get_char();
        while (is(c, white)) c = get_char();
        if (c == 0) return kind_ = token_kind::end;
        begin_token();
        kind_ = scan(c);
    }
    end_token();
    return kind_;
}

/// Whether `c` and the character after it spell `text`; the second is consumed only if they do.
bool btoken::begins(int c, std::string_view text) {
    if (text.empty() || c != text[0]) return false;
    if (text.size() == 1 || get_char() == text[1]) return true;
    unget_char();
    return false;
}

bool btoken::digit_follows() {
    const bool digit = is_digit(get_char());
    unget_char();
    return digit;
}

token_kind btoken::scan(int first) {
    // Strings leave before `text_` takes the first character, so their text excludes the opening
    // quote.
    if (is(first, quote)) return scan_string(first);
    text_ = static_cast<char>(first);
    if (is(first, starts_name)) return scan_word();
    // ".5" starts a number, while a "." without a digit after it is a plain character.
    if (is_digit(first) || (period_ && first == '.' && digit_follows())) return scan_number(first);
    if (begins(first, line_comment_)) return skip_line();
    for (int k = 0; k < std::ssize(block_comments_); ++k)
        if (begins(first, block_comments_[k].open)) {
            // The opener has been consumed by now, so the depth starts at 1 and the skipping
            // begins behind it.
            open_comment_ = k;
            comment_depth_ = 1;
            return skip_block_comment();
        }
    if (first < ' ') status_ = token_status::illegal_character;
    return token_kind::character;
}

token_kind btoken::scan_word() {
    for (int c = get_char(); is(c, continues_name); c = get_char()) text_ += static_cast<char>(c);
    unget_char();
    return token_kind::word;
}

void btoken::take_digits() {
    for (int c = get_char(); is_digit(c); c = get_char()) text_ += static_cast<char>(c);
    unget_char();
}

/// Takes "e", an optional sign and digits, or nothing at all.
bool btoken::take_exponent() {
    std::string lead(1, static_cast<char>(get_char()));
    if (lead == "e" || lead == "E") {
        if (const int sign = get_char(); sign == '+' || sign == '-')
            lead += static_cast<char>(sign);
        else
            unget_char();
        if (digit_follows()) {
            text_ += lead;
            take_digits();
            return true;
        }
    }
    // In "1e+x" the "+" and the "e" go back after the "x" that `digit_follows` returned: three
    // characters in a row, which `unget_char` has to support. The number is then 1, and "e" is
    // read afresh.
    for (std::size_t n = lead.size(); n > 0; --n) unget_char();
    return false;
}

token_kind btoken::scan_number(int first) {
    bool whole = first != '.';
    take_digits();
    if (period_ && whole) {
        // A point alone makes the number real: "12." is not an integer.
        whole = get_char() != '.';
        if (whole) {
            unget_char();
        } else {
            text_ += '.';
            take_digits();
        }
    }
    if (period_ && take_exponent()) whole = false;

    // Only a number beyond the range of doubles fails: its exponent says on which side.
    const bool tiny = text_.find('-') != std::string::npos;
    real_ = bstring::to_real(text_).value_or(tiny ? 0 : std::numeric_limits<double>::max());
    if (!whole) return token_kind::real;
    // Counts characters, leading zeros included. Nine digits reach at most 999,999,999, which fits
    // 32 bits; a longer integer gives 0 with an error status, while `real_` keeps its value.
    const bool fits = text_.size() <= most_integer_digits;
    integer_ = fits ? static_cast<std::int32_t>(real_) : 0;
    if (!fits) status_ = token_status::integer_overflow;
    return token_kind::integer;
}

token_kind btoken::scan_string(int closing) {
    for (int c = get_char(); c != closing; c = get_char()) {
        // Every control character ends the string, a tab and the end of input included, and goes
        // back to be read next. The closing quote is consumed but not stored; there is no escape,
        // so a doubled quote ends one string and starts another.
        if (c < ' ') {
            unget_char();
            status_ = token_status::open_string;
            break;
        }
        text_ += static_cast<char>(c);
    }
    return token_kind::string;
}

token_kind btoken::skip_line() {
    int c = get_char();
    while (c != 0 && c != '\n') c = get_char();
    // The newline stays in the input for the next token.
    unget_char();
    return token_kind::comment;
}

token_kind btoken::skip_block_comment() {
    const brackets& comment = block_comments_[open_comment_];
    while (comment_depth_ > 0) {
        const int c = get_char();
        if (c == 0) {
            unget_char();
            // The depth stays above 0 here, which is what lets a later `token` continue the
            // comment.
            status_ = token_status::open_comment;
            break;
        }
        // "{a{b}c}" runs through depths 1, 2, 1 and 0. Brackets of another kind are plain text
        // inside.
        if (begins(c, comment.close))
            --comment_depth_;
        else if (begins(c, comment.open))
            ++comment_depth_;
    }
    return token_kind::comment;
}

rftoken::rftoken(char language) {
    if (language == 'F') {
        set_script_syntax();
        return;
    }
    set_defaults();
    set_quote('\'');
    set_quote('"');
    set_period();
    // Any letter other than "F", "P" and "C" gets names, quotes and numbers but no comments.
    if (language == 'P') {
        set_block_comment("{}");
        set_block_comment("(**)");
    } else if (language == 'C') {
        set_block_comment("/**/");
        set_line_comment("//");
    }
}

bool rftoken::open(const std::string& path) {
    // Clears an open comment or a pending repeat left from the previous file.
    set_state(0);
    return file_.open(path);
}
