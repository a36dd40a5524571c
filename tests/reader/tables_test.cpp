#include <gmock/gmock.h>

#include <cmath>
#include <string>

#include "support/script_run.h"

using testing::HasSubstr;

namespace {

std::string with_definitions(const std::string& definitions) {
    return "select ngrid=2 definitions " + definitions +
           " boundaries region 1 start(0,0) line to (4,0) to (4,4) to (0,4) to close end";
}

std::string long_table() {
    std::string x = "x 20001\n", data = "data\n";
    for (int i = 0; i <= 20000; ++i) {
        x += std::to_string(i) + "e-3\n";
        data += std::to_string(20000 - i) + '\n';
    }
    return x + data;
}

}  // namespace

TEST(Tables, GiveTheValuesOfTheirFiles) {
    const struct {
        const char* definitions;
        std::string file;
        point3 at;
        double value;
    } cases[] = {
        {"f=table('t')", "X 3 0 1 2 {note} data 5 --6 -+7", {1.5, 1}, -0.5},
        {"f=table('t',y)", "other 2 4 0 DATA 8", {1, 1}, 2},
        {"tabledef('t',g,f)", "x 2 0 4 'y' 2 0 2 data 9 data 0 4 20 32", {1, 1}, 12},
        {"f=table('t')", long_table(), {3.5, 1}, 16500},
        {"f=dx(splinetable('t'))", "x 5 0 1 2 3 4 data 0 1 8 27 64", {2.5, 1}, 18.75},
        {"f=block(0.1) table('t')", "x 3 0 1 3 data 5 6 7", {2.8, 1}, 6},
        {"f=block(0.1) table('t')", "x 3 0 1 3 data 5 6 7", {1.025, 1}, 5.75},
        // u − u'' = f, and u − ∇²u = f, at the one inner point.
        {"f=smooth(1) table('t')", "x 3 0 1 2 data 0 1 0", {1, 1}, 1.0 / 3},
        {"f=smooth(1) table('t')", "x 3 0 1 2 y 3 0 1 2 data 0 0 0 0 1 0", {1, 1}, 0.2},
    };
    for (const auto& c : cases) {
        script_run job{with_definitions(c.definitions)};
        write_file("t", c.file);
        job.run();
        EXPECT_NEAR(job.value("f", c.at), c.value, 1e-5 * std::abs(c.value)) << c.definitions;
    }
}

TEST(Tables, FaultyFilesAreScriptErrors) {
    const struct {
        const char *definitions, *file, *message;
    } cases[] = {
        {"f=table('none')", "", "Missing TABLE File"},
        {"f=table('t')", "x 3 0 1 data 1", "Wrong Number of Coordinate Points"},
        {"f=table('t')", "x 2 0 1 2 data 1", "Too Many Coordinate Points"},
        {"f=table('t')", "x 2 0 1 data 1 2 3", "Too many data points [3] of [2]"},
        {"f=table('t')", "x 2 0 1 y 3 0 1 2 data 1 2 3 4 5 6 7",
         "Too many data points [4][1] of [3][2]"},
        {"p=1 f=table('t')", "x 2 0 1 y 2 0 1 p 2 0 1 data 1 2 3 4 5 6 7 8 9",
         "Too many data points [3][1][1] of [2][2][2]"},
        {"f=table('t')", "x 1 0 data 1", "Has NO DATA"},
        {"f=table('t')", "q 2 0 1 data 1", "UNDEFINED NAME"},
        {"f=table('t')", "x 2 0, 1 data 1", "Illegal Character"},
        {"f=table('t')", "data 1", "Illegal Symbol"},
        {"f=table('t')", "x 3 0 2 1 data 1", "Out of Order"},
        {"f=table('t')", "x 2 0 1 x 2 0 1 x 2 0 1 x 2 0 1 data 1", "Too Many Coordinates"},
        {"f=table('t')", "x 2 0 1 data 1 data 2", "Too many DATA blocks"},
        {"tabledef('t',f,g)", "x 2 0 1 data 1", "Too few DATA blocks"},
        {"f=block table('t')", "x 2 0 1 y 2 0 1 data 1", "Only 1D Tables can be BLOCKed"},
    };
    for (const auto& c : cases) {
        script_run job{with_definitions(c.definitions)};
        write_file("t", c.file);
        EXPECT_THAT(job.failure(), HasSubstr(c.message)) << c.file;
    }
}

TEST(Tables, SimplexHoldsForTheTablesThatFollow) {
    // On the unit square with the data xy, bilinear interpolation gives 1/16 at (1/4, 1/4).
    const std::string file = "x 2 0 1 y 2 0 1 data 0 0 0 1";
    script_run bilinear{with_definitions("f=table('t')")};
    write_file("t", file);
    bilinear.run();
    EXPECT_NEAR(bilinear.value("f", {0.25, 0.25}), 1.0 / 16, 1e-6);

    script_run simplex{with_definitions("f=simplex table('t') g=table('t')")};
    write_file("t", file);
    simplex.run();
    const double on_simplices = simplex.value("f", {0.25, 0.25});
    EXPECT_GT(std::abs(on_simplices - 1.0 / 16), 1e-3);
    EXPECT_DOUBLE_EQ(simplex.value("g", {0.25, 0.25}), on_simplices);
}
