/*
 * Runs small problems whose fields are known in closed form, lets them write export files, and
 * checks those files as text, as numbers or by reading them into a second problem; failures are
 * checked by their messages. The helpers build on one another: problem() assembles a script around
 * two_materials, exported() runs a script and returns one of its files, and numbers_in() turns
 * text into the numbers compared. Where a file is read back, the reader is created first, then its
 * input is written, and only then is it run. One test changes process-wide limits and has to put
 * them back.
 */
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "support/script_run.h"

using testing::HasSubstr;

namespace {

// x*y is harmonic, so with these rim values u = x*y solves del2(u) = 0 exactly and expected
// numbers can be worked out by hand; k takes no part in the equation. The trailing blank keeps the
// next section's keyword apart.
const std::string two_materials =
    "boundaries region 1 start(0,0) value(u)=x*y line to (2,0) to (2,1) to (0,1) to close "
    "region 2 'right' k=3 start(1,0) line to (2,0) to (2,1) to (1,1) to close ";

/// A problem whose solution is u = x·y, with k = 3 right of x = 1.
std::string problem(const std::string& plots, const std::string& definitions = "",
                    int dimension = 2) {
    // In two dimensions the text must begin with "select ": the Tecplot test cuts exactly that
    // off. `definitions` follows k=1 directly, so it may be empty.
    return std::string{dimension == 3 ? "coordinates cartesian3 " : ""} +
           "select ngrid=3 errlim=1e-6 regrid=off variables u definitions k=1 " + definitions +
           " equations u: del2(u)=0 " + (dimension == 3 ? "extrusion z=0,1 " : "") + two_materials +
           "plots " + plots + " end";
}

std::string exported(const std::string& script, const std::string& file) {
    script_run job{script};
    job.run();
    return read_file(file);
}

// Reads up to the first word that isn't a number and drops the rest; text that starts with a word
// gives an empty list. The zone reader in the Tecplot test depends on that stop.
std::vector<double> numbers_in(const std::string& text) {
    std::istringstream words{text};
    return {std::istream_iterator<double>{words}, {}};
}

/// One line of a printed plot: its numbers, and whether it is marked as off the mesh.
struct print_line {
    bool exterior = false;
    std::vector<double> values;
};

print_line read_print_line(const std::string& line) {
    // Compiled once, on the first call. Another line that opens with a brace gives no numbers and
    // so fails the size checks of the callers.
    static const std::regex exterior{R"(\{ exterior: (.*) \})"};
    std::smatch parts;
    if (std::regex_match(line, parts, exterior)) return {true, numbers_in(parts[1].str())};
    return {false, numbers_in(line)};
}

}  // namespace

TEST(TableExport, ReadsBackAsTheSameField) {
    for (const int dimension : {2, 3}) {
        const std::string table =
            exported(problem("table(u+10*x) points=5", "", dimension), "case_01.tbl");
        script_run reader{problem("", "f=table('field.tbl')", dimension)};
        write_file("field.tbl", table);
        reader.run();
        // u + 10*x is linear along each axis, so linear interpolation between the samples loses
        // nothing: 1.7*0.2 + 17 = 17.34. The term 10*x would expose swapped axes, which would give
        // 2.34.
        EXPECT_NEAR(reader.value("f", {1.7, 0.2, dimension == 3 ? 0.3 : 0}), 17.34, 1e-4);
    }
}

TEST(PrintExport, AnAxisNamedByAnExpressionReadsBackAsATable) {
    // The axis is named "t/2"; written bare, the slash would stop the TABLE reader.
    const std::string history = exported(
        "select ngrid=2 errlim=1e-5 regrid=off variables u(1) initial values u = 1 "
        "equations u: dt(u) = -u "
        "boundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close time 0 to 1 "
        "histories history(val(u,0.5,0.5)) versus t/2 print file = 'decay.txt' end",
        "decay.txt");
    EXPECT_THAT(history, HasSubstr("\n \"t/2\"  "));
    script_run reader{problem("", "f=table('decay.tbl', x)")};
    write_file("decay.tbl", history);
    reader.run();
    // The reader's x stands for t/2, so x = 0.25 asks for t = 0.5.
    EXPECT_NEAR(reader.value("f", {0.25, 0.5, 0}), std::exp(-0.5), 1e-4);
}

