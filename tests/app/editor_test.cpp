// The editor, and the commands that must never lose a user's text.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "baselib/text/textfile.h"
#include "desktop.h"
#include "graphics/widgets/font.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Edits, saves and closes scripts and text files through the window, then compares the bytes on
// disk with what the user should have. The tests prepare a file, open it as a tab, type at the
// cursor and give a command, with user.reply or a when_open handler set beforehand to answer what
// it asks. The tabs, the messages and the modified mark show whether a refused or failed command
// left the text alone. The scratch folder is declared before the program, so it outlasts it. The
// last test checks fonts without a window.
struct Editor : testing::Test {
    // Inserts at the cursor, which stands at the start of a newly opened file. Typing "new "
    // before "old" therefore gives "new old".
    void type(const QString& text) { user.job().editor->insertPlainText(text); }

    scratch_folder folder;
    launch program;
    MainWindow& window = program.window;
    desktop& user = program.user;
};

TEST_F(Editor, ANewScriptStartsFromTheTemplate) {
    desktop::when_open<QFileDialog>([](QFileDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText("model");
        // QFileDialog makes accept protected, so it is called through QDialog. The call is still
        // virtual and runs the file dialog's own checks.
        static_cast<QDialog&>(dialog).accept();
    });
    user.give(command::new_script);
    // The exact size and line count pin the template, so an intended change to it must change
    // these numbers too. The run then shows that it solves without any editing.
    EXPECT_EQ(read_file("model.pde").size(), 847u);
    EXPECT_EQ(user.job().editor->blockCount(), 21);
    user.give(command::run);
    EXPECT_EQ(user.job().state, run_state::finished);
}

TEST_F(Editor, SavesTheBytesThatItWasGiven) {
    // The first file is UTF-8 and must keep its no-break space, which Qt's plain text would turn
    // into a blank. In the second, the byte e9 is not valid UTF-8, so the file is kept at one byte
    // per character and the typed letter becomes e0. The third gets a letter that has no such
    // byte, so the whole file is saved as UTF-8 and e9 becomes c3 a9. The first saved string is
    // split because the a after the escape would be read as another hex digit.
    const struct {
        std::string file;
        QString typed;
        std::string saved;
    } cases[] = {
        {"a\xc2\xa0\xc3\xa0\nb\n", QChar{0x3bb},
         "\xce\xbb"
         "a\xc2\xa0\xc3\xa0\nb\n"},
        {"\xe9\n\nb\n", QChar{0xe0}, "\xe0\xe9\n\nb\n"},
        {"\xe9\n", QChar{0x3bb}, "\xce\xbb\xc3\xa9\n"},
    };
    for (const auto& c : cases) {
        write_file("notes.txt", c.file);
        user.open("notes.txt", job_kind::text);
        type(c.typed);
        user.give(command::save);
        EXPECT_EQ(read_file("notes.txt"), c.saved);
        user.give(command::close);
    }
    EXPECT_THAT(user.messages, testing::IsEmpty());
}

TEST_F(Editor, NamesakesSaveToTheirOwnFolders) {
    for (const char* sub : {"a", "b"}) {
        std::filesystem::create_directory(folder.path() / sub);
        write_file(folder.path() / sub / "case.pde", std::string{sub} + "\n");
        user.open(folder.path() / sub / "case.pde");
    }
    // The tab of folder a is brought forward after b was opened last. A save that went by the bare
    // name or by the latest folder would write to the wrong file.
    QTest::mouseClick(&window.tab_bar(), Qt::LeftButton, {}, window.tab_bar().tabRect(0).center());
    user.settle();
    type("new ");
    user.give(command::save);
    EXPECT_EQ(read_file(folder.path() / "a/case.pde"), "new a\n");
    EXPECT_EQ(read_file(folder.path() / "b/case.pde"), "b\n");
}

