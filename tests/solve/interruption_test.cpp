// Runs that are halted, or whose files cannot be written, and the runs that follow them.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/scope_guard.h"
#include "baselib/runtime/trace.h"
#include "graphics/dialog.h"
#include "mesh/core/compmesh.h"
#include "graphics/program/modes.h"
#include "scripts.h"

namespace {

namespace fs = std::filesystem;

// Each sample problem is first run undisturbed, and the files it writes become the reference. The
// Interruption tests then disturb further runs, by a halt thrown from the pump hook, by files that
// cannot be written or by a limit on file size, and require that a failure is reported and that
// the next run reproduces the reference byte for byte. The Responsiveness tests use the same hook
// only to observe, noting which step or function is active whenever the window is let in.
struct sample_problem {
    const char* name;
    std::string script;
};

void PrintTo(const sample_problem& problem, std::ostream* out) { *out << problem.name; }

// The names become the suffixes of the test names, so they must be unique and hold only letters,
// digits and underscores.
const sample_problem problems[] = {
    {"Adaptive", R"(select ngrid = 3 errlim = 2e-3 contourgrid = 8 variables u
        equations div((1 + u^2)*grad(u)) + 20*exp(-30*(x^2 + y^2)) = 0)" +
                     unit_square("VALUE(u) = 0") + R"(monitors grid(x,y)
        plots contour(u) eps  vector(grad(u))  elevation(u) on 'rim' print
          table(u) points = 4  vtk(u)  tecplot(u)  cdf(u) points = 4  transfer(u)
          summary export report(integral(u)) end)"},
    {"Staged", R"(select ngrid = 2 stages = 3 regrid = off variables u definitions w = staged(1,2,3)
        equations div(grad(u)) + 1 = 0
        boundaries region 1 start(0,0) value(u) = 0 line to (w,0) to (w,1) to (0,1) to close
        plots cdf(u) points = 4  transfer(u)  history(u) at (0.5,0.5) print end)"},
    {"Transient", R"(select ngrid = 2 errlim = 0.02 contourgrid = 8 variables u(1)
        equations dt(u) = div(grad(u)) + 10)" +
                      unit_square("VALUE(u) = 0") + R"(time 0 to 0.1
        plots for t = 0 by 0.05 to 0.1 contour(u)  cdf(u) points = 4  table(u) points = 3 merge
          tecplot(u)  transfer(u) histories history(u) at (0.5,0.5) print end)"},
    {"Modes", R"(select ngrid = 3 modes = 2 errlim = 0.02 contourgrid = 8 variables u
        equations div(grad(u)) + lambda*u = 0)" +
                  unit_square("VALUE(u) = 0") +
                  "plots surface(u) cdf(u) points = 4 transfer(u) end"},
    {"Solid", R"(coordinates cartesian3 select ngrid = 2 errlim = 0.05 contourgrid = 8 variables u
        equations div(grad(u)) + 1 = 0)" +
                  unit_box(3, "0") + R"(plots contour(u) on z = 0.5  grid(x,y,z)
          elevation(u) from (0,0,0) to (1,1,1)  vtk(u)  transfer(u) end)"},
};

using file_set = std::map<std::string, std::string>;

/// The script and the results in the working directory, with the times of day blanked out.
file_set results() {
    static const std::regex date{R"(\d+:\d\d:\d\d +\d+/\d+/\d+)"};
    file_set files;
    for (const fs::path& path : fs::directory_iterator{"."}) {
        const std::string kind = path.extension();
        // Files of these three kinds are not compared. Everything else in the directory counts, so
        // a stray file left by a halted run shows up as a difference.
        if (kind != ".log" && kind != ".dbg" && kind != ".pg5")
            files[path.filename()] = std::regex_replace(read_file(path), date, "");
    }
    return files;
}

void expect_results(const file_set& reference) {
    file_set found = results();
    // The sizes are compared before the loop, because found[name] adds an empty entry for a file
    // that is missing. The size also catches files that the reference does not have.
    EXPECT_EQ(found.size(), reference.size());
    for (const auto& [name, bytes] : reference) EXPECT_TRUE(found[name] == bytes) << name;
}