TEST(PrintExport, SamplesPlotsAndFollowsTheFormat) {
    // Samples run with x fastest. For table(u,k) on 2 by 2 points of the 2 by 1 plate, each group
    // of four is x, y, u, k: the last, at (2,1), is 2, 1, 2, 3. The zoomed case samples its own
    // window instead, x from 1 to 2 and y from 0.01 to 0.02.
    const std::pair<const char*, std::vector<double>> cases[] = {
        {"table(u,k) print(2,2) format '#x#y#r#i#e'",
         {0, 0, 0, 1, 2, 0, 0, 3, 0, 1, 0, 1, 2, 1, 2, 3}},
        {"table(k) zoom(1,0.01,1,0.01) print(2,2) format '#x#q'", {1, .01, 2, .01, 1, .02, 2, .02}},
        {"contour(x+10*y) print(3,2) format '#1'", {0, 1, 2, 10, 11, 12}},
        {"vector(x,-y) print(2,2)", {0, 0, 0, 0, 2, 0, 2, 0, 0, 1, 0, -1, 2, 1, 2, -1}},
        {"elevation(2*x,y) from (0,0.5) to (2,0.5) print(3) format '#x#r#i'",
         {0, 0, .5, 1, 2, .5, 2, 4, .5}},
    };
    // Contour values are taken a thousandth of a plot cell inside the rim.
    for (const auto& [request, wanted] : cases)
        EXPECT_THAT(
            numbers_in(exported(problem(request + std::string{" noheader file='out'"}), "out")),
            testing::Pointwise(testing::DoubleNear(1e-3), wanted))
            << request;
}

TEST(PrintExport, AnElevationOfAFieldThatTheNodesHoldIsExactAtItsSamples) {
    // u = x^2 + y is held by the quadratic nodes to round-off; a printed path reports u - x^2 - y
    // at the plot mesh's own nodes and, resampled, blended from them: 0 either way.
    const std::string script = R"(
        select ngrid = 3 errlim = 1e-8 regrid = off  variables u  equations del2(u) = 2
        boundaries region 1 start(0,0) value(u) = x^2 + y
          line to (1.3,0) to (1.1,0.9) to (0,1) to close
        plots
          elevation(u - x^2 - y) from (0.1,0.13) to (0.93,0.77) print format '#x #1' noheader
            file = 'nodes'
          elevation(u - x^2 - y) from (0.1,0.13) to (0.93,0.77) print(7) format '#x #1' noheader
            file = 'resampled'
        end)";
    script_run job{script};
    job.run();
    for (const char* file : {"nodes", "resampled"}) {
        std::istringstream in{read_file(file)};
        int count = 0;
        for (std::string line; std::getline(in, line); ++count) {
            const std::vector<double> v = numbers_in(line);
            ASSERT_EQ(v.size(), 2u) << file << ": " << line;
            EXPECT_NEAR(v[1], 0, 1e-13) << file << ": " << line;
        }
        EXPECT_GE(count, 7) << file;
    }
}

TEST(PrintExport, NeverMakesUpValuesOffTheMesh) {
    // An L whose notch, 1 < x, y < 2, holds 16 of the 81 samples; u = x + y, so grad(u) = (1, 1).
    const std::string script = R"(
        select regrid = off  errlim = 1e-6  variables u  equations div(grad(u)) = 0
        boundaries region 1 start(0,0) value(u) = x + y
          line to (2,0) to (2,1) to (1,1) to (1,2) to (0,2) to close
        plots
          contour(u) print(9) format '#x #y #1' dropout noheader file = 'marked'
          vector(grad(u)) print(9) format '#x #y #1 #2' dropout noheader file = 'vectors'
          contour(u) print(9) format '#x #y #1' noheader file = 'plain'
          contour(u) print(9) noheader file = 'grid'
        end)";
    script_run job{script};
    job.run();
    // The samples are 0.25 apart, so four values of x and four of y lie past 1: 4*4 = 16 in the
    // notch. With dropout they're written as marked lines, 81 in all; without it they're left out,
    // 81 - 16 = 65.
    const struct {
        const char* file;
        int lines;
    } cases[] = {{"marked", 81}, {"vectors", 81}, {"plain", 65}};
    for (const auto& [file, lines] : cases) {
        std::istringstream in{read_file(file)};
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            const auto [off, v] = read_print_line(line);
            ASSERT_GE(v.size(), 3u) << file << ": " << line;
            const bool in_notch = v[0] > 1 + 1e-9 && v[1] > 1 + 1e-9;
            EXPECT_EQ(off, in_notch) << file << ": " << line;
            const std::vector<double> wanted =
                v.size() == 4 ? std::vector<double>{1, 1} : std::vector<double>{v[0] + v[1]};
            for (std::size_t k = 2; k < v.size(); ++k)
                EXPECT_NEAR(v[k], off ? 0 : wanted[k - 2], 1e-3) << file << ": " << line;
            ++count;
        }
        EXPECT_EQ(count, lines) << file;
    }
    // The layout of a TABLE file has a place for every sample: off the mesh it holds 0.
    const std::string grid = read_file("grid");
    // Reading starts just after the word DATA; the rows follow with x fastest, so sample (i, j) is
    // entry 9*j + i.
    const std::vector<double> values = numbers_in(grid.substr(grid.find("DATA") + 4));
    ASSERT_EQ(values.size(), 81u);
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) {
            const double x = i / 4.0, y = j / 4.0;
            EXPECT_NEAR(values[9 * j + i], x > 1 && y > 1 ? 0 : x + y, 1e-3) << x << ", " << y;
        }
}

