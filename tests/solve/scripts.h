// Pieces of script that the solver tests share.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "support/script_run.h"

/// The unit square with one condition all round.
inline std::string unit_square(const std::string& condition) {
    return "\nBOUNDARIES REGION 1 START 'rim' (0,0) " + condition +
           " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
}

/// The unit line, square or cube, on whose boundary u has the given value.
inline std::string unit_box(int dimension, const std::string& value) {
    const std::string condition = "VALUE(u) = " + value + " ";
    if (dimension == 1)
        return "\nBOUNDARIES REGION 1 START(0) POINT " + condition + "LINE TO (1) POINT " +
               condition;
    if (dimension == 2) return unit_square(condition);
    return "\nEXTRUSION z = 0, 1 BOUNDARIES SURFACE 1 " + condition + "SURFACE 2 " + condition +
           "REGION 1 START(0,0) " + condition + "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
}

/// Runs a script, which needs no END, and returns the value of its definition `result`.
inline double result_of(const std::string& script) {
    script_run job{script + "\nEND\n"};
    job.run();
    EXPECT_FALSE(job.root().unconverged) << job.log();
    return job.value("result");
}

inline int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// A script whose definition `result` has a known value.
struct known_answer {
    const char* name;
    std::string script;
    double expected;
    double tolerance;
};

/// Names the case in a failure's message, in place of the bytes of the record.
inline void PrintTo(const known_answer& answer, std::ostream* out) { *out << answer.name; }

/// Instantiate with a table of known answers and `name_of_case`.
class KnownAnswer : public testing::TestWithParam<known_answer> {};

inline std::string name_of_case(const testing::TestParamInfo<known_answer>& info) {
    return info.param.name;
}
