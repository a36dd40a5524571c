// The main window as it looks: the left column and the About box.
#include "desktop.h"

#include <QLabel>
#include <QMenu>
#include <QTest>

#include <string>

#include "graphics/displaypad.h"
#include "graphics/widgets/pad_widget.h"
#include "graphics/widgets/panel_window.h"

namespace {

// Starts the program in a scratch folder. The order of the members matters: the folder comes
// first, so it is there before the launch and goes after it, and the references below point into
// the program.
struct Window : testing::Test {
    // Leaves a finished run with its panes, and the stored plots in case.pg5 that a test opens
    // later.
    void finish_a_run() {
        write_file("case.pde", disc_script("CONTOUR(u)"));
        user.open("case.pde");
        user.give(command::run);
        ASSERT_EQ(user.job().state, run_state::finished);
    }

    // Layouts are worked out when events are handled, so the geometry may be read once this
    // returns.
    void resize(int width, int height) {
        window.resize(width, height);
        QApplication::processEvents();
    }

    scratch_folder folder;
    launch program;
    MainWindow& window = program.window;
    desktop& user = program.user;
    // Looked up and dereferenced as the fixture is built, so the window must have made its hint by
    // then.
    QLabel& hint = *window.findChild<QLabel*>("hint");
};

// A screen of 768 lines leaves the column about 650 pixels, less than all it could hold.
TEST_F(Window, TheStatusPadMakesRoomForTheWholeHint) {
    finish_a_run();
    const DisplayPad& pad = *user.job().pad;
    for (const int height : {738, 640, 1200}) {
        resize(1014, height);
        ASSERT_TRUE(hint.isVisible());
        EXPECT_GE(hint.height(), hint.sizeHint().height()) << height;
        EXPECT_LE(hint.geometry().bottom(), hint.parentWidget()->contentsRect().bottom()) << height;
        // Whole lines that fit: the division drops a part of a line. However low the window, 14
        // must remain.
        EXPECT_GE(pad.height() / pad.fontMetrics().height(), 14) << height;
    }
    // The window is still 1200 high from the last turn of the loop, which is enough for every line
    // the pad can hold.
    EXPECT_GE(pad.height() / pad.fontMetrics().height(), displaypad::max_lines);

    // Back to the lowest usual height, to note where the Mesh pane lies before the editor takes
    // the place of the hint.
    resize(1014, 738);
    const QRect mesh = window.mesh_frame().geometry();
    user.give(command::show_editor);
    QApplication::processEvents();
    EXPECT_FALSE(hint.isVisible());
    EXPECT_EQ(window.mesh_frame().geometry(), mesh) << "the Mesh pane stays where it was";
}

TEST_F(Window, AStoredPlotViewShowsNoEmptyMeshPane) {
    // A pane counts only if all its parents are shown too, which is what isVisible tells.
    const auto mesh_panes_shown = [&] {
        int shown = 0;
        for (const PlotPane* pane : window.mesh_frame().findChildren<PlotPane*>())
            shown += pane->isVisible();
        return shown;
    };
    finish_a_run();
    EXPECT_EQ(mesh_panes_shown(), 1);
    // Opening the stored plots adds a job of its own kind, while the finished run keeps the first
    // tab.
    user.open("case.pg5", job_kind::view);
    ASSERT_EQ(user.job().kind, job_kind::view);
    EXPECT_TRUE(user.job().panel->isVisible());
    EXPECT_EQ(mesh_panes_shown(), 0);
    window.tab_bar().setCurrentIndex(0);
    user.settle();
    EXPECT_EQ(mesh_panes_shown(), 1) << "the run's own Mesh pane comes back with its tab";
}

TEST_F(Window, TheAboutBoxShowsItsFiveTextsWhereTheyBelong) {
    window.aboutbutton();
    QFrame& about = *window.findChild<QFrame*>("About");
    ASSERT_TRUE(about.isVisible());
    // The places are relative to the About box, not to the main window.
    const struct {
        const char* name;
        QRect place;
    } labels[] = {{"codelabel", {100, 20, 300, 45}},
                  {"blurbstring", {40, 100, 420, 20}},
                  {"codedate", {100, 120, 300, 20}},
                  {"copyrite", {100, 139, 300, 20}},
                  {"weblink", {100, 160, 300, 20}}};
    for (const auto& [name, place] : labels) {
        const QLabel* const label = about.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->geometry(), place) << name;
        EXPECT_FALSE(label->text().isEmpty()) << name;
        EXPECT_LE(label->sizeHint().width(), place.width()) << name << " is cut";
    }
    EXPECT_EQ(about.findChild<QLabel*>("codelabel")->text(), "Morvane 5.1.0s");

    // The point (5, 5) is outside all five labels, so the box itself gets the click; the right
    // button closes it as well.
    QTest::mouseClick(&about, Qt::RightButton, {}, {5, 5});
    EXPECT_FALSE(about.isVisible());
    // The box is opened a second time in a smaller window, now from the menu, and must still fit
    // inside.
    resize(900, 700);
    window.action(command::about).trigger();
    EXPECT_TRUE(about.isVisible());
    EXPECT_TRUE(window.rect().contains(about.geometry()));
    EXPECT_GT(about.x(), 190) << "beside the left column";
}

TEST_F(Window, TheEditMenuOffersWhatTheTextAllows) {
    write_file("case.pde", disc_script("CONTOUR(u)"));
    user.open("case.pde");
    EditWindow& editor = *user.job().editor;
    // Sends the signal that a menu emits before it opens, which refreshes the entries without
    // showing them. The result has one sign for each command, in the order of the list: "---+-++"
    // offers paste, find and print.
    const auto offered = [&] {
        Q_EMIT window.edit_menu().aboutToShow();
        std::string entries;
        for (const command entry : {command::undo, command::cut, command::copy, command::paste,
                                    command::erase, command::find, command::print})
            entries += window.action(entry).isEnabled() ? '+' : '-';
        return entries;
    };
    EXPECT_EQ(offered(), "---+-++");
    QTest::keyClicks(&editor, "x");
    // Selects from the typed letter back to the start, which allows cut, copy and erase; the
    // typing itself allows undo.
    editor.moveCursor(QTextCursor::Start, QTextCursor::KeepAnchor);
    EXPECT_EQ(offered(), "+++++++");

    // On the plots the menu is left as it was, and its commands leave the text alone.
    window.action(command::show_plots).trigger();
    // Drops the selection. Had the menu followed the text, cut, copy and erase would now be off.
    editor.moveCursor(QTextCursor::End);
    EXPECT_EQ(offered(), "++++++-") << "the button state takes printing away";
    const QString text = editor.toPlainText();
    // These entries are still enabled, and triggering a disabled action would do nothing, so the
    // unchanged text shows that the commands themselves hold back.
    for (const command entry : {command::undo, command::cut, command::erase})
        window.action(entry).trigger();
    EXPECT_EQ(editor.toPlainText(), text);
}

}  // namespace