TEST(PrintExport, LeavesTheGapOfAPathAcrossANotchWithoutValues) {
    // A U whose notch, 1 < x < 2, y > 1, parts the path at y = 1.5 into two segments; u = 1 + y on
    // the rim, 0 in the notch's place would be no value of u. 31 samples, 9 of them in the gap.
    const std::string script = R"(
        select regrid = off  variables u  equations div(grad(u)) = 0
        boundaries region 1 start(0,0) value(u) = 1 + y
          line to (3,0) to (3,2) to (2,2) to (2,1) to (1,1) to (1,2) to (0,2) to close
        plots
          elevation(u) from (0,1.5) to (3,1.5) print(31) format '#x #1' noheader file = 'plain'
          elevation(u) from (0,1.5) to (3,1.5) print(31) format '#x #1' dropout noheader
            file = 'marked'
          elevation(u) from (0,1.5) to (3,1.5) print(31) export noheader file = 'grid'
        end)";
    script_run job{script};
    job.run();
    // Open at both ends: x = 1 and x = 2 lie on the walls and have values. Samples 0.1 apart leave
    // 1.1 to 1.9, nine of them, so the plain file has 31 - 9 = 22 lines.
    const auto in_gap = [](double x) { return x > 1 + 1e-9 && x < 2 - 1e-9; };
    for (const char* file : {"plain", "marked"}) {
        std::istringstream in{read_file(file)};
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            const auto [off, v] = read_print_line(line);
            ASSERT_EQ(v.size(), 2u) << file << ": " << line;
            EXPECT_EQ(off, in_gap(v[0])) << file << ": " << line;
            if (off)
                EXPECT_EQ(v[1], 0) << file << ": " << line;
            else
                EXPECT_NEAR(v[1], 2.5, 1e-6) << file << ": " << line;
            ++count;
        }
        EXPECT_EQ(count, file == std::string{"plain"} ? 22 : 31) << file;
    }
    // The values follow the DATA line and the line of the integral along the path.
    const std::string grid = read_file("grid");
    const std::vector<double> values = numbers_in(grid.substr(grid.rfind('}') + 1));
    ASSERT_EQ(values.size(), 31u);
    for (int i = 0; i < 31; ++i)
        EXPECT_NEAR(values[i], in_gap(i / 10.0) ? 0 : 2.5, 1e-6) << i / 10.0;
}

TEST(PrintExport, RepeatsAGroupFromItsSecondCharacterUnlessThatIsACode) {
    // A leading separator is written once; a lone "#" at the end is text.
    const std::pair<const char*, const char*> cases[] = {
        {"#r, #i#e#", R"(, +[0-9] +[0-9] +[0-9]#)"}, {"#r#i#e", R"( +[0-9] +[0-9] +[0-9])"}};
    // In the first format the group is ", #i". Its comma is written once and the repeats start at
    // the blank, so u, k and 2*k at (2,1) are 2, 3 and 6 with only blanks between them. In the
    // second format the second character is the code's own letter, so the whole group repeats. Two
    // points each way make the four lines.
    for (const auto& [format, line] : cases) {
        const std::string text =
            exported(problem(strformat(
                         "table(u, k, 2*k) points = 2 noheader format '%s' file = 'out'", format)),
                     "out");
        EXPECT_THAT(text, testing::MatchesRegex(strformat("(%s\n){4}", line))) << format;
    }
}