/// True if the user, or whoever reads the exit status, learns that the run went wrong.
bool reports_failure(script_run& job) {
    // The count starts from zero here, so that a failure counted by an earlier run is not taken
    // for one of this job.
    const scoped_value count{failure_count, 0};
    try {
        // The call to failure() runs the job and must stand first, since failure_count tells
        // something only after the run.
        return !job.failure().empty() || failure_count > 0;
    } catch (const stopcode&) {
        // A halt counts as reported only if the user was shown a message; a silent one does not.
        return !job.ui.messages.empty();
    }
}

class Interruption : public testing::TestWithParam<sample_problem> {
protected:
    void SetUp() override {
        // The pumps of one whole run are counted, which gives the range from which the halts are
        // drawn. The hook is removed afterwards so that later runs do not raise the count.
        job.ui.on_pump = [this] { ++pumps; };
        job.run();
        job.ui.on_pump = nullptr;
        reference = results();
    }

    // Removes the earlier outputs, so that whatever is compared later was written by a later run.
    // The script itself, case.pde, stays.
    void start_afresh() {
        job.restart();
        for (const auto& [name, bytes] : reference)
            if (name != "case.pde") fs::remove(name);
    }

    // Runs over whatever the disturbed run left in the directory, without clearing it first, since
    // that is the situation under test. A failed ASSERT_FALSE leaves only this method, not the
    // calling test.
    void expect_sound_rerun() {
        job.restart();
        ASSERT_FALSE(reports_failure(job));
        expect_results(reference);
    }

    script_run job{GetParam().script};
    int pumps = 0;
    file_set reference;
};

// A longer trial: --gtest_repeat=100 --gtest_shuffle, which changes the seed each time.
TEST_P(Interruption, AHaltLeavesNoTraceInTheNextRun) {
    // Without shuffling the seed is fixed, so an ordinary run halts at the same pumps each time.
    std::mt19937 random(GTEST_FLAG_GET(shuffle) ? testing::UnitTest::GetInstance()->random_seed()
                                                : 1);
    for (int trial = 0; trial < 6; ++trial) {
        // The remainder lies between 0 and pumps - 1, so the countdown lies between 1 and pumps.
        // With 40 pumps, a remainder of 39 halts the run at its last one.
        int countdown = 1 + static_cast<int>(random() % pumps);
        SCOPED_TRACE(testing::Message() << "pump " << countdown << " of " << pumps);
        start_afresh();
        job.ui.on_pump = [&] {
            // Only the pump that brings the countdown to exactly zero throws. Any pump during the
            // unwinding takes it below zero and passes.
            if (--countdown == 0) throw stopcode{};
        };
        EXPECT_THROW(job.run(), stopcode);
        job.ui.on_pump = nullptr;
        expect_sound_rerun();
    }
}

TEST_P(Interruption, EveryFileThatCannotBeWrittenIsReported) {
    file_set outputs = reference;
    outputs.erase("case.pde");
    // The index alone adds the entry. results() leaves logs out, yet a log that cannot be written
    // must be reported too.
    outputs["case.log"];
    for (const auto& [name, bytes] : outputs)
        for (const char* target : {"/dev/full", "/no/such/folder/file"}) {
            SCOPED_TRACE(name + " at " + target);
            job.restart();
            fs::remove(name);
            // The two targets fail at different moments: /dev/full can be opened but refuses the
            // data, while the path in a folder that does not exist cannot even be opened. An
            // existing file must be removed first, or the link could not be created.
            fs::create_symlink(target, name);
            EXPECT_TRUE(reports_failure(job));
            // This removes the link and not its target, so that the next run can create a real
            // file again.
            fs::remove(name);
        }
    expect_sound_rerun();
}

