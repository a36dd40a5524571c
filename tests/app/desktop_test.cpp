// Runs, plots and the viewer, driven through the window as a user would.
#include "desktop.h"

#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/views.h"
#include "baselib/runtime/platform.h"
#include "graphics/drawframe.h"
#include "graphics/grafcore.h"
#include "graphics/widgets/export_dialog.h"
#include "graphics/widgets/rotate_window.h"
#include "plot/debugmesh.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Drives the whole program in-process: each fixture test writes scripts into a scratch folder,
// opens them as tabs, gives commands through user and reads back tabs, messages, files and drawing
// lists. Work that must happen in the middle of a solve goes into user.on_pump, a hook that
// watches the job's state and usually clears itself before it acts. Dialog answers are set in
// user.reply before the command that asks. Pictures are compared as drawing lists, so equality
// means the same drawing commands. The tests at the end, outside the fixture, check pane layout
// and export settings without a main window.
struct Desktop : testing::Test {
    // An ASSERT in a helper leaves only the helper. A test that calls run with a failing script
    // therefore goes on after the failure is recorded, with the messages printed to show why.
    void run(const std::string& script) {
        write_file("case.pde", script);
        user.open("case.pde");
        user.give(command::run);
        ASSERT_EQ(user.job().state, run_state::finished) << testing::PrintToString(user.messages);
    }

    // The plain auto return type gives a value, not a reference into the panel, so a test can keep
    // the result and compare it after the pane is drawn again. Panes are numbered from 1.
    auto picture(int pane) { return current_panel().window(pane).lists; }

    // isVisible is also false for a pane whose parent is hidden, so only panes really on show are
    // counted. The vector counts from 0: pane 2 of a full grid is element 1.
    std::vector<PlotPane*> visible_panes() {
        std::vector<PlotPane*> panes;
        for (PlotPane* pane : user.job().panel->findChildren<PlotPane*>())
            if (pane->isVisible()) panes.push_back(pane);
        return panes;
    }

    // Rotates through the pane's menu, taking its last entry. The handler is registered before the
    // signal is sent, so that it is waiting when the menu appears. An entry added after the last
    // one would make these tests choose the wrong action.
    void choose_rotate(int pane) {
        desktop::when_open<QMenu>([](QMenu& menu) {
            menu.setActiveAction(menu.actions().back());
            QTest::keyClick(&menu, Qt::Key_Return);
            menu.close();
        });
        Q_EMIT user.job().panel->menu_requested(pane, {});
    }

    // Members are built in this order and destroyed in reverse, so the folder exists before the
    // program starts and outlasts it. The two references below point into program and must stay
    // after it.
    scratch_folder folder;
    launch program;
    MainWindow& window = program.window;
    desktop& user = program.user;
};

TEST_F(Desktop, ADayOfMendingHaltingAndRunningAgain) {
    write_file("case.pde", disc_script("CONTOUR(wrong)\nSUMMARY EXPORT FILE='result.txt' "
                                       "REPORT(VAL(u,0.25,0)) AS 'there'"));
    user.open("case.pde");
    user.give(command::run);
    EditWindow& editor = *user.job().editor;
    ASSERT_EQ(user.job().state, run_state::editing);
    ASSERT_EQ(user.messages.size(), 1u);
    // Block numbers count from 0, so 6 is the seventh line of the script, the one that holds the
    // unknown name.
    EXPECT_EQ(editor.textCursor().blockNumber(), 6);
    EXPECT_THAT(editor.textCursor().selectedText().toStdString(), HasSubstr("wrong"));

    // find searches forward from the cursor, so the cursor goes to the start first. It also
    // selects what it finds, and the typed u therefore replaces the whole word.
    editor.moveCursor(QTextCursor::Start);
    ASSERT_TRUE(editor.find("wrong"));
    QTest::keyClicks(&editor, "u");
    user.reply = answer::yes;
    // Waits until the solver holds a solution, so the stop falls inside a real solve and not in
    // the setup. The hook is emptied before the trigger, so that events handled during the stop do
    // not give it again.
    user.on_pump = [&] {
        if (user.job().state != run_state::solve || !user.job().run->state.solution.size()) return;
        user.on_pump = {};
        window.action(command::stop_now).trigger();
    };
    user.give(command::run);
    EXPECT_THAT(read_file("case.pde"), HasSubstr("CONTOUR(u)"));
    EXPECT_EQ(user.messages.back(), "Program Stopped by User!");
    ASSERT_EQ(user.job().state, run_state::editing);
    EXPECT_TRUE(editor.isVisible());

    user.give(command::run);
    ASSERT_EQ(user.job().state, run_state::finished);
    const std::string result = read_file("result.txt");
    // "there=" has six characters, hence the 6. stod stops at the first character that is not part
    // of the number, so the rest of the report does no harm.
    EXPECT_NEAR(std::stod(result.substr(result.find("there=") + 6)), 0.25, 1e-4);
    EXPECT_FALSE(editor.isVisible());
    // One pane for the contour and one for the summary.
    EXPECT_EQ(visible_panes().size(), 2u);

    // The stored file must give back exactly the picture that the run drew. give returns false
    // once the exit has gone through, and true when the window stays.
    const auto live = picture(1);
    user.open("case", job_kind::view);
    EXPECT_EQ(picture(1), live);
    EXPECT_FALSE(user.give(command::exit));
}