TEST(PrintExport, RefusesAValueThatIsNotThere) {
    EXPECT_THAT(script_run{problem("table(u) format '#2'")}.failure(),
                HasSubstr("Illegal Argument Index"));
}

TEST(TecplotExport, WritesAZoneOfLinearCellsForEachMaterial) {
    for (const char* order : {"select order=2 ", "select order=3 "}) {
        // `order` brings its own "select ", so the script's is cut off, which leaves "select
        // order=3 ngrid=3" and so on.
        script_run job{order + problem("tecplot(k)").substr(std::strlen("select "))};
        job.ui.reply = answer::yes;  // continue after the warning about a cubic basis
        job.run();
        const std::string file = read_file("case_01.dat");
        const std::regex zone{R"re(ZONE N=(\d+) E=(\d+) ET=TRIANGLE F=FEPOINT T="(.*)")re"};
        std::vector<std::string> titles;
        for (std::sregex_iterator at{file.begin(), file.end(), zone}, end; at != end; ++at) {
            titles.push_back((*at)[3]);
            const int nodes = std::stoi((*at)[1]), cells = std::stoi((*at)[2]);
            // The suffix runs to the end of the file, but numbers_in stops at the next ZONE. A
            // body is nodes first, three numbers each for x, y and k, then cells with three
            // corners each.
            const std::vector<double> body = numbers_in(at->suffix());
            ASSERT_EQ(std::ssize(body), 3 * (nodes + cells));
            const auto corner = [&](int i) {
                // Corners count nodes from 1 within their own zone, and the cell list starts after
                // 3*nodes numbers. Nodes on x = 1 must hold this zone's k, 1 or 3, so the zones
                // can't share them.
                const int node = static_cast<int>(body[3 * nodes + i]) - 1;
                EXPECT_EQ(body.at(3 * node + 2), titles.size() == 1 ? 1 : 3);
                return point2{body.at(3 * node), body.at(3 * node + 1)};
            };
            // The areas are signed and each half of the plate is 1 by 1, so a cell missing,
            // doubled or turned clockwise would spoil the sum.
            double area = 0;
            for (int i = 0; i < 3 * cells; i += 3)
                area += cross(corner(i + 1) - corner(i), corner(i + 2) - corner(i)) / 2;
            EXPECT_NEAR(area, 1, 1e-5);
        }
        EXPECT_THAT(titles, testing::ElementsAre("MATERIAL 1", "right"));
    }
}

TEST(Exports, ReportAFileThatCannotBeWritten) {
    // /dev/full opens but refuses data with "No space left on device"; the other path fails on
    // opening with "No such file or directory".
    for (const char* kind : {"table", "vtk", "tecplot", "transfer", "cdf"})
        for (const char* path : {"/dev/full", "/no/such/folder/file"}) {
            script_run job{problem(strformat("%s(u) file='%s'", kind, path))};
            job.ui.reply = answer::yes;
            const std::string failure = job.failure();
            // The error may end the run or come as a message that the reply accepts, so both texts
            // are searched.
            EXPECT_THAT(failure + testing::PrintToString(job.ui.messages),
                        testing::ContainsRegex("No space|No such"))
                << kind << path;
        }
}

TEST(CdfExport, GivesUpAFileThatFillsAndTheRunGoesOn) {
    // Files may grow to 64 KiB; a larger write fails instead of ending the process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, so the process may raise it again. 200 by 200 points, even
    // at four bytes each, need 160,000 bytes, past the 65,536 allowed.
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    script_run job{problem("cdf(u) points=(200,200) summary export file='after' report 1")};
    job.ui.reply = answer::yes;
    const std::string failure = job.failure();
    // The limit and the handler belong to the whole process, so they're restored before anything
    // is checked or other tests run.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(failure, "");
    EXPECT_THAT(testing::PrintToString(job.ui.messages),
                testing::ContainsRegex("Can't write CDF output file.*File too large"));
    EXPECT_THAT(read_file("after"), HasSubstr("SUMMARY"));
}