// After one open as text the dialog offers text again: the tab must say why Run is not offered,
// and a second open of the file must not give it a second editor.
TEST_F(Editor, AFileIsOpenedOnceAndItsTabSaysWhenItIsOnlyText) {
    write_file("case.pde", disc_script(""));
    write_file("other.pde", disc_script(""));
    std::vector<std::string> offered;
    // The dialog starts in the folder of its last use, which may be gone.
    const auto open = [&](const std::string& file, const char* filter) {
        const QString path = QString::fromStdString(folder.path().string() + "/" + file);
        // path and filter are copied into the handler, since it runs only when the dialog opens.
        // The filter on offer is recorded before it is changed, so offered shows what the dialog
        // remembered from the time before.
        desktop::when_open<QFileDialog>([&offered, path, filter](QFileDialog& dialog) {
            offered.push_back(dialog.selectedNameFilter().toStdString());
            dialog.selectNameFilter(filter);
            dialog.findChild<QLineEdit*>()->setText(path);
            static_cast<QDialog&>(dialog).QDialog::accept();  // Takes even a missing file.
        });
        user.give(command::open);
    };
    const auto tabs = [&] {
        std::vector<std::string> texts;
        for (int slot = 0; slot < window.tab_bar().count(); ++slot)
            texts.push_back(window.tab_bar().tabText(slot).toStdString());
        return texts;
    };

    open("case.pde", "All Files(*.*)");
    open("other.pde", "Scripts(*.pde)");
    EXPECT_THAT(tabs(), ElementsAre("case.pde (text only)", "other"));
    EXPECT_TRUE(window.action(command::run).isEnabled());
    // Asking for the file as a script does not convert the tab that already holds it as text. That
    // tab comes forward, and Run stays disabled.
    open("case.pde", "Scripts(*.pde)");
    EXPECT_THAT(tabs(), ElementsAre("case.pde (text only)", "other"));
    EXPECT_EQ(user.job().kind, job_kind::text);
    EXPECT_EQ(window.tab_bar().currentIndex(), 0);
    EXPECT_FALSE(window.action(command::run).isEnabled());
    // Another spelling of the same path must lead to the same tab, and the text filter must not
    // turn the open script into plain text.
    open("./other.pde", "All Files(*.*)");
    EXPECT_EQ(window.tab_bar().currentIndex(), 1);
    EXPECT_EQ(user.job().kind, job_kind::problem);
    EXPECT_THAT(offered, ElementsAre("Scripts(*.pde)", "All Files(*.*)", "Scripts(*.pde)",
                                     "Scripts(*.pde)"));

    QMessageBox::StandardButtons buttons;
    QString said;
    // This handler waits for the message box, while open adds its own for the file dialog that
    // comes first. The box is rejected so that the command can end.
    desktop::when_open<QMessageBox>([&](QMessageBox& box) {
        said = box.text();
        buttons = box.standardButtons();
        box.reject();
    });
    open("missing.pde", "Scripts(*.pde)");
    EXPECT_EQ(said, "File Does Not Exist.");
    EXPECT_EQ(buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(window.tab_bar().count(), 2);
}

// New Script, a DXF import and Save As write a script: when another tab holds it, that tab would
// disagree with the file on disk, and its next save would undo the new text. The tab comes forward
// instead.
TEST_F(Editor, NeitherANewScriptNorADrawingNorSaveAsWritesOverAScriptThatIsOpen) {
    write_file("case.pde", "case\n");
    write_file("plate.pde", "plate\n");
    std::filesystem::copy_file(source_path("tests/app/plate.dxf"), "plate.dxf");
    user.open("case.pde");
    user.open("plate.pde");
    // The names are typed with and without an extension, and the drawing plate.dxf leads to
    // plate.pde. In each case the script to be written is already held by the tab given last.
    const struct {
        command given;
        const char* typed;
        const char* script;
        int tab;
    } cases[] = {
        {command::new_script, "case", "case.pde", 0},
        {command::import_dxf, "plate.dxf", "plate.pde", 1},
        {command::new_script, "plate.pde", "plate.pde", 1},
        {command::save_as, "plate", "plate.pde", 1},
        {command::save_as, "case.pde", "case.pde", 0},
    };
    // Nothing is asked, neither whether to overwrite nor how to convert: the open tab answers.
    std::vector<std::string> asked;
    QTimer answerer;
    // Rejects any modal dialog other than a file dialog and notes its title. Without it an
    // unexpected question would block the test instead of failing it.
    QObject::connect(&answerer, &QTimer::timeout, [&asked] {
        auto* const box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || qobject_cast<QFileDialog*>(box)) return;
        asked.push_back(box->windowTitle().toStdString());
        box->reject();
    });
    answerer.start(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        user.messages.clear();
        // With two tabs, 1 - c.tab is the other one. Starting there shows that the command itself
        // brings the right tab forward.
        QTest::mouseClick(&window.tab_bar(), Qt::LeftButton, {},
                          window.tab_bar().tabRect(1 - c.tab).center());
        user.settle();
        const std::string typed = c.typed;
        desktop::when_open<QFileDialog>([typed](QFileDialog& dialog) {
            dialog.findChild<QLineEdit*>()->setText(QString::fromStdString(typed));
            static_cast<QDialog&>(dialog).QDialog::accept();
        });
        user.give(c.given);
        EXPECT_EQ(window.tab_bar().count(), 2);
        EXPECT_EQ(window.tab_bar().currentIndex(), c.tab);
        EXPECT_EQ(user.job().name + user.job().extension, c.script);
        EXPECT_THAT(user.messages, ElementsAre(HasSubstr("File Is Open: ")));
    }
    EXPECT_THAT(asked, testing::IsEmpty());
    EXPECT_EQ(read_file("case.pde"), "case\n");
    EXPECT_EQ(read_file("plate.pde"), "plate\n");
    EXPECT_EQ(window.tab_bar().tabText(0).toStdString(), "case");
    EXPECT_EQ(window.tab_bar().tabText(1).toStdString(), "plate");

    // A tab's own file is no other tab's: Save As only asks whether to write over it.
    user.messages.clear();
    desktop::when_open<QFileDialog>([](QFileDialog& dialog) {
        dialog.findChild<QLineEdit*>()->setText("case");
        static_cast<QDialog&>(dialog).QDialog::accept();
    });
    // The last case left this tab in front. The timer is still running, so it notes the warning
    // and rejects it, and nothing is written.
    ASSERT_EQ(user.job().name, "case");
    user.give(command::save_as);
    EXPECT_THAT(asked, ElementsAre("Warning"));
    EXPECT_THAT(user.messages, testing::IsEmpty());
}