TEST_F(Desktop, ARunWaitsWhileAnotherTabIsUsedAndCanBeQuit) {
    run(disc_script("CONTOUR(u)"));
    const auto disc = picture(1);
    write_file("decay.pde", decay_script);
    user.open("decay.pde");
    // Runs act once, at the first pump that finds the job solving. act is captured by value
    // because the parameter is gone by the time the hook is called.
    const auto when_solving = [&](std::function<void()> act) {
        user.on_pump = [&, act] {
            if (user.job().state != run_state::solve) return;
            user.on_pump = {};
            act();
        };
    };

    // Switching tabs in mid-solve makes give return with the run unfinished. The disc job then
    // owns current_run and shows its old picture, and the time run goes on only when its own tab
    // is in front again and settle lets it work.
    when_solving([&] { window.tab_bar().setCurrentIndex(0); });
    user.give(command::run);
    EXPECT_THAT(user.messages, ElementsAre(HasSubstr("will switch")));
    EXPECT_EQ(current_run, user.job().run.get());
    EXPECT_EQ(picture(1), disc);
    window.tab_bar().setCurrentIndex(1);
    user.settle();
    EXPECT_EQ(user.job().state, run_state::finished);
    EXPECT_DOUBLE_EQ(user.job().run->time.current_time, 3);

    user.give(command::show_editor);
    user.reply = answer::yes;
    // Closing the tab of a job that is solving asks first. With yes the job goes, and the finished
    // disc job in the other tab must still show the same picture.
    when_solving([&] { window.action(command::close).trigger(); });
    user.give(command::run);
    EXPECT_EQ(user.messages.back(), "Quit decay?");
    EXPECT_EQ(window.tab_bar().count(), 1);
    EXPECT_EQ(picture(1), disc);
}