TEST(Transfer, CarriesFieldsAndTheMesh) {
    for (const int dimension : {2, 3}) {
        std::string file;
        // Copies that outlive the writer: `mesh` below refers into its run and ends with the
        // block.
        dpoint3vector positions;
        lmatrix cells, links;
        {
            script_run writer{problem("transfer(u/2, k, 7)", "", dimension)};
            const compmesh& mesh = *writer.run().mesh;
            file = read_file("case_01.dat");
            positions = mesh.POS, cells = mesh.NODIX, links = mesh.NABOR;
        }
        for (const std::string input : {"transfer", "transfermesh"}) {
            script_run reader{problem("", input + "('in.dat', a, b, c) slope=dy(a)", dimension)};
            write_file("in.dat", file);
            const compmesh& mesh = *reader.run().mesh;
            const point3 p{1.5, 0.4, dimension == 3 ? 0.3 : 0};
            // a = u/2 = x*y/2, so it is 1.5*0.4/2 = 0.3 here, with slope x/2 = 0.75 in y.
            EXPECT_NEAR(reader.value("a", p), 0.3, 1e-5);
            EXPECT_NEAR(reader.value("slope", p), 0.75, 1e-4);
            EXPECT_NEAR(reader.value("b", p), 3, 1e-9);
            EXPECT_NEAR(reader.value("b", {0.5, 0.4, p.z}), 1, 1e-9);
            EXPECT_EQ(reader.value("c", p), 7);
            // Only TRANSFERMESH is expected to take over the writer's mesh, which is then compared
            // node by node.
            if (input == "transfer") continue;
            ASSERT_EQ(mesh.node_count(), positions.size());
            for (int node = 1; node <= positions.size(); ++node)
                EXPECT_LT(distance(mesh.POS[node], positions[node]), 1e-11);
            EXPECT_TRUE(mesh.NODIX == cells && mesh.NABOR == links);
        }
    }
}

TEST(Transfer, APointOutsideTheMeshIsRefusedWithItsCoordinates) {
    for (const int dimension : {2, 3}) {
        const std::string file = exported(problem("transfer(u)", "", dimension), "case_01.dat");
        script_run reader{problem("", "transfer('in.dat', a)", dimension)};
        write_file("in.dat", file);
        reader.run();
        reader.ui.reply = answer::yes;
        // Every point finds its nearest cell but one that is nowhere at all.
        const auto evaluate_nowhere = [&] { reader.value("a", {std::nan(""), 0.5, 0}); };
        EXPECT_THAT(evaluate_nowhere,
                    testing::ThrowsMessage<std::runtime_error>(HasSubstr("Outside TRANSFER Mesh")));
        // One local coordinate more than the cells have dimensions, then the point itself.
        const std::string local =
            dimension == 2 ? "[^,()]+,[^,()]+,[^,()]+" : "[^,()]+(,[^,()]+){3}";
        EXPECT_THAT(reader.debug_output(),
                    testing::ContainsRegex(" AC=\\(" + local + "\\) GC=\\(nan,0.5,0\\)"));
    }
}

TEST(Transfer, RefusesDamagedAndForeignFiles) {
    const std::string good = exported(problem("transfer(u)"), "case_01.dat");
    const struct {
        const char *pattern, *replacement, *message;
    } cases[] = {
        {"v500", "v600", "Invalid Transfer File"},
        {"v500", "v301", "Transfer File written without mesh data"},
        {" 5 BASIS", " 17 BASIS", "Invalid Transfer File"},
        {R"(\d+ NODES)", "999999999 NODES", "Invalid Transfer File"},
        {R"(CELLS\n (\d+) \d+)", "CELLS\n $1 9999", "Invalid Transfer File"},
        {" 0 NODES", "", "Bad Transfer Item"},
        {" : ", " ", "No Mesh Data in Mesh Transfer File"},
        {R"( : (\d+) 1 1 )", " : $1 1 99 ", "Different Number of Joints"},
        {R"( : (\d+) 1 1 )", " : $1 1 2 ", "Joint Positions Differ"},
        {R"( : (\d+) 2 \d+ )", " : $1 2 99 ", "Different Number of Edges"},
        {R"((CELLS\n[ \d]+: \d+) \d+)", "$1 9", "Different Number of Regions"},
    };
    for (const auto& [pattern, replacement, message] : cases) {
        // TRANSFERMESH is used because the joints, edges and regions in its file have to agree
        // with the reader's own boundaries.
        script_run reader{problem("", "transfermesh('in.dat', a)")};
        // Only the first match changes, so each case damages one spot of the good file. $1 puts
        // back what the pattern captured: in "CELLS\n $1 9999" the first count stays and the
        // second becomes 9999. A pattern that matches nothing leaves the file good, and the check
        // for the message then fails.
        write_file("in.dat", std::regex_replace(good, std::regex{pattern}, replacement,
                                                std::regex_constants::format_first_only));
        EXPECT_THAT(reader.failure(), HasSubstr(message)) << pattern;
    }
}