TEST_P(Interruption, ADiskThatFillsIsReported) {
    const auto needed = fs::file_size("case.pg5");
    // The run is cut off early, halfway, or at the very last byte of its largest need: for 100000
    // bytes the limits are 2000, 50000 and 99999.
    for (const auto room : {needed / 50, needed / 2, needed - 1}) {
        SCOPED_TRACE(room);
        start_afresh();
        rlimit usual{};
        getrlimit(RLIMIT_FSIZE, &usual);
        // Only the soft limit is lowered. A process without privileges could not raise the hard
        // limit again.
        const rlimit small{room, usual.rlim_max};
        // By default this signal ends the process. When it is ignored, the write that passes the
        // limit fails with an error that the program can report.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        const bool reported = reports_failure(job);
        // The limit is lifted before anything is checked, because the rerun has to write its files
        // in full.
        setrlimit(RLIMIT_FSIZE, &usual);
        std::signal(SIGXFSZ, handler);
        EXPECT_TRUE(reported);
        expect_sound_rerun();
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Interruption, testing::ValuesIn(problems),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// The window must stay live through each long step of a large run, however fast the machine.
TEST(Responsiveness, EveryStepOfALargePlaneRunLetsTheWindowIn) {
    script_run job{"SELECT ngrid = 120 errlim = 1 VARIABLES u EQUATIONS div(grad(u)) + 1 = 0" +
                   unit_square("VALUE(u) = 0") + "PLOTS SURFACE(u) END"};
    std::set<std::string> pumped_in;
    job.ui.on_pump = [&] {
        const displaypad& pad = job.ui.pad;
        if (pad.lines_used() > 0) pumped_in.insert(pad.label(pad.lines_used()));
    };
    job.run();
    for (const char* step : {"MIDSIDES", "Reordering", "Allocate Matrix", "Checking Symmetry"})
        EXPECT_TRUE(pumped_in.contains(step)) << step;
}

// Also the long loops that no status line names: linking and checking a new mesh, finding its
// curved cells, the size of the residual, and the point finder that a REPORT's value needs.
TEST(Responsiveness, EveryLongLoopOfALargePlaneRunLetsTheWindowIn) {
    script_run job{"SELECT ngrid = 120 errlim = 1 VARIABLES u EQUATIONS div(grad(u)) + 1 = 0" +
                   unit_square("VALUE(u) = 0") + "PLOTS SUMMARY REPORT val(u, 0.3, 0.4) END"};
    std::set<std::string> pumped_in;
    job.ui.on_pump = [&] {
        // Depths count from 1, and the name at the current depth is that of the innermost traced
        // function. At depth 0 there is no name to ask for.
        if (const int depth = MB::trace_depth(); depth > 0) pumped_in.insert(MB::trace_name(depth));
    };
    job.run();
    for (const char* loop : {"nodefront2::check_links", "coremesh2::resolve_nabors2", "any_bent_cell",
                             "measures::res_norm", "finder::build_finder"})
        EXPECT_TRUE(pumped_in.contains(loop)) << loop;
}

}  // namespace

namespace {

// A relaxation sweep over a large mesh outlasts a pause a user notices: the window is let in
// within each sweep, every few thousand nodes, and the mesh is the same.
TEST(Responsiveness, RelaxingALargeMeshLetsTheWindowInWithinEachSweep) {
    const std::string script = "SELECT ngrid = 120 regrid = off VARIABLES u EQUATIONS div(grad(u)) + 1 = 0" +
                               unit_square("VALUE(u) = 0") + "END";
    script_run quiet{script};
    quiet.run_until(run_state::analyze);

    script_run job{script};
    dpoint3vector seen;
    int pumps = 0, most_moved = 0;
    job.ui.on_pump = [&] {
        const int depth = MB::trace_depth();
        if (depth == 0 || std::string_view{MB::trace_name(depth)} != "relaxer::relax2") return;
        const dpoint3vector& now = job.root().mesh->POS;
        // The sizes differ at the first pump, when seen is empty, and whenever the mesh has gained
        // or lost nodes. Such positions cannot be compared node by node and only serve as the next
        // starting point.
        if (seen.size() == now.size()) {
            int moved = 0;
            for (int node = 1; node <= now.size(); ++node) moved += now[node] != seen[node];
            most_moved = std::max(most_moved, moved);
        }
        seen = now;
        ++pumps;
    };
    job.run_until(run_state::analyze);
    EXPECT_GT(pumps, 1);
    // If the window is let in after every items_between_pumps nodes, no more than that many can
    // have moved since the pump before. A sweep without pumps inside would show nearly the whole
    // mesh moved at once.
    EXPECT_LE(most_moved, dialog::items_between_pumps);
    EXPECT_EQ(job.root().mesh->POS, quiet.root().mesh->POS);
}

}  // namespace