// "Mem(K)" counts the whole program, other tabs included: what one job takes it must give back.
TEST_F(Desktop, RunningAgainAndClosingGiveAJobsMemoryBack) {
    // Pending events are handled before the count, so that work still queued is not mistaken for
    // memory that a job keeps.
    const auto kilobytes = [] {
        QApplication::processEvents();
        return platform::allocated_kilobytes();
    };
    // This first job stays open to the end, which is why one tab is left after the closes below.
    run(disc_script("CONTOUR(u) SURFACE(u)", "ngrid=30"));
    write_file("case.pde", disc_script("CONTOUR(u) ELEVATION(u) FROM (0,0) TO (1,0)", "ngrid=20"));
    user.open("case.pde");
    user.give(command::run);
    // Run is offered again from the editor. The least of a few counts leaves out what a paint or
    // a cache holds for a moment.
    const auto least_after_reruns = [&](int reruns) {
        // Starts at the largest long so that the first count replaces it. Only the last three
        // reruns are counted: 3, 4 and 5 of five, or 8, 9 and 10 of ten.
        long least = std::numeric_limits<long>::max();
        for (int rerun = 1; rerun <= reruns; ++rerun) {
            // The log is removed before each rerun, so finding it afterwards proves that a new run
            // took place and that the finished state is not left from the run before.
            std::filesystem::remove("case.log");
            user.give(command::show_editor);
            user.give(command::run);
            EXPECT_EQ(user.job().state, run_state::finished);
            EXPECT_TRUE(std::filesystem::exists("case.log")) << "a run";
            if (rerun > reruns - 3) least = std::min(least, kilobytes());
        }
        return least;
    };
    // The first five reruns bring the count to a steady level. With ten more, a loss of 7 KB per
    // run would add about 70 KB and exceed the limit of 64, though one run alone would hardly show
    // it.
    const long after_a_few = least_after_reruns(5);
    EXPECT_LE(least_after_reruns(10) - after_a_few, 64);

    user.give(command::close);
    // The baseline is taken after one close, so that what the first close changes for good is not
    // charged to the ten rounds that follow.
    const long after_one_close = kilobytes();
    for (int again = 1; again <= 10; ++again) {
        user.open("case.pde");
        user.give(command::run);
        user.give(command::close);
    }
    EXPECT_EQ(window.tab_bar().count(), 1);
    // A job that stayed behind would hold some 3 MB; the allocator's own count drifts by less.
    EXPECT_LE(kilobytes() - after_one_close, 1024);

    // The tabs are drawn anew at every change of job.
    const long before_tabs = kilobytes();
    // Over 300 rounds, 64 KB allows about 0.2 KB each, so even a small object kept at every
    // refresh would be noticed.
    for (int refresh = 0; refresh < 300; ++refresh) {
        window.jobs.refresh_tabs();
        window.tab_bar().repaint();
    }
    EXPECT_LE(kilobytes() - before_tabs, 64);
}

TEST_F(Desktop, TheStopMenuOffersTheGentleStopsOfEachRunAndTheyAreHeeded) {
    // The entries get their labels when the menu is about to show. The signal is sent by hand,
    // which brings them up to date without opening the menu. With no job open, the general labels
    // are expected.
    const auto stop_labels = [&] {
        Q_EMIT window.stop_menu().aboutToShow();
        std::vector<std::string> labels;
        for (const QAction* entry : window.stop_menu().actions())
            labels.push_back(entry->text().toStdString());
        return labels;
    };
    EXPECT_THAT(stop_labels(), ElementsAre("Stop Now!", "Stop Step Cuts", "Stop Iteration",
                                           "Stop Grids", "Pause"));

    // Each run is stopped gently at its first chance, by the entry of the given position.
    const auto stop_early = [&](const std::string& script, command entry) {
        write_file("case.pde", script);
        user.open("case.pde");
        std::vector<std::string> labels;
        user.on_pump = [&] {
            const pdedat* const run = user.job().run.get();
            // The state is tested first, so run is not followed before there is a solve. A time
            // run must also have reached cycle 3, so that the stop falls among its steps and not
            // at its start.
            if (user.job().state != run_state::solve || run->state.solution.size() == 0 ||
                (run->time_dependent && run->time.cycle < 3))
                return;
            user.on_pump = {};
            labels = stop_labels();
            window.action(entry).trigger();
        };
        user.give(command::run);
        EXPECT_EQ(user.job().state, run_state::finished);
        return labels;
    };

    // The source is 1 at the centre and only exp(-40) at the middle of a side. Such a narrow peak
    // on a coarse grid with a tight errlim makes the solver refine.
    const std::string peak =
        "SELECT ngrid=3 errlim=1e-5 VARIABLES u EQUATIONS div(grad(u)) + exp(-40*(x^2+y^2)) = 0\n"
        "BOUNDARIES REGION 1 START(-1,-1) VALUE(u) = 0 LINE TO (1,-1) TO (1,1) TO (-1,1) "
        "TO CLOSE\nPLOTS CONTOUR(u) END\n";
    run(peak);
    // Without a stop the script must need more than one grid, or finding grid 1 after the gentle
    // stop would prove nothing.
    ASSERT_GT(user.job().run->grid_number, 1);
    EXPECT_THAT(stop_early(peak, command::stop_3),
                ElementsAre("Stop Now!", "Stop Solver", "Finish Iteration", "Finish Grid", "Pause"));
    EXPECT_EQ(user.job().run->grid_number, 1);
    EXPECT_THAT(user.messages, testing::IsEmpty());

    // The same command, stop_3, now means Finish Timestep. The script runs to time 3 when left
    // alone, so a final time below 1 shows that the stop was heeded.
    EXPECT_THAT(stop_early(decay_script, command::stop_3),
                ElementsAre("Stop Now!", "Finish Retries", "Finish Iterations", "Finish Timestep",
                            "Pause"));
    EXPECT_LT(user.job().run->time.current_time, 1);

    // In a staged run the entry becomes Finish Stage, and the second of the two stages must not
    // begin.
    EXPECT_THAT(stop_early(disc_script("CONTOUR(u)", "stages=2"), command::stop_3),
                ElementsAre("Stop Now!", "Finish Iteration", "Finish Grid", "Finish Stage", "Pause"));
    EXPECT_EQ(user.job().run->stage, 1);

    // Pause holds the run; Edit returns the job to the editor.
    write_file("case.pde", decay_script);
    user.open("case.pde");
    user.reply = answer::no;
    user.on_pump = [&] {
        if (user.job().state != run_state::solve) return;
        user.on_pump = {};
        window.action(command::pause).trigger();
    };
    user.give(command::run);
    EXPECT_EQ(user.messages.back(), "Pause case\nContinue?");
    EXPECT_EQ(user.job().state, run_state::editing);
}

