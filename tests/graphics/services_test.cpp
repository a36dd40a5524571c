// The status pad, the dialogs, the plot panel and the preference file, without any widgets.
#include <gmock/gmock.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "baselib/runtime/binfile.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "graphics/dialog.h"
#include "graphics/program/config.h"
#include "support/files.h"
#include "support/recording_ui.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(StatusPad, LinesStackUpAndLeaveWithTheirScope) {
    recording_pad pad;
    EXPECT_EQ(pad.report_num2(0, "Nodes", 3, 4), 1);
    {
        const pad_line step{pad, std::string(40, 'x'), 7};
        pad.report(0, "Inner");
        step.update_num(6);  // Too soon after the last change.
        EXPECT_EQ(pad.value(2), " 7");
        step.force_num(5);
        EXPECT_EQ(pad.value(2), " 5");
        EXPECT_EQ(pad.label(2).size(), 29u);
    }
    EXPECT_EQ(pad.lines_used(), 1);
    EXPECT_EQ(pad.value(1), " 3,4");
    for (int i = 0; i < 30; ++i) pad.report(0, "More");
    EXPECT_EQ(pad.lines_used(), displaypad::max_lines);
}

TEST(Dialogs, OnlyTheDirectBoxesAreAskedInABatchAndNothingInSilence) {
    recording_ui ui;
    // With yes as the ready reply, an answer of no below can only come from the mode.
    ui.reply = answer::yes;
    EXPECT_NO_THROW(pause_box("go on?"));
    for (bool* const mode : {&batch_mode, &silent_mode}) {
        // scoped_value puts the flag back at the end of each round, so silent mode is tried with
        // batch mode off.
        const scoped_value on{*mode, true};
        EXPECT_THROW(pause_box("go on?"), stopcode);
        EXPECT_EQ(yesnodlg("", "save?", "Yes", "No", "Cancel"), answer::no);
        EXPECT_EQ(dialog::ask_yes_no("", "sure?"), !silent_mode);
    }
    // One text from the first pause_box and three from each mode make 7.
    EXPECT_EQ(ui.messages.size(), 7u) << "every text is shown or logged";
}

TEST(PlotPanel, ShowsGroupsAndForgetsHiddenLayersBetweenRuns) {
    plotpanel panel;
    panel.createplotpanel(3);
    const plotwindow* const first = panel.setplot(1, false);
    panel.hideview(1, side_layer);
    panel.explode(2);
    panel.displayplotgroup({1, 3});
    EXPECT_EQ(panel.blown_up_pane(), plotpanel::no_pane);
    // A mask has one bit for each layer: pane 1 shows 7 without the side layer's 4, which is 3,
    // pane 2 is outside the group, and pane 3 shows all its layers.
    EXPECT_THAT(
        (std::vector{first->shown_mask, panel.window(2).shown_mask, panel.window(3).shown_mask}),
        ElementsAre(3, 0, 7));

    panel.clearplotpanel();
    panel.displayall();
    EXPECT_TRUE(first->shows(side_layer));
    // Growing the panel must not move its windows, since a pointer such as first is kept across
    // the call.
    panel.createplotpanel(500);
    EXPECT_EQ(panel.setplot(1, false), first);
    EXPECT_EQ(panel.setplot(501, false), nullptr);
}

/// Writes a pane's picture twice over into "plots" and opens the file for reading it back.
bool store_twice(plotpanel& panel, int pane, binfile& file) {
    file.create("plots");
    panel.writeplot(file, pane, pane);
    panel.writeplot(file, pane, pane);
    file.close_write();
    return file.open("plots");
}

TEST(PlotPanel, StoresEachPaneUnderItsOwnListNumbers) {
    const scratch_folder folder;
    plotpanel panel;
    panel.createplotpanel(3);
    for (int layer = head_layer; layer <= side_layer; ++layer)
        panel.setplot(3, false)->lists[layer].text("layer " + std::to_string(layer));
    binfile file;
    ASSERT_TRUE(store_twice(panel, 3, file));
    plotpanel other;
    other.createplotpanel(3);
    other.readplot(file, 3, false);
    for (int layer = head_layer; layer <= side_layer; ++layer)
        EXPECT_THAT(other.window(3).lists[layer].words(),
                    testing::ElementsAreArray(panel.window(3).lists[layer].words()));
    // A pane's lists are numbered 4 * pane + layer: pane 3 has 12 to 14, and pane 2 would need 8
    // to 10, which this file does not hold.
    EXPECT_THROW(other.readplot(file, 2, false), rt_exception) << "lists 12 to 14 are pane 3's";
}

// The stored picture of a large mesh takes a while to read back, and the user may halt meanwhile.
TEST(PlotPanel, ReadsALargePaneBetweenEventsAndKeepsTheOldListThatAHaltCutsShort) {
    const scratch_folder folder;
    recording_ui ui;
    plotpanel panel;
    panel.createplotpanel(1);
    constexpr int lines = 20 * dialog::items_between_pumps;
    for (int k = 0; k < lines; ++k)
        panel.setplot(1, false)->lists[plot_layer].drawline({0, 1.0f * k / lines}, {1, 0.5f});
    binfile file;
    ASSERT_TRUE(store_twice(panel, 1, file));
    plotpanel other;
    other.createplotpanel(1);
    int pumps = 0;
    ui.on_pump = [&] { ++pumps; };
    other.readplot(file, 1, false);
    EXPECT_GE(pumps, 20);
    EXPECT_EQ(other.window(1).lists, panel.window(1).lists);

    other.setplot(1, true)->lists[plot_layer].text("before");
    // A copy by value, so the comparison after the halt shows whether the interrupted read touched
    // a list.
    const std::array<drawlist, 3> before = other.window(1).lists;
    ui.on_pump = [] { throw stopcode{}; };
    EXPECT_THROW(other.readplot(file, 1, false), stopcode);
    EXPECT_EQ(other.window(1).lists, before);
}