TEST_F(Editor, AFailedSaveAbandonsTheRunTheCloseAndTheRename) {
    std::filesystem::create_directory("sub");
    write_file("sub/case.pde", "old\n");
    user.open("sub/case.pde");
    type("new ");
    // Removing the folder makes every save to the old path fail, while the text stays in the
    // editor.
    std::filesystem::remove_all(folder.path() / "sub");
    user.reply = answer::yes;
    // Each command has to save first: Save and Run by themselves, Close and Exit because the
    // answer is yes. After the failure none may go on, so the tab stays in the editor, still
    // modified. give returns true because the window is still open.
    for (const command which : {command::save, command::run, command::close, command::exit}) {
        ASSERT_TRUE(user.give(which));
        EXPECT_THAT(user.messages.back(), HasSubstr("Can't Write File"));
        EXPECT_EQ(user.job().state, run_state::editing);
        EXPECT_TRUE(user.job().editor->is_modified());
    }
    // A failed Save As must also keep the old name, or the next save would go to a file that was
    // never written. The same text can then be saved elsewhere.
    EXPECT_FALSE(user.job().save_as(folder.path() / "sub/other.pde"));
    EXPECT_EQ(user.job().name, "case");
    EXPECT_TRUE(user.job().save_as(folder.path() / "other.pde"));
    EXPECT_EQ(read_file(folder.path() / "other.pde"), "new old\n");
}

