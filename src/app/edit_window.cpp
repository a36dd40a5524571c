/*
 * Shows a script's lines in a plain text editor and hands them back when they have been changed.
 * One flag, set when a text comes in, tells whether its bytes are read as Latin-1 or UTF-8, and
 * the same flag guides the way back. The document's modified mark decides whether anything is
 * copied, so it is cleared after each text that the code itself puts in. Searching, printing and
 * the choice of font work on the text as it stands in the editor.
 */
#include "app/edit_window.h"

#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "app/color_syntax.h"
#include "baselib/text/textfile.h"
#include "graphics/dialog.h"
#include "graphics/widgets/font.h"
#include "graphics/widgets/qt_text.h"

namespace {

QString last_search;

// "ab  " has its last other character at 1 and is cut from 2. For a line of blanks the search
// gives npos, and npos + 1 wraps to 0, so the whole line goes.
void drop_trailing_blanks(std::string& line) { line.erase(line.find_last_not_of(' ') + 1); }

// Taken as unsigned, since isalnum is undefined for the negative values a plain char may have.
bool is_word_character(unsigned char c) { return std::isalnum(c) || c == '_'; }

/// The lines as they were typed: `toPlainText` would turn no-break spaces into blanks.
QStringList lines_of(const QTextDocument& document) {
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << block.text().split(QChar::LineSeparator);
    return lines;
}

}  // namespace

EditWindow::EditWindow(QMenu& edit_menu) : edit_menu_{edit_menu} {
    setFont(Fonts::to_qt(preferences.edit_font));
    setLineWrapMode(NoWrap);
    QPalette paper = palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    // The word of an error stays marked while the message about it has the focus.
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        paper.setColor(QPalette::Inactive, role, paper.color(QPalette::Active, role));
    setPalette(paper);
    new ColorSyntax{document()};
    setPlainText("(Empty)");
    // The placeholder counts as unchanged, so getfile will not copy it into a file.
    mark_saved();
}

QString EditWindow::decode(std::string_view bytes) const {
    return is_latin1_ ? QString::fromLatin1(bytes.data(), std::ssize(bytes)) : to_qt(bytes);
}

void EditWindow::sendfile(textfile& file, int line, int column) {
    bstringvector& lines = file.text_body();
    // One line that is not valid UTF-8 makes the whole file Latin-1, in which every byte stands
    // for a character.
    is_latin1_ = !std::ranges::all_of(lines, is_utf8);
    QStringList shown;
    for (std::string& text : lines) {
        drop_trailing_blanks(text);
        if (text.empty()) text = " ";
        shown << decode(text);
    }
    setPlainText(shown.join('\n'));
    mark_saved();
    if (line >= 1 && !lines.empty()) select_word(file, line, column);
}

// Lines and columns count from 1, as does the index into the lines, while Qt's blocks and the
// characters of a string count from 0. In "a = beta+" column 9 gives end 8; start walks back over
// the word to 4, and the selection runs from 3 to 8, taking in the blank before the word. When no
// word ends there, the single character before the column is marked.
void EditWindow::select_word(const textfile& file, int line, int column) {
    const bstringvector& lines = file.text_body();
    const auto length = [&](int n) { return static_cast<int>(lines[n].size()); };
    // A line number past the end means the last line.
    line = std::min(line, lines.size());
    // An error found at the start of a line belongs to the end of the text before it.
    if (column < 2 && line >= 2) {
        do --line;
        while (length(line) < 2 && line > 1);
        column = length(line);
    }
    const std::string_view text = lines[line];
    const int end = std::clamp(column - 1, 0, length(line));
    int start = end;
    while (start > 1 && is_word_character(text[start - 1])) --start;

    const int line_start = document()->findBlockByNumber(line - 1).position();
    // Columns count bytes but the cursor counts characters: an é in UTF-8 is two bytes and one
    // position. Decoding the text up to the column gives the right count.
    const auto position = [&](int bytes) {
        return line_start + static_cast<int>(decode(text.substr(0, bytes)).size());
    };
    QTextCursor cursor{document()};
    cursor.setPosition(position(std::max(start - 1, 0)));
    cursor.setPosition(position(end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    centerCursor();
}

void EditWindow::getfile(textfile& file) {
    // An unchanged text is left alone, so the file keeps its lines as they are.
    if (!is_modified()) return;
    const QStringList typed = lines_of(*document());
    // A Latin-1 file becomes UTF-8 rather than lose a character that Latin-1 does not have.
    is_latin1_ = is_latin1_ && std::ranges::all_of(typed, [](const QString& text) {
                     return QString::fromLatin1(text.toLatin1()) == text;
                 });
    bstringvector& lines = file.text_body();
    lines.clear();
    for (const QString& text : typed) {
        lines.push((is_latin1_ ? text.toLatin1() : text.toUtf8()).toStdString());
        drop_trailing_blanks(lines.back());
    }
    file.reset();
}

void EditWindow::finder() {
    const QString caption = QString::asprintf("Find from line %d", textCursor().blockNumber() + 1);
    // Cancel gives an empty string, so it also clears the remembered text. The search runs forward
    // from the cursor and does not wrap round.
    last_search =
        QInputDialog::getText(this, caption, "Find What Text:", QLineEdit::Normal, last_search);
    if (!last_search.isEmpty() && !find(last_search)) dialog::message_box("Find", "Not found");
}

void EditWindow::setfont() {
    if (!Fonts::askfont(preferences.edit_font, this)) return;
    setFont(Fonts::to_qt(preferences.edit_font));
    preferences.write_config();
}

void EditWindow::printout(QPrinter& printer) {
    printer.setPageOrientation(QPageLayout::Portrait);
    if (QPrintDialog{&printer, this}.exec() != QDialog::Accepted) return;
    QPainter painter;
    if (!painter.begin(&printer)) return;
    painter.setFont(font());
    // The margins: a twentieth of the page above and below the text, a twelfth to its left.
    constexpr int height_per_margin = 20, width_per_margin = 12;
    const QSize page = painter.window().size();
    const int top = page.height() / height_per_margin;
    int baseline = top;
    for (const QString& line : lines_of(*document())) {
        if (baseline > page.height() - top) {
            printer.newPage();
            baseline = top;
        }
        // Measured by the painter, whose metrics are for the printer's resolution and not the
        // screen's.
        baseline += painter.fontMetrics().lineSpacing();
        painter.drawText(page.width() / width_per_margin, baseline, line);
    }
}

bool EditWindow::event(QEvent* event) {
    // Ctrl+A belongs to Save As, not to the text.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll))
        return false;
    return QPlainTextEdit::event(event);
}

void EditWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Unlike exec, popup returns at once and starts no event loop of its own.
    edit_menu_.popup(event->globalPos());
}
