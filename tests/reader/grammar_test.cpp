#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <vector>

#include "baselib/text/coded_text.h"
#include "graphics/program/modes.h"
#include "reader/parsed_script.h"
#include "reader/pde_grammar.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Descriptor = script_test;

TEST(DescriptorGrammar, HasTheKnownTablesAndOnlyTheIntendedConflicts) {
    const grammar& rules = pde_grammar();
    int defaults = 0, shift_reduces = 0, shifts = 0;
    std::map<int, int> conflicts;
    for (int n = 1; n <= rules.state_count(); ++n) {
        const grammar::state& state = rules.state_at(n);
        defaults += state.default_production != 0;
        shift_reduces += state.shift_reduces.size();
        shifts += state.shifts.size();
        for (const auto& entries : {state.shift_reduces, state.shifts}) {
            for (const auto& entry : entries) {
                if (rules.reduces_by_default(state, entry.symbol))
                    conflicts[n] = state.default_production;
            }
        }
    }
    EXPECT_EQ(rules.production_count(), 605);
    EXPECT_EQ(rules.state_count(), 700);
    EXPECT_EQ(rules.default_set_count(), 56);
    EXPECT_EQ(defaults, 163);
    EXPECT_EQ(shift_reduces, 3801);
    EXPECT_EQ(shifts, 4717);
    const std::map<int, int> intended{{16, 23},   {115, 191}, {131, 361}, {140, 455},
                                      {245, 201}, {327, 231}, {487, 593}, {494, 584}};
    EXPECT_EQ(conflicts, intended);
}

TEST_F(Descriptor, LogsTheStateOfASyntaxError) {
    attempt("TITLE )");
    EXPECT_THAT(debug_text(), HasSubstr("ERROR in state 11: GOT: 13()) WANTED: 5(<string>)\n"));
    attempt(")");
    EXPECT_THAT(debug_text(), HasSubstr("ERROR in state 1: GOT: 13()) WANTED: 51(BATCH)\n"));
}

std::vector<std::filesystem::path> sample_scripts() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(source_path("tests/problems"))) {
        if (entry.path().extension() == ".pde") paths.push_back(entry.path());
    }
    std::ranges::sort(paths);
    return paths;
}

TEST_F(Descriptor, AcceptsTheSampleProblemsAndPlacesTheFaultsOfTheRefused) {
    const std::map<std::string, int> faulty_line{{"missing_end", 8},
                                                 {"missing_equation", 4},
                                                 {"missing_include", 3},
                                                 {"syntax", 4},
                                                 {"undefined_name", 4}};
    ui.reply = answer::yes;  // Continue past notices, such as that of a contact in a solid
    for (const auto& path : sample_scripts()) {
        const std::string text = read_file(path);
        const auto error = attempt(text, path.parent_path().string() + "/");
        const auto line = faulty_line.find(path.stem());
        if (line != faulty_line.end()) {
            ASSERT_TRUE(error) << path;
            EXPECT_EQ(error->where.line, line->second) << path;
        } else if (path.parent_path().filename() != "refused") {
            EXPECT_FALSE(error) << path << ": " << error->what();
        }
    }
}

TEST_F(Descriptor, DamagedTextEndsInAcceptanceOrAPlacedError) {
    const std::regex token{R"(\n![^\n]*|'[^']*'|[\w.]+|\S)"};
    std::mt19937 random{1};
    ui.reply = answer::yes;
    for (const auto& path : sample_scripts()) {
        const std::string text = "\n" + read_file(path);
        std::vector<std::string> tokens;
        for (std::sregex_iterator it{text.begin(), text.end(), token}, end; it != end; ++it) {
            if (it->str()[0] != '\n') tokens.push_back(it->str());
        }
        for (int trial = 0; trial < 40; ++trial) {
            auto damaged = tokens;
            const auto place = damaged.begin() + random() % damaged.size();
            const std::string& other = tokens[random() % tokens.size()];
            switch (trial % 4) {
            case 0: damaged.erase(place); break;
            case 1: damaged.insert(place, other); break;
            case 2: *place = other; break;
            default: damaged.erase(place, damaged.end());
            }
            std::string script_text;
            for (const std::string& word : damaged) script_text += word + " ";
            SCOPED_TRACE(script_text);
            const auto error = attempt(script_text, path.parent_path().string() + "/");
            EXPECT_TRUE(!error || error->where);
        }
    }
}

