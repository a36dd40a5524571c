/*
 * Colours a script line by line as Qt asks for it. Each line is copied to bytes and split by the
 * script tokenizer, which here also records where each token lay; the token's kind, and for words
 * a list of reserved words, picks the colour. The tokenizer's state is handed from one line to the
 * next through Qt's block state, so a comment can span lines.
 */
#include "app/color_syntax.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "baselib/text/bstring.h"
#include "baselib/text/btoken.h"
#include "graphics/palette.h"
#include "reader/parse_pde.h"

namespace {

/// A tokenizer over one line, which knows where its last token lay.
class qedittoken : public btoken {
public:
    explicit qedittoken(const QString& line) : line_{line.toLatin1()} { set_script_syntax(); }

    bool more() const { return position_ < line_.size(); }
    int start() const { return start_; }
    int length() const { return end_ - start_; }

private:
    int get_char() override {
        // The position moves on even past the end, so that unget_char can take back the final 0
        // like any other character.
        return ++position_ <= line_.size() ? static_cast<unsigned char>(line_.at(position_ - 1))
                                           : 0;
    }
    void unget_char() override { --position_; }
    // By now the token's first character has been read, so the token starts one before the
    // position.
    void begin_token() override { start_ = std::max(position_ - 1, 0); }
    void end_token() override { end_ = position_; }

    QByteArray line_;  ///< One byte for each of the line's characters.
    int position_ = 0;
    int start_ = 0;
    int end_ = 0;
};

bool is_reserved(const std::string& word) {
    static const std::vector<std::string> words = parse_pde::reserved_words();
    // The word is put in capitals first, so the case in which it was typed does not matter.
    return std::ranges::find(words, bstring::upcase(word)) != words.end();
}

/// Nothing for plain text.
std::optional<rgb> color_of(const btoken& token) {
    static const rgb keyword = palette::named_color("red3");
    static const rgb string = palette::named_color("mediumBlue");
    constexpr rgb comment{0, 128, 0};
    if (token.kind() == token_kind::comment) return comment;
    if (token.kind() == token_kind::string) return string;
    if (token.kind() == token_kind::word && is_reserved(token.text())) return keyword;
    return std::nullopt;
}

}  // namespace

void ColorSyntax::highlightBlock(const QString& text) {
    qedittoken tokens{text};
    // Qt gives -1 for the line before the first, which becomes the starting state 0.
    tokens.set_state(std::max(previousBlockState(), 0));
    while (tokens.more() && tokens.token() != token_kind::end)
        if (const auto color = color_of(tokens))
            setFormat(tokens.start(), tokens.length(),
                      QColor{color->red, color->green, color->blue});
    // When this differs from the line's former state, Qt colours the next line again, so opening a
    // comment recolours the lines below it.
    setCurrentBlockState(tokens.get_state());
}
