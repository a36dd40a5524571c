// The script editor. It never touches files: text comes in by `sendfile` and leaves by `getfile`.
#pragma once

#include <QPlainTextEdit>

#include <string_view>

class QPrinter;
class textfile;

class EditWindow : public QPlainTextEdit {
public:
    /// The menu opens on a right click.
    explicit EditWindow(QMenu& edit_menu);

    /// Shows a text, after trimming the blanks at the ends of its lines and making empty lines one
    /// blank. With a line above 0, the word that ends just before that column (from 1) is selected.
    void sendfile(textfile& file, int line, int column);

    /// Copies the text back if the user has changed it. It counts as changed until `mark_saved`.
    void getfile(textfile& file);

    bool is_modified() const { return document()->isModified(); }
    void mark_saved() { document()->setModified(false); }

    void delete_selection() { textCursor().removeSelectedText(); }
    void finder();
    void setfont();
    void printout(QPrinter& printer);

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString decode(std::string_view bytes) const;
    void select_word(const textfile& file, int line, int column);

    QMenu& edit_menu_;
    bool is_latin1_ = false;  ///< The file's bytes were not UTF-8.
};
