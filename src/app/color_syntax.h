// Syntax colouring: keywords, strings and comments, split by the tokenizer that reads scripts.
#pragma once

#include <QSyntaxHighlighter>

class ColorSyntax : public QSyntaxHighlighter {
public:
    /// The document owns the highlighter.
    explicit ColorSyntax(QTextDocument* document) : QSyntaxHighlighter{document} {}

protected:
    /// The state of a line is the tokenizer's: the block comments still open at its end.
    void highlightBlock(const QString& text) override;
};
