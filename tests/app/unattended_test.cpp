// The command line, and runs that nobody watches.
#include <QImage>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop.h"
#include "graphics/palette.h"
#include "graphics/program/config.h"

namespace {

using testing::HasSubstr;

// What a run leaves for its caller: the status that the control loop returned and all that was
// written to stderr meanwhile.
struct outcome {
    int status;
    std::string errors;
};

// Runs the whole program once with these arguments. The working folder is put back afterwards
// because the tests go on to read logs and results by relative path, and a script in another
// folder may have moved it.
outcome run_program(const std::vector<std::string>& arguments) {
    const std::filesystem::path folder = std::filesystem::current_path();
    launch program{arguments};
    // Googletest allows one capture of stderr at a time, so each run must end its own, as the
    // return statement does. What the launch itself writes comes before the capture and is not in
    // the errors.
    testing::internal::CaptureStderr();
    const int status = program.user.control_loop();
    std::filesystem::current_path(folder);
    EXPECT_THAT(program.user.messages, testing::IsEmpty()) << "nothing may wait for the user";
    return {status, testing::internal::GetCapturedStderr()};
}

TEST(CommandLine, TellsSwitchesFromFiles) {
    // The last file named wins, and so does the last of -R and -E. A leading slash does not make a
    // switch by itself: /home/u/a, with a further slash, and /a.pde, with a dot, are files, while
    // /home is counted as an invalid switch beside -k. The lone dash and -z are not counted.
    const struct {
        std::vector<std::string> arguments;
        const char* file;
        bool auto_run;
        int invalid;
    } cases[] = {{{"a.pde", "b.pde"}, "b.pde", false, 0},
                 {{"/Run", "/home/u/a"}, "/home/u/a", true, 0},
                 {{"-r", "/a.pde"}, "/a.pde", true, 0},
                 {{"-R", "-E", "-", "-z"}, "", false, 0},
                 {{"-E", "-R", "-k", "/home"}, "", true, 2}};
    for (const auto& c : cases) {
        const start_params params = get_params(c.arguments);
        EXPECT_EQ(params.file, c.file);
        EXPECT_EQ(params.auto_run, c.auto_run);
        EXPECT_EQ(params.invalid_switches, c.invalid);
    }
}

TEST(SilentRun, FindsItsScriptByAnyKindOfPath) {
    const scratch_folder folder;
    std::filesystem::create_directory("sub");
    // A name alone, a path relative to the working folder and an absolute path, each tried with
    // the extension and then without it.
    for (const std::string& stem : {std::string{"bare"}, std::string{"sub/relative"},
                                    (folder.path() / "sub/absolute").string()}) {
        write_file(stem + ".pde", disc_script("CONTOUR(u)"));
        const outcome result = run_program({"-S", stem + ".pde"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "");
        // The log is expected beside its script and under the same stem, not in the folder where
        // the program was started.
        EXPECT_THAT(read_file(stem + ".log"), HasSubstr("--DONE--"));
        EXPECT_EQ(run_program({"-S", "-V", stem}).status, 0);
    }
}

TEST(SilentRun, AlwaysEndsAndTellsOfFailure) {
    // The source is negated, so the equation reads div(grad(u)) + source = 0. A plain 1 is an easy
    // linear problem; 100*exp(u) grows with the solution itself and is used for the run that must
    // not converge.
    const auto triangle = [](const std::string& select, const std::string& source) {
        return "TITLE 'Triangle' SELECT " + select + " VARIABLES u EQUATIONS div(grad(u)) = -" +
               source +
               " BOUNDARIES REGION 1 START(0,0) VALUE(u)=0 LINE TO (1,0) TO (0,1) TO CLOSE END";
    };
    // Its curved cells would fold over: a failed mesh, not an interrupt by nobody.
    // The front cannot close once the node limit stops it: the pause that says so is the last
    // word, not an interrupt by nobody.
    const std::string open_brick =
        "coordinates cartesian3 select ngrid=6 order=1 nodelimit=300 variables u "
        "equations div(grad(u)) = 0 extrusion z = 0, 1 boundaries region 1 "
        "start(0,0) line to (1,0) to (1,1) to (0,1) to close end";
    // Thinner than the surfaces' cells can be split to follow in the sweeps that they are given.
    const std::string folded_sheet =
        "coordinates cartesian3 select ngrid=4 variables u equations div(grad(u)) = 0 "
        "extrusion z = 0.15*sin(3*x+y), 0.15*sin(3*x+y) + 0.002 boundaries region 1 "
        "start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close end";
    // An empty script means that no case.pde is written, and an empty message matches whatever the
    // run reports. A status of 0 does not mean silence: the run that reaches gridlimit=1 says so
    // and still succeeds. With -E even a text that is no script gives 0, since it is only opened
    // and not run.
    const struct {
        std::string script;
        std::vector<std::string> switches;
        int status;
        const char* message;
    } cases[] = {
        {"", {}, 1, "Can't Open File: "},
        {"", {"-V"}, 1, "Can't open file "},
        {"TITLE 'Bad'\nVARIABLES u\nEQUATIONS u = = 1\nEND\n", {}, 1, "case.pde:3: "},
        {disc_script("CONTOUR(u) PNG", "pauseplots"), {}, 0, ""},
        {disc_script("CONTOUR(u) EMF"), {}, 1, "Illegal Export Format: EMF"},
        {triangle("errlim=1e-9 gridlimit=1", "1"), {}, 0, "Exceeded Regrid Limit"},
        {triangle("newton=2", "100*exp(u)"), {}, 1, "did not converge"},
        {folded_sheet, {}, 1, "Mesh generation failed."},
        // A pause that nobody answers ends the run in its own words, not as an interrupt.
        {disc_script("VTK(u)", "order=3"), {}, 1,
         "case: VTK format does not support CUBIC basis\n"},
        {open_brick, {}, 1,
         "case: Mesh Construction Has Failed in Layer 1 Region 1! (this will leave holes in the "
         "mesh) The front is still open near ("},
        {"not even a script", {"-E"}, 0, ""},
        {disc_script(""), {"-P"}, 0, ""},
    };
    // Each case is copied, because the switches are extended below and the table is const.
    for (auto [script, switches, status, message] : cases) {
        // A new folder for each case, so that a case.log found later can only be from this run.
        const scratch_folder folder;
        if (!script.empty()) write_file("case.pde", script);
        switches.insert(switches.begin(), {"-S", "case"});
        const outcome result = run_program(switches);
        EXPECT_EQ(result.status, status) << script;
        EXPECT_THAT(result.errors, HasSubstr(message));
        EXPECT_THAT(result.errors, testing::Not(HasSubstr("User Interrupt")));
        // A case need not leave a log, as when its script cannot be opened, so the file is read
        // only if it is there.
        if (std::filesystem::exists("case.log"))
            EXPECT_THAT(read_file("case.log"), testing::Not(HasSubstr("User Interrupt")));
    }
}

// A notice that a keyword has been renamed says that the old one is still read: a run that
// nobody watches logs it and goes on.
TEST(SilentRun, ReadsRenamedKeywordsOnAFreshProfile) {
    const scratch_folder folder;
    // The preferences are global and outlive a single run. Default ones stand for a profile in
    // which no notice has been shown yet.
    preferences = {};
    std::filesystem::copy_file(source_path("tests/app/plate.dxf"), "plate.dxf");
    EXPECT_EQ(run_program({"-S", "-D", "plate.dxf"}).status, 0);
    // Its layers are 0, Defpoints, plate and spare, and only plate has geometry.
    const std::string script = read_file("plate.pde");
    EXPECT_THAT(script, HasSubstr("line to close"));
    // Layer 0 gets no region of its own, so the numbers start with Defpoints at 1. Layers without
    // geometry keep their numbered entry, which is why plate is region 2.
    EXPECT_THAT(script, testing::ContainsRegex("REGION 1 'Defpoints'\n  REGION 2 'plate'\n.*"
                                               "  REGION 3 'spare'\n    k = 3\nplots"));
    EXPECT_THAT(read_file("results.txt"), testing::ContainsRegex("mid=\\s+1\\b"));

    // The import above may have changed the preferences. Both flags must be down before this run,
    // which is to show the two notices and raise them.
    preferences = {};
    write_file("old.pde",
               "TITLE 'Old words'\nSELECT ngrid=4\nVARIABLES u\nSCALAR VARIABLES g\n"
               "EQUATIONS u: div(grad(u)) = 0\ng: g = 1\nBOUNDARIES REGION 1 START(0,0) "
               "VALUE(u) = x LINE TO (1,0) TO (1,1) TO (0,1) TO FINISH\nEND\n");
    const outcome result = run_program({"-S", "old.pde"});
    EXPECT_EQ(result.status, 0);
    const std::string log = read_file("old.log");
    EXPECT_THAT(log, HasSubstr("NOTICE: In version 5, \"FINISH\""));
    EXPECT_THAT(log, HasSubstr("NOTICE: In version 5, \"SCALAR VARIABLES\""));
    EXPECT_THAT(log, HasSubstr("--DONE--"));
    EXPECT_TRUE(preferences.finish_notice_shown && preferences.scalar_notice_shown);

    // Nor does a profile that cannot be written stop it.
    preferences = {};
    // The folder in this path does not exist, so the profile cannot be created. The run has to log
    // that failure and still get to its end with status 0.
    preferences.path = (std::filesystem::current_path() / "missing" / "morvane5.ini").string();
    const outcome unrecorded = run_program({"-S", "old.pde"});
    EXPECT_EQ(unrecorded.status, 0) << unrecorded.errors;
    EXPECT_THAT(read_file("old.log"), testing::ContainsRegex("Create failed: .*--DONE--"));
    // Later tests must not inherit a path that points into this scratch folder.
    preferences = {};
}

TEST(SilentRun, ABatchGoesOnPastAFailureIntoOneLog) {
    const scratch_folder folder;
    std::filesystem::create_directory("sub");
    write_file("first.pde", disc_script(""));
    write_file("sub/bad.pde", "TITLE 'Bad'\nVARIABLES 3\n");
    write_file("last.pde", disc_script(""));
    // The bad script lies in a subfolder between two good ones, so the last is found only if its
    // name is still taken relative to the list.
    write_file("list.pde", "BATCH 'first' 'sub/bad' 'last' END\n");
    // One failure is enough to give the whole batch status 1, although the scripts after it are
    // still run.
    EXPECT_EQ(run_program({"-S", "list.pde"}).status, 1);
    std::string log = read_file("list.log");
    std::ranges::replace(log, '\n', ' ');
    EXPECT_THAT(log, testing::ContainsRegex("--DONE--.* Line 2 ERROR: .*--DONE--"));
}

TEST(SilentRun, FailsWhenEvenASmallPictureIsLost) {
    const scratch_folder folder;
    write_file("disc.pde", disc_script("CONTOUR(u) PNG(100,1)"));
    // Every write to /dev/full fails for want of space. So small a picture may fit into a file
    // buffer whole, and then the error appears only when the buffer is flushed or closed.
    std::filesystem::create_symlink("/dev/full", "disc01_001.png");
    EXPECT_EQ(run_program({"-S", "disc.pde"}).status, 1);
}

TEST(SilentRun, APictureThatCannotBeDrawnLeavesNoFile) {
    const scratch_folder folder;
    // A size of -5 gives no picture. The failure must be known before a file is left behind, or an
    // empty one would look like a result.
    write_file("disc.pde", disc_script("CONTOUR(u) PNG(-5)"));
    EXPECT_EQ(run_program({"-S", "disc.pde"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists("disc01_001.png"));
}

TEST(SilentRun, GivesTheSameDigitsEveryTime) {
    // The eigenvalue solver starts from random vectors; the answers must not show it.
    const scratch_folder folder;
    write_file("drum.pde",
               "TITLE 'Drum'\nSELECT modes = 4  ngrid = 5\nVARIABLES u\n"
               "EQUATIONS u: div(grad(u)) + lambda*u = 0\n"
               "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
               "CLOSE\nPLOTS TABLE(u) POINTS = 5 FILE = 'mode.tbl'\nEND\n");
    const auto results = [] {
        EXPECT_EQ(run_program({"-S", "drum.pde"}).status, 0);
        // Leave out the headers, which hold the time of day.
        const auto after = [](const std::string& text, const std::string& mark) {
            // When the mark is missing, find gives npos, the largest size_t. Taking the smaller
            // value then yields an empty string, where substr would throw for a start past the
            // end.
            return text.substr(std::min(text.size(), text.find(mark)));
        };
        std::string digits = after(read_file("drum.eig"), "EIGENVALUES");
        // The one table in the script becomes a file for each of the four modes, mode_1.tbl to
        // mode_4.tbl, whose header ends with a closing brace.
        for (int mode = 1; mode <= 4; ++mode)
            digits += after(read_file("mode_" + std::to_string(mode) + ".tbl"), "}");
        return digits;
    };
    const std::string first = results();
    // Guards the comparison that follows: two empty texts would be equal as well, so the fourth
    // mode must be in the first.
    EXPECT_THAT(first, HasSubstr("4:"));
    EXPECT_EQ(results(), first);
}

TEST(SilentRun, ExportsADiscRoundAndInValueOrder) {
    const scratch_folder folder;
    write_file("disc.pde", disc_script("CONTOUR(u) PAINTED PNG"));
    ASSERT_EQ(run_program({"-S", "disc.pde"}).status, 0);
    const QImage image{"disc01_001.png"};
    ASSERT_EQ(image.size(), (QSize{1024, 768}));

    // Gives the step of the spectrum whose colour this pixel has exactly, or -1 for every other
    // colour, such as that of background, lines and letters.
    const auto step_at = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        for (int step = 0; step < palette::spectrum_steps; ++step) {
            const rgb band = palette::color(palette::first_spectrum + step);
            if (c == QColor{band.red, band.green, band.blue}) return step;
        }
        return -1;
    };
    QRect disc;
    // Only the columns below 1024 * 2 / 3 = 682 are searched, so that spectrum colours further to
    // the right do not widen the disc.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() * 2 / 3; ++x)
            if (step_at(x, y) >= 0) disc |= QRect{x, y, 1, 1};
    EXPECT_GT(disc.width(), 400);
    EXPECT_NEAR(disc.width(), disc.height(), 5);

    std::vector<int> steps;
    // Follows one row, 40 pixels below the centre, from left to right. Pixels without a spectrum
    // colour are left out.
    for (int x = disc.left(); x <= disc.right(); ++x)
        if (const int step = step_at(x, disc.center().y() + 40); step >= 0) steps.push_back(step);
    // Either direction will do, so a falling row is turned round. A row that rises and falls again
    // still fails the check.
    if (steps.front() > steps.back()) std::ranges::reverse(steps);
    EXPECT_TRUE(std::ranges::is_sorted(steps));
    // A disc of a single colour would be sorted too; the row has to cross more than 50 steps.
    EXPECT_GT(steps.back() - steps.front(), 50);
}

}  // namespace