TEST_F(Editor, EveryWayOfClosingAsksAndHeedsCancel) {
    // The right click picks the tab that close_tab acts on. Its menu is closed at once and the
    // command is given directly.
    const auto close_by_tab = [&] {
        desktop::when_open<QMenu>([](QMenu& menu) { menu.close(); });
        QTest::mouseClick(&window.tab_bar(), Qt::RightButton, {},
                          window.tab_bar().tabRect(0).center());
        user.give(command::close_tab);
    };
    const std::function<void()> ways[] = {[&] { user.give(command::close); }, close_by_tab};
    // Two kinds of job and two ways of closing make four rounds. In each, cancel keeps the tab
    // through a close and an exit, then yes saves the text and closes it. The file is written anew
    // each time because the round before changed it.
    for (const job_kind kind : {job_kind::problem, job_kind::text}) {
        for (const auto& close : ways) {
            write_file("case.pde", "old\n");
            user.open("case.pde", kind);
            type("new ");
            user.reply = answer::cancel;
            close();
            EXPECT_TRUE(user.give(command::exit));
            ASSERT_EQ(window.tab_bar().count(), 1);
            user.reply = answer::yes;
            close();
            EXPECT_EQ(window.tab_bar().count(), 0);
            EXPECT_EQ(read_file("case.pde"), "new old\n");
        }
    }
    EXPECT_FALSE(user.give(command::exit));
}

TEST_F(Editor, AnErrorInAnIncludedFileIsMendedThere) {
    write_file("part.inc", "DEFINITIONS k = = 1\n");
    write_file("case.pde", "TITLE 'Whole'\n#INCLUDE 'part.inc'\nEND\n");
    user.open("case.pde");
    user.give(command::run);
    // The editor now holds the included file and not the script, so the two ways of saving part
    // below. Save As copies the script as it is on disk, and Save writes the edited text back to
    // part.inc.
    ASSERT_EQ(user.job().editor->toPlainText(), "DEFINITIONS k = = 1");
    user.job().editor->selectAll();
    type("mended");
    ASSERT_TRUE(user.job().save_as("copy.pde"));
    EXPECT_EQ(read_file("copy.pde"), read_file("case.pde"));
    user.give(command::save);
    EXPECT_EQ(read_file("part.inc"), "mended\n");
}

TEST_F(Editor, SelectsTheWordBeforeAScriptPosition) {
    const struct {
        int line, column;
        const char* selected;
    } cases[] = {{1, 1, ""}, {1, 6, "title"}, {5, 1, "+"}, {2, 9, " k_2"}, {99, 4, "end"}};
    textfile text;
    text.assign("case", split_lines("title x\n\xc3\xa9 ( k_2 )\n  u = x+1  \n\nend"));
    EditWindow editor{window.edit_menu()};
    for (const auto& c : cases) {
        editor.sendfile(text, c.line, c.column);
        EXPECT_EQ(editor.textCursor().selectedText().toStdString(), c.selected);
    }
}

TEST_F(Editor, ColoursFollowACommentAcrossLines) {
    write_file("case.pde", "{ open\ntitle titles 'a' 1.5e3 ! c\n} end\n");
    user.open("case.pde");
    EditWindow& editor = *user.job().editor;
    const auto coloured = [&] {
        // Recolouring can wait in the event queue, so it is let through first. The colours are
        // read from the line's layout, where a highlighter puts them without changing the
        // document's text.
        QApplication::processEvents();
        std::vector<std::string> found;
        const QTextBlock line = editor.document()->findBlockByNumber(1);
        for (const auto& range : line.layout()->formats())
            found.push_back((line.text().mid(range.start, range.length) +
                             range.format.foreground().color().name())
                                .toStdString());
        return found;
    };
    EXPECT_THAT(coloured(), ElementsAre("title titles 'a' 1.5e3 ! c#008000"));
    // Deletes the opening brace on the first line. The second line is then no longer inside a
    // comment and must be coloured anew though it was not edited: title is a keyword, while titles
    // and the number stay plain.
    QTest::keyClick(&editor, Qt::Key_Delete);
    EXPECT_THAT(coloured(), ElementsAre("title#cd0000", "'a'#0000cd", "! c#008000"));
}

TEST(Fonts, StoredWeightsMeanNormalAndBold) {
    // Stored specs use 50 and 75 whatever numbers QFont gives to Normal and Bold. The way back
    // must restore the same spec, or fonts would change each time they were saved and loaded.
    for (const auto& [stored, weight] : {std::pair{50, QFont::Normal}, {75, QFont::Bold}}) {
        const font_spec spec{"Times", 14, stored, true};
        EXPECT_EQ(Fonts::to_qt(spec).weight(), weight);
        EXPECT_EQ(Fonts::spec_of(Fonts::to_qt(spec)), spec);
    }
}

}  // namespace