TEST_F(Desktop, DomainReviewPausesAtTheRegionsTheBoundariesAndTheMesh) {
    write_file("case.pde", disc_script("CONTOUR(u)"));
    user.open("case.pde");
    // Answering no at the first pause ends the review there, so the boundaries and the mesh are
    // not announced. Answering yes, below, passes all three pauses and completes the run.
    user.reply = answer::no;
    user.give(command::domain_review);
    EXPECT_THAT(user.messages, ElementsAre("Region 1"));
    EXPECT_EQ(user.job().state, run_state::editing);

    user.messages.clear();
    user.reply = answer::yes;
    user.give(command::domain_review);
    EXPECT_THAT(user.messages, ElementsAre("Region 1", "Domain Boundaries", "Final Mesh"));
    EXPECT_EQ(user.job().state, run_state::finished);

    // A plain run after the review pauses nowhere.
    user.messages.clear();
    user.give(command::show_editor);
    std::filesystem::remove("case.log");
    user.give(command::run);
    EXPECT_TRUE(std::filesystem::exists("case.log"));
    EXPECT_THAT(user.messages, testing::IsEmpty());
    EXPECT_EQ(user.job().state, run_state::finished);
}

TEST_F(Desktop, AFinishedBatchAsksAboutOtherTabs) {
    write_file("notes.txt", "old\n");
    user.open("notes.txt", job_kind::text);
    user.job().editor->insertPlainText("new ");
    write_file("disc.pde", disc_script(""));
    write_file("list.pde", "BATCH 'disc' END\n");
    user.open("list.pde");
    // Once the batch is done, the unsaved notes in the other tab are asked about. Cancel must keep
    // the window open, so give returns true, and leave the text modified.
    user.reply = answer::cancel;
    EXPECT_TRUE(user.give(command::run));
    EXPECT_THAT(user.messages, ElementsAre("Batch Done.", HasSubstr("notes has been modified")));
    EXPECT_TRUE(user.job().editor->is_modified());
}

TEST_F(Desktop, ADoubleClickEnlargesAPaneAndRestoresTheGrid) {
    run(disc_script("CONTOUR(u) GRID(x,y) VECTOR(grad(u))"));
    ASSERT_EQ(visible_panes().size(), 3u);
    const int width = visible_panes()[1]->width();
    QTest::mouseDClick(visible_panes()[1], Qt::LeftButton);
    EXPECT_EQ(current_panel().blown_up_pane(), 2);
    // The enlarged pane is now the only visible one, so the second double click finds it as
    // element 0 although it is still pane 2.
    ASSERT_EQ(visible_panes().size(), 1u);
    EXPECT_GT(visible_panes()[0]->width(), width);
    QTest::mouseDClick(visible_panes()[0], Qt::LeftButton);
    EXPECT_EQ(visible_panes().size(), 3u);
}