// The picture of a large mesh takes a while to store: the window is let in meanwhile, and a halt
// that comes then leaves only once the list is whole in the file.
TEST(PlotPanel, StoresALargePaneBetweenEventsAndWholeThoughAHaltComesMeanwhile) {
    const scratch_folder folder;
    recording_ui ui;
    plotpanel panel;
    panel.createplotpanel(1);
    constexpr int lines = 300'000;
    for (int k = 0; k < lines; ++k)
        panel.setplot(1, false)->lists[plot_layer].drawline({0, 1.0f * k / lines}, {1, 0.5f});
    ASSERT_GT(panel.window(1).lists[plot_layer].words().size(), std::size_t{1} << 20);
    binfile file;
    file.create("plots");
    int pumps = 0;
    // Every pump throws, so a count of 1 shows that the writer stops letting events in after the
    // first halt, finishes the list and only then passes stopcode on.
    ui.on_pump = [&] {
        ++pumps;
        throw stopcode{};
    };
    EXPECT_THROW(panel.writeplot(file, 1, 1), stopcode);
    EXPECT_EQ(pumps, 1) << "a halt is taken once";
    file.close_write();
    // The pump must stop throwing before the reads below, which would be halted as well.
    ui.on_pump = {};
    ASSERT_TRUE(file.open("plots"));
    drawlist head, plot;
    // The lists of pane 1 begin at 4 * 1. The side list is not asked for, since the halt may end
    // the writing before it.
    head.read(file, 4 + head_layer);
    plot.read(file, 4 + plot_layer);
    EXPECT_EQ(plot, panel.window(1).lists[plot_layer]);
}

TEST(PlotPanel, NamesExportsByTheirModeWordsAndReportsFailures) {
    const scratch_folder folder;
    recording_ui ui;
    ui.panel.createplotpanel(1);
    ui.panel.set_export_target("heat", &ui.pad);
    // The name takes the request in two digits, then the mode in two digits if it is not 0,
    // otherwise the sequence in three if that is not 0: {3, 2, 9} gives heat03_02, and {3, 0, 12}
    // gives heat03_012.
    for (const mode_words words : {mode_words{3, 0, 0}, {3, 2, 9}, {3, 0, 12}}) {
        ui.panel.setmodemap(1, words.request, words.mode, words.sequence);
        ui.panel.exportplot(1, "PNG", 800, 0);
    }
    // The words set last still apply, so this writes heat03_012.eps.
    ui.panel.exportplot(1, "EPS", 800, 0);
    EXPECT_THAT(ui.panel.bitmaps, ElementsAre("heat03.png", "heat03_02.png", "heat03_012.png"));
    EXPECT_THAT(read_file("heat03_012.eps"), testing::StartsWith("%!PS-Adobe-3.0 EPSF-3.0\n"));
    EXPECT_EQ(ui.pad.lines_used(), 0);

    // No EMF writer is built in, and a file that is asked for must not be missing in silence.
    for (const char* unknown : {"png", "EMF"})
        EXPECT_THROW(ui.panel.exportplot(1, unknown, 800, 0), stopcode);
    // A file that cannot be written only gives a message, whereas an unknown format, lower-case
    // png included, throws stopcode.
    ui.panel.set_export_target("no/such/folder", nullptr);
    ui.panel.exportplot(1, "EPS", 800, 0);
    EXPECT_THAT(ui.messages, ElementsAre("Illegal Export Format: png", "Illegal Export Format: EMF",
                                         "Auto Export Failed!"));
}

TEST(Preferences, AreReadFreeFormAndRewrittenWhenCorrupt) {
    const font_spec standard, chosen{"Mono Two", 12, 75, true};
    // 12.9 is read as the whole number 12, section names may be in either case, strings take
    // either quote, and an unknown section is passed over. A font line starting with 0 leaves the
    // standard font without being an error. What was read before the damage is kept, as the last
    // row shows with its status font.
    const struct {
        const char* text;
        bool corrupt;
        bool finish;
        font_spec status, edit;
    } cases[] = {
        {"[FINISH]\n[EDITFONT]\n12.9 75 1 \"Mono Two\"\n", false, true, standard, chosen},
        {"[statusfont] 0 50 0 'Tiny'", false, false, standard, standard},
        {"[other] 1 2 'x' [finish]", false, true, standard, standard},
        {"[COLORS] 2 1 2 3 4 5 6 [EDITFONT] 12 75 1 'Mono Two'", false, false, standard, chosen},
        {"", true, false, standard, standard},
        {"[FINISH];", true, true, standard, standard},
        {"[FINISH] 1", true, true, standard, standard},
        {"[STATUSFONT] 12 75 1 'Mono Two' [EDITFONT] 9 'x'", true, false, chosen, standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const scratch_folder folder;
        recording_ui ui;
        write_file("morvane5.ini", c.text);
        // The second reading finds what the first has left.
        for (int reading = 1; reading <= 2; ++reading) {
            // A fresh config each time, so the second round's values come from the file. No second
            // message may appear, so the rewritten file must be valid and hold the same values.
            config read;
            read.read_config("./");
            EXPECT_EQ(read.finish_notice_shown, c.finish);
            EXPECT_EQ(read.status_font, c.status);
            EXPECT_EQ(read.edit_font, c.edit);
            ASSERT_EQ(ui.messages.size(), c.corrupt ? 1u : 0u);
        }
        if (c.corrupt) {
            EXPECT_THAT(ui.messages.front(), HasSubstr("is Corrupt"));
        }
    }
}

}  // namespace