TEST_F(Descriptor, IgnoresWhateverFollowsEnd) {
    for (const char* notes : {"", "END end", "3 notes", "to do", "--- 'open", "{ open", "PLOTS )",
                              "12345678901", "#include 'absent'"}) {
        EXPECT_FALSE(attempt(unit_square + "END " + notes)) << notes;
    }
}

TEST_F(Descriptor, AFailedParseLeavesNothingBehind) {
    const std::string good =
        "VARIABLES u DEFINITIONS volj = 1 lambda = 2 k = volj + lambda "
        "EQUATIONS u: del2(u) = k" +
        unit_square;
    for (const char* bad :
         {"SELECT usevolj modes = 2 )", "DEFINITIONS f(a, b", "DEFINITIONS REPEAT i = 1 TO 3 {",
          "BOUNDARIES REGION START(0,0) PERIODIC(x) SPLINE TO (1,0) TO (2,1) TO ?"}) {
        ASSERT_TRUE(attempt(bad));
        read(good);
        EXPECT_EQ(value_of(definition_of("K")), 3);
        EXPECT_EQ(run->domain->edgelist[1].periodic, 0);
    }
}

TEST_F(Descriptor, IncludesAreSoughtBesideTheScriptFirst) {
    std::filesystem::create_directory("job");
    write_file("job/k.inc", "k = 1 #INCLUDE 'more.inc'");
    write_file("k.inc", "k = 2");
    write_file("more.inc", "+ 10");
    ASSERT_FALSE(attempt("DEFINITIONS #include 'k.inc' + 100" + unit_square + "END", "job/"));
    EXPECT_EQ(value_of(definition_of("K")), 111);

    write_file("again.inc", "\n#include 'again.inc'");
    const auto error = attempt("#include 'again.inc'");
    ASSERT_TRUE(error);
    EXPECT_THAT(error->file_name, HasSubstr("again.inc"));
    EXPECT_EQ(error->where.line, 2);
}

TEST_F(Descriptor, ReadsCodedText) {
    write_file("secret.inc", coded_text::encode("b = 2*a ", 99));
    read("DEFINITIONS #CODED " + coded_text::encode("a = 21 ", 7) +
         " #UNCODED #DECODE 'secret.inc'" + unit_square);
    EXPECT_EQ(value_of(definition_of("B")), 42);
    EXPECT_TRUE(run->coded_script);
}

TEST_F(Descriptor, ABatchListNamesExistingScriptsAndClosesItsJob) {
    std::filesystem::create_directories("job/sub");
    for (const char* name : {"job/a1.pde", "job/a2.pde", "a2.pde", "job/sub/b.pde", "C.pde"})
        write_file(name, "");

    EXPECT_STREQ(attempt("BATCH 'a1' 'gone.txt'", "job/")->what(), "Missing File:\ngone.pde");
    EXPECT_FALSE(batch_mode);
    EXPECT_THROW(attempt("BATCH REPEAT i = 1 TO 2 'a' + $i ENDREPEAT 'sub\\b.txt', c", "job/"),
                 closecode);
    EXPECT_THAT(batch_files.names,
                ElementsAre("job/a1.pde", "job/a2.pde", "job/sub/b.pde", "C.pde"));
    EXPECT_STREQ(attempt("BATCH c END")->what(),
                 "A BATCH list may not reference another Batch file");
    batch_mode = false;
    batch_files = {};
}

}  // namespace