TEST_F(Desktop, RotateRedrawsTheChosenRequestOnly) {
    run(disc_script("TABLE(u) CONTOUR(u) SURFACE(u)"));
    // The table comes first in the script but takes no pane, so the contour is pane 1 and the
    // surface pane 2. A mix-up of request and pane numbers would therefore redraw the wrong
    // picture.
    const auto contour = picture(1), surface = picture(2);
    auto& panel = *window.findChild<RotateWindow*>();
    int step = 0;
    // Acts as the user in the rotate panel. The first active pump checks the surface's starting
    // angle, moves the slider and presses Rotate; the next one presses Cancel, which closes the
    // panel.
    user.on_pump = [&] {
        if (!panel.is_active()) return;
        if (++step == 1) {
            EXPECT_EQ(panel.findChild<QSlider*>("azyslider")->value(), -112);
            panel.findChild<QSlider*>("azyslider")->setValue(30);
        }
        panel.findChild<QPushButton*>(step == 1 ? "rotatebutton" : "rotatecancel")->click();
        QTimer::singleShot(0, [] {});  // Wakes the loop, as a real click would.
    };
    choose_rotate(2);
    EXPECT_EQ(picture(1), contour);
    EXPECT_NE(picture(2)[plot_layer], surface[plot_layer]);
    EXPECT_FALSE(panel.isVisible());
}

// While a pause shows a fault in a whole mesh, turning the Mesh pane must not put the status
// picture in its place.
TEST_F(Desktop, RotatingTheMeshPaneKeepsAWholeMeshViewOnShow) {
    run("COORDINATES cartesian3 SELECT ngrid=2 VARIABLES u EQUATIONS div(grad(u)) = 1\n"
        "EXTRUSION z = 0, 1 BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0\n"
        "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS CONTOUR(u) ON z = 0.5\nEND\n");
    pdedat& run = *user.job().run;
    int drawn = 0;
    // Draws the status picture with one extra text as a marker, and counts its own calls so that
    // the test can tell who drew last.
    const auto draw_fault = [&] {
        ++drawn;
        drawframe frame = doplot::status_frame(run);
        frame.list->moveto({0.5F, 0.5F});
        frame.list->text("fault");
        grafcore::redraw(frame);
    };
    draw_fault();
    // While this object lives, draw_fault is the view that a turned mesh pane must use. One call
    // by hand and one from the rotation make the expected two.
    const debugmesh::whole_mesh_view shown{draw_fault};

    auto& panel = *window.findChild<RotateWindow*>();
    int step = 0;
    user.on_pump = [&] {
        if (!panel.is_active()) return;
        panel.findChild<QPushButton*>(++step == 1 ? "rotatebutton" : "rotatecancel")->click();
        QTimer::singleShot(0, [] {});
    };
    choose_rotate(mesh_pane);
    EXPECT_EQ(drawn, 2);
    std::vector<std::string> texts;
    for (const drawcmd command : current_panel().window(mesh_pane).lists[plot_layer])
        if (command.op == draw_op::text) texts.push_back(command.text());
    // Exactly one text may be left. A plain status picture would lack the marker, and drawing over
    // the old list without clearing it would give the marker twice.
    EXPECT_THAT(texts, ElementsAre("fault"));
}

