// The global operators and their selectors.
#include <string>
#include <utility>

#include "expr/formularec.h"
#include "scripts.h"
#include "solve/fitrec.h"

using testing::HasSubstr;

namespace {

// Expected values of operator expressions are listed in tables, and check_all turns each table
// into the definitions q1, q2 and so on of a single script, so one run serves them all. The
// scripts are a plate and a block whose coefficient k differs between regions or layers, which
// makes a wrongly chosen part of the domain show in the number. The remaining tests use the same
// two scripts to count shared records and to provoke refusals.
struct expectation {
    const char* expression;
    double value;
    double tolerance = 1e-6;
};

/// A 2 by 1 plate whose right half is the region 'right'. The solution is u = x (2 - x).
std::string plate(const std::string& definitions) {
    // The caller's text lands in the DEFINITIONS section after k. The second region lies over the
    // right half of the first and its k = 3 holds there, so the integral of k is 1 + 3 = 4.
    return "SELECT ngrid = 8 errlim = 1e-6 VARIABLES u DEFINITIONS k = 1 " + definitions + R"(
        EQUATIONS u: div(grad(u)) + 2 = 0
        BOUNDARIES REGION 1 'left' START 'rim' (0,0) LINE TO (2,0) VALUE(u) = 0 LINE TO (2,1)
          NATURAL(u) = 0 LINE TO (0,1) VALUE(u) = 0 LINE TO CLOSE
        REGION 2 'right' k = 3 START 'inner' (1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE
        FEATURE 'cut' START(0.5,0) LINE TO (0.5,1)
        END)";
}

/// A 2 by 1 block of two layers, 1 and 2 thick.
std::string block(const std::string& definitions) {
    // The base has an area of 2. The lower layer has k = 1 and a volume of 2, the upper k = 5 and
    // a volume of 4, so the integral of k is 2 + 20 = 22.
    return "COORDINATES cartesian3 SELECT ngrid = 3 DEFINITIONS k = 1 " + definitions + R"(
        EXTRUSION SURFACE 'floor' z = 0 LAYER 'low' SURFACE 'mid' z = 1 LAYER 'high'
          SURFACE 'roof' z = 3
        BOUNDARIES REGION 1 'left' LAYER 'high' k = 5
          START 'rim' (0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
        REGION 2 'right' LAYER 'high' k = 5 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE
        END)";
}

void check_all(std::string (*script)(const std::string&), point3 at,
               std::initializer_list<expectation> expectations) {
    std::string definitions;
    int number = 0;
    for (const expectation& wanted : expectations)
        definitions += "\nq" + std::to_string(++number) + " = " + wanted.expression;
    script_run job{script(definitions)};
    job.run();
    // The numbering starts again and follows the same order as before, which pairs each value with
    // the definition made from its expression.
    number = 0;
    for (const auto& [expression, value, tolerance] : expectations)
        EXPECT_NEAR(job.value("q" + std::to_string(++number), at), value, tolerance) << expression;
}

}  // namespace

TEST(Operators, InThePlane) {
    // At x = 1.3 the solution is 1.3*0.7 = 0.91 and its slope 2 - 2.6 = -0.6. The flux through
    // 'rim' is -4, the source of -2 over an area of 2. The line 'inner' is 4 long, which gives 12
    // with the k of its own region, but only its side at x = 1 borders 'left', which gives 1.
    check_all(plate, {1.3, 0.4},
              {{"integral(k)", 4},
               {"integral(k,'right')", 3},
               {"integral(k,1)", 1},
               {"integral(k,'all')", 4},
               {"line_integral(1)", 6},
               {"line_integral(normal(grad(u)),'rim')", -4},
               {"line_integral(k,'inner')", 12},
               {"line_integral(k,'inner','left')", 1},
               {"line_integral(u,'cut')", 0.75},
               {"globalmax(u)", 1},
               {"globalmax_x(u)", 1},
               {"globalmin(u-y)", -1},
               {"val(u,0.25,0.5)", 0.4375},
               {"val(x,2.5,0.5)", 2, 0.2},
               {"fit(u+x*y)", 0.91 + 0.52, 1e-4},
               {"fit(u,0)", 0.91, 1e-4},
               {"fit(x+y,0.1)", 1.7, 1e-4},
               {"fit(u,0.1)", 0.91 - 8 * 0.01, 1e-3},
               {"dx(save(u))", -0.6},
               {"val(save(k),1,0)", 3},
               {"lump(k)", 3},
               {"integral(lump(u))", 4.0 / 3},
               {"integral(u/integral(u))", 1},
               {"xboundary('cut')", 0.5}});
}

TEST(Operators, InASolid) {
    // The outer surface is 2*2 for floor and roof plus 6*3 for the sides, 22 in all. On 'mid' the
    // value of k is that of the upper layer, 5*2 = 10, unless 'lower' or a layer is named. The
    // flux of (x,y,z) out of a body is three times its volume, here 3*1.
    check_all(block, {0.3, 0.4, 0.5},
              {{"vol_integral(k)", 22},
               {"vol_integral(k,'high')", 20},
               {"vol_integral(k,'right')", 11},
               {"vol_integral(k,'right','low')", 1},
               {"surf_integral(1)", 22},
               {"surf_integral(k,'mid')", 10},
               {"surf_integral(k,'mid','lower')", 2},
               {"surf_integral(k,'mid','right','low')", 1},
               {"surf_integral(1,'rim')", 18},
               {"surf_integral(1,'rim','high')", 12},
               {"surf_integral(1,'right')", 14},
               {"surf_integral(normal(vector(x,y,z)),'right','low')", 3},
               {"zboundary('roof')", 3}});
}

TEST(Operators, EqualUsesShareOneRecord) {
    script_run job{plate("a = integral(u) b = integral(u) c = integral(u,'right')")};
    // The two integrals over the whole plate share a record, and the one over 'right' needs its
    // own.
    EXPECT_EQ(job.run_until(run_state::gridgen).formulas->fits.size(), 2);
}

TEST(Operators, UnknownSelectorsAreRefused) {
    // Some selectors are unknown, while others exist but are of the wrong kind: 'cut' is an open
    // feature that encloses nothing, and 'left' names a region where a boundary is wanted.
    const std::pair<std::string, const char*> cases[] = {
        {plate("a = integral(u,'nowhere')"), "Can't Find Region nowhere"},
        {plate("a = integral(u,'cut')"), "cut Does not Enclose a REGION"},
        {plate("a = line_integral(u,'nowhere')"), "Can't Find FEATURE nowhere"},
        {plate("a = line_integral(u,'left')"), "left Does not Label a BOUNDARY"},
        {plate("a = integral(u,7)"), "No Evaluation Regions Found for Vol_Integral"},
        {block("a = vol_integral(1,'left','nowhere')"), "Can't Find Layer nowhere"},
        {block("a = surf_integral(1,'mid','nowhere')"), "The Selector nowhere is Undefined"}};
    for (const auto& [script, message] : cases)
        EXPECT_THAT(script_run{script}.failure(), HasSubstr(message));
}