TEST_F(Desktop, RotatingAMonitorAtAnyMomentLeavesTheRunUndisturbed) {
    // The fixed step of 0.01 up to 0.03 gives both runs the same steps. total is used by the
    // equation and by the monitor, so a redraw that left a changed integral behind would alter the
    // solution.
    run("SELECT ngrid=3 fixdt=0.01 VARIABLES u(0.01) DEFINITIONS total = INTEGRAL(u)\n"
        "EQUATIONS dt(u) = div((1+u^2)*grad(u)) + 10*sin(9*t) + total\n"
        "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "TIME 0 TO 0.03 MONITORS FOR CYCLE = 1 SURFACE(u + total) END\n");
    // Copies the values out, because the second run replaces the solution they come from.
    const auto solution = [&] {
        const dvector& u = user.job().run->state.solution[1];
        return std::vector<double>(u.begin(), u.end());
    };
    const auto undisturbed = solution();

    auto& panel = *window.findChild<RotateWindow*>();
    int pumps = 0, rotations = 0;
    bool is_rotating = false;
    user.on_pump = [&] {
        // The new state is stored before anything is clicked, so a pump nested inside a click
        // already sees it. A panel that has just appeared gets Rotate, and one seen before gets
        // Cancel. With no panel, every second pump of the solve opens the menu, leaving the solver
        // a pump in between.
        const bool was_rotating = std::exchange(is_rotating, panel.isVisible());
        if (is_rotating) {
            rotations += !was_rotating;
            panel.findChild<QPushButton*>(was_rotating ? "rotatecancel" : "rotatebutton")->click();
            QTimer::singleShot(0, [] {});
        } else if (++pumps % 2 == 0 && user.job().state == run_state::solve) {
            choose_rotate(1);
        }
    };
    user.give(command::show_editor);
    user.give(command::run);
    // Fewer rotations would mean that the run was hardly disturbed. The solutions are then
    // compared exactly, without a tolerance.
    EXPECT_GE(rotations, 3);
    EXPECT_THAT(user.messages, testing::IsEmpty());
    EXPECT_EQ(solution(), undisturbed);
}

TEST_F(Desktop, ThePlayerStepsThroughTheGroupsOfATimeRun) {
    run(decay_script);
    const auto live = picture(1);
    user.open("case.pg5", job_kind::view);
    const plot_view& view = *user.job().view;
    const auto first = picture(1);
    movie_frame_delay = 0;
    // The view opens at group 1 of 3. Back at group 1 and Next at group 3 stay where they are and
    // give one message each; the other moves are silent, and the movie stops at the last group.
    // The live panel shows the final time, so it matches group 3 only.
    const std::pair<command, int> moves[] = {
        {command::back, 1}, {command::next, 2},    {command::last, 3}, {command::next, 3},
        {command::back, 2}, {command::restart, 1}, {command::movie, 3}};
    for (const auto& [move, group] : moves) {
        user.give(move);
        EXPECT_EQ(view.current_group(), group);
        EXPECT_EQ(picture(1) == live, group == 3);
        EXPECT_EQ(picture(1) == first, group == 1);
    }
    EXPECT_THAT(user.messages, ElementsAre("No Earlier Plot Data", "No More Plot Data"));
}

TEST_F(Desktop, ThePlayerCommandsReachTheLastViewFromAnotherTab) {
    run(decay_script);
    user.open("case.pg5", job_kind::view);
    const plot_view& view = *user.job().view;
    ASSERT_EQ(view.current_group(), 1);

    window.tab_bar().setCurrentIndex(0);
    user.settle();
    ASSERT_EQ(user.job().kind, job_kind::problem);
    // Both steps are kept for the view while the problem tab is in front. They are carried out
    // when its tab returns, from group 1 to 3.
    user.give(command::next);
    user.give(command::next);
    EXPECT_EQ(view.current_group(), 1);  // the view waits until its job is stepped again
    window.tab_bar().setCurrentIndex(1);
    user.settle();
    EXPECT_EQ(view.current_group(), 3);

    user.give(command::close);
    ASSERT_EQ(window.tab_bar().count(), 1);
    // With the view closed, the player commands have nothing to act on. They must do nothing,
    // without a message or a change to the finished run.
    user.give(command::next);
    user.give(command::movie);
    EXPECT_EQ(user.job().state, run_state::finished);
    EXPECT_THAT(user.messages, testing::IsEmpty());
}

/// A stored-plot file of one line in one pane, any of whose fields can be wrong.
struct stored_plot {
    bool swapped = false;
    int frames = 1, frame = 1, list_id = 4, color = 2, line_words = 4;
    std::size_t length = std::string::npos;

    // The default fields give a well-formed file, and a test changes one to spoil it. swap is set
    // before the first word is written, so it holds for the header too.
    void write(const std::string& path) const {
        binfile file;
        file.create(path);
        file.swap = swapped;
        plotfile::write_header(file, {.banner = "Morvane", .text = "", .panes = 1});
        plotfile::write_group(file, {.nodes = 3, .frames = frames});
        for (const int word : {frame, 1, 0, 1, 0, 0}) file.put_ushort(word);
        drawlist list;
        list.setcolor(color);
        list.text("swap");
        // The high 16 bits hold the number of words that follow, the low bits the operation. The
        // loop appends just that many, so line_words = 3 gives a list whose count agrees with its
        // contents and which must still be refused.
        list.append(line_words << 16 | static_cast<int>(draw_op::line));
        for (int i = 0; i < line_words; ++i) list.append(0x3f000000);
        // The three layers take consecutive ids, 4, 5 and 6 by default.
        for (int layer = 0; layer < 3; ++layer) list.write(file, list_id + layer);
        plotfile::end_group(file);
        file.close_write();
        // The finished file is cut only after closing. npos keeps all of it, while a length of 21
        // leaves the first 21 bytes.
        write_file(path, read_file(path).substr(0, length));
    }
};

TEST_F(Desktop, TheViewerReadsBothByteOrders) {
    stored_plot{}.write("own.pg5");
    stored_plot{.swapped = true}.write("other.PG4");
    user.open("own", job_kind::view);
    const auto own = picture(1);
    user.open("other.PG4", job_kind::view);
    // Two empty pictures would also be equal, so the first must hold something.
    EXPECT_FALSE(own[plot_layer].empty());
    EXPECT_EQ(picture(1), own);
    EXPECT_THAT(user.messages, testing::IsEmpty());
}

TEST_F(Desktop, ADamagedPlotFileGivesOneMessageAndCanBeClosed) {
    const std::pair<stored_plot, const char*> cases[] = {
        {{.frames = 2}, "GARBLED"},  {{.frame = 2}, "GARBLED"},
        {{.color = 128}, "GARBLED"}, {{.line_words = 3}, "GARBLED"},
        {{.length = 5}, "GARBLED"},  {{.list_id = 8}, "Bad View Header"},
        {{.length = 21}, "No More"}, {{.length = 90}, "Bad View Header"}};
    // ElementsAre with one matcher demands exactly one message for each file. The damaged view
    // must then close like any other and leave no tab for the next case.
    for (const auto& [plot, message] : cases) {
        user.messages.clear();
        plot.write("damaged.pg5");
        user.open("damaged.pg5", job_kind::view);
        EXPECT_THAT(user.messages, ElementsAre(HasSubstr(message)));
        user.give(command::close);
        EXPECT_EQ(window.tab_bar().count(), 0);
    }
}

// The test program lies one level below the documents' folder, as an installed program does.
TEST_F(Desktop, HelpGivesThePathOfTheManual) {
    window.action(command::help).trigger();
    ASSERT_EQ(user.messages.size(), 1u);
    const std::string& text = user.messages[0];
    // The path is the last line of the message. Without a newline rfind gives npos, and adding 1
    // wraps to 0, so the whole text would be taken.
    EXPECT_THAT(read_file(text.substr(text.rfind('\n') + 1)), HasSubstr("Avoid Discontinuities"));
}

TEST(PaneLayout, TakesTheColumnsThatMakePanesLargest) {
    const pane_grid grid = arrange_panes(4, {800, 600}, {10, 26});
    EXPECT_EQ(grid.columns, 2);
    // Less the 10 and 26 of the third argument, the pane is 368 by 276, which is 4 to 3.
    EXPECT_EQ(grid.pane, (QSize{378, 302}));
    // A wide room keeps the panes at 4 to 3, so the grid leaves the right of the room empty.
    const pane_grid wide = arrange_panes(4, {1698, 961}, {6, 25});
    // Here 614 by 481 less 6 and 25 is 608 by 456, again 4 to 3. Two columns take 1228 of the 1698
    // pixels. Below, a room smaller than the borders gives 0 columns, which callers must expect.
    EXPECT_EQ(wide.columns, 2);
    EXPECT_EQ(wide.pane, (QSize{614, 481}));
    EXPECT_EQ(arrange_panes(4, {8, 6}, {10, 26}).columns, 0);
}

TEST(ExportDialog, RoundsTheSizeAndRemembersChoices) {
    // Widths are multiples of 64: 100 becomes 128, 0 becomes 64 and not an empty picture, and
    // 7232, which is 113 times 64, stays. Each dialog is gone at the end of its statement, so the
    // settings are shown to outlive it.
    for (const auto& [slider, width] : {std::pair{100, 128}, {0, 64}, {7232, 7232}}) {
        ExDialog{nullptr}.findChild<QSlider*>()->setValue(slider);
        EXPECT_EQ(ExDialog::settings().width, width);
    }
    ExDialog{nullptr}.findChild<QAbstractButton*>("ExEPS")->click();
    // A new dialog must come up with the EPS choice remembered, and for that format it offers no
    // size slider.
    EXPECT_TRUE(ExDialog{nullptr}.findChild<QSlider*>()->isHidden());
    EXPECT_EQ(ExDialog::settings().extension(), ".eps");
}

}  // namespace
