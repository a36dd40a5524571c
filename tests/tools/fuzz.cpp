// Feeds seeded mutations of good input to one of the program's readers. Any orderly error is fine;
// a crash, a hang or, in the debug build, a sanitizer's report is not.
//
//     fuzz script|table|transfer|dxf|plots|preferences FIRST_SEED COUNT
//
// Each input that fails is saved in the working directory as READER-SEED.bad.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "graphics/plotfile.h"
#include "graphics/postscript.h"
#include "graphics/program/config.h"
#include "isolated.h"
#include "reader/rddxf.h"
#include "support/script_run.h"

namespace {

using samples = std::vector<std::string>;

struct reader {
    std::function<samples()> good_inputs;
    std::function<void(const std::string&)> read;
};

/// The words of a text and the gaps between them; binary data falls into pieces likewise.
samples pieces_of(const std::string& text) {
    // Takes an unsigned char because isalnum is undefined for the negative values that bytes above
    // 127 have where char is signed. The dot keeps a number such as 0.25 in one piece.
    const auto in_word = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '.'; };
    samples pieces;
    for (const char c : text) {
        // Characters join only when both belong to a word, so each other character is a piece of
        // its own: "u = 1.5" gives the five pieces "u", " ", "=", " " and "1.5".
        if (pieces.empty() || !in_word(c) || !in_word(pieces.back().back())) pieces.emplace_back();
        pieces.back() += c;
    }
    return pieces;
}

// The result depends only on the good inputs, their order and the seed, which lets try_seeds make
// a failing input again in the parent. The generator's raw numbers are taken modulo a size because
// the standard distributions may give different values in different libraries.
std::string mutated(const samples& good, int seed) {
    static const std::array odd_words{"0",      "-1",  "1e308", "1e-308", "2147483647", "65536",
                                      "999999", "nan", "(",     "'",      "{",          "\n"};
    std::mt19937 random(seed);
    const auto any_of = [&](auto& list) -> auto& { return list[random() % list.size()]; };
    samples pieces = pieces_of(any_of(good));
    // With a single good input the donor is a copy of its pieces as they were before any change.
    const samples donor = good.size() > 1 ? pieces_of(any_of(good)) : pieces;
    for (unsigned changes = 1 + random() % 4; changes > 0; --changes) {
        // A good input that is not empty leaves a piece to pick at every change: cutting keeps at
        // + 1 pieces, and blanking leaves empty strings in place.
        const std::size_t at = random() % pieces.size();
        const std::size_t end = std::min(pieces.size(), at + 1 + random() % 12);
        switch (random() % 12) {
        case 0: pieces.resize(at + 1); break;
        case 1: std::fill(&pieces[at], pieces.data() + end, ""); break;
        case 2: pieces[at] = static_cast<char>(random()); break;
        case 3: pieces[at] += any_of(donor); break;
        case 4: std::swap(pieces[at], any_of(pieces)); break;
        case 5:
            // Repeats the run by growing its last piece, which is itself appended last, already
            // grown: the pieces a, b, c become a, b, cabcab.
            for (std::size_t k = at; k < end; ++k) pieces[end - 1] += std::string{pieces[k]};
            break;
        case 6:
        case 7:
        case 8: pieces[at] = any_of(odd_words); break;
        default: pieces[at] = any_of(donor);
        }
    }
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

std::string problem(const std::string& definitions, const std::string& plots) {
    return "select ngrid=2 regrid=off variables u definitions " + definitions +
           " equations del2(u)=f boundaries region 1 start(0,0) value(u)=0"
           " line to (1,0) to (1,1) to (0,1) to close plots " +
           plots + " end";
}

/// What a small run with these plots leaves in a file.
std::string output_of(const std::string& plots, const std::string& file) {
    script_run job{problem("f=1", plots)};
    job.run();
    return read_file(file);
}

samples problem_scripts() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator{source_path("tests/problems")})
        if (entry.path().extension() == ".pde") paths.push_back(entry.path());
    // Directory order is unspecified and a seed picks its script by position, so without the sort
    // a seed could stand for another input elsewhere.
    std::ranges::sort(paths);
    samples scripts;
    for (const auto& path : paths) {
        const std::string text = read_file(path);
        // Drops everything up to the end of the last line that begins with "! " after a newline:
        // "! a\n! b\nselect" leaves "\nselect". With no such line, rfind gives npos, adding 1
        // wraps it to 0, and only the first line goes.
        scripts.push_back(text.substr(text.find('\n', text.rfind("\n! ") + 1)));
    }
    return scripts;
}

/// Solves a problem whose source is the data, read in each of the ways given.
void solve_with(const std::string& data, const samples& definitions) {
    // The data's length picks the definition, so an input is read the same way each time: 100
    // bytes and three definitions give 100 % 3 = 1, the second.
    script_run job{problem(definitions[data.size() % definitions.size()], "")};
    write_file("data", data);
    job.run();
}

std::string drawing() {
    std::string text =
        "0 SECTION 2 ENTITIES 0 LINE 8 plate 10 0 20 0 11 4 21 0 "
        "0 LWPOLYLINE 8 plate 90 4 70 0 10 4 20 0 10 4 20 2 42 0.5 10 0 20 2 10 0 20 0 "
        "0 CIRCLE 8 plate 10 1 20 1 40 0.25 0 ARC 8 rib 10 2 20 1 40 0.3 50 10 51 200 "
        "0 ELLIPSE 8 hole 10 3 20 1 11 0 21 0.5 40 0.5 41 0 42 6.283185307 "
        "0 POLYLINE 8 fin 70 1 0 VERTEX 8 fin 10 0.2 20 0.2 0 VERTEX 8 fin 10 0.5 20 0.2 42 1 "
        "0 VERTEX 8 fin 10 0.3 20 0.5 0 SEQEND 0 TEXT 8 plate 10 2 20 0 40 0.1 1 value(u)=1 "
        "0 MTEXT 8 0 10 0 20 -1 1 variables\\Pu\\Pplots\\Pend 0 ENDSEC 0 EOF ";
    // DXF puts each group code and each value on a line of its own, so no value above may contain
    // a space.
    std::ranges::replace(text, ' ', '\n');
    return text;
}

void view_plots(const std::string& data) {
    const scratch_folder folder;
    recording_ui ui;
    write_file("case.pg5", data);
    binfile file;
    if (!file.open("case.pg5")) return;
    const plotfile::header head = plotfile::read_header(file);
    ui.panel.createplotpanel(head.panes);
    while (const auto group = plotfile::read_group(file, head)) {
        for (int k = 0; k < group->frames; ++k)
            postscript::write_file(ui.panel.window(plotfile::read_frame(file, ui.panel, false)), 1,
                                   "case.eps");
        if (!plotfile::read_group_end(file)) break;
    }
}

std::string preference_file() {
    const scratch_folder folder;
    config fresh;
    fresh.read_config("./");
    fresh.write_config();
    return read_file("morvane5.ini");
}

/// A reader that takes its input from a file of this name.
auto from_file(const char* name, void (*read)()) {
    return [=](const std::string& data) {
        // The folder and the recorder are not used by name, but they must be named objects to live
        // until the read is over.
        const scratch_folder folder;
        const recording_ui ui;
        write_file(name, data);
        read();
    };
}

// The keys are the reader names that the command line accepts; the usage text in main repeats them
// by hand and must be kept in step.
const std::map<std::string, reader> readers = {
    {"script",
     {problem_scripts, [](const auto& text) { script_run{text}.run_until(run_state::gridgen); }}},
    {"table",
     {[] {
          return samples{output_of("table(u) points=5", "case_01.tbl"),
                         "x 4 0 .2 .5 1 data 1 2 4 3"};
      },
      [](const auto& data) {
          solve_with(data, {"f=table('data')", "f=spline table('data')", "tabledef('data', f)"});
      }}},
    {"transfer",
     {[] { return samples{output_of("transfer(u)", "case_01.dat")}; },
      [](const auto& data) {
          solve_with(data, {"transfer('data', f)", "transfermesh('data', f)"});
      }}},
    {"dxf",
     {[] { return samples{drawing()}; },
      from_file("case.dxf", [] { rddxf::scan_dxf("case", "./"); })}},
    {"plots",
     {[] { return samples{output_of("grid(x,y) summary report pi", "case.pg5")}; }, view_plots}},
    {"preferences",
     {[] { return samples{preference_file()}; },
      from_file("morvane5.ini", [] { config{}.read_config("./"); })}},
};

/// Reads the inputs of a range of seeds in one process, and halves the range while that dies.
/// Returns the number of inputs that fail.
int try_seeds(const std::string& name, const samples& good, int first, int count) {
    // The whole range shares this allowance, and each half starts with a fresh one.
    constexpr int cpu_limit = 30;
    const auto read_all = [&] {
        for (int seed = first; seed < first + count; ++seed) {
            try {
                readers.at(name).read(mutated(good, seed));
            } catch (const std::runtime_error&) {  // these three are the program's own reports
            } catch (const stopcode&) {
            } catch (const trapcode&) {
            }
        }
        return std::string{};
    };
    const std::string fault = run_isolated(read_all, cpu_limit).fault;
    if (fault.empty()) return 0;
    // Both halves are run, as each may hold failures, and the second takes the odd seed. If only
    // seed 37 of 0 to 99 fails, the failing ranges are 0-99, 0-49, 25-49, 37-49, 37-42, 37-39 and
    // 37 alone.
    if (count > 1)
        return try_seeds(name, good, first, count / 2) +
               try_seeds(name, good, first + count / 2, count - count / 2);
    std::printf("seed %d: %s\n", first, fault.c_str());
    write_file(strformat("%s-%d.bad", name.c_str(), first), mutated(good, first));
    return 1;
}

}  // namespace

int main(int count, char** arguments) {
    constexpr int batch = 100;
    if (count != 4 || !readers.contains(arguments[1])) {
        std::fputs("usage: fuzz script|table|transfer|dxf|plots|preferences FIRST_SEED COUNT\n",
                   stderr);
        return 2;
    }
    const std::string name = arguments[1];
    const int first = std::stoi(arguments[2]), inputs = std::stoi(arguments[3]);
    // Made once, before any child starts; each child then has its own copy through fork.
    const samples good = readers.at(name).good_inputs();
    int failures = 0;
    // For 250 inputs from seed 1000 the batches are 1000-1099, 1100-1199 and 1200-1249.
    for (int done = 0; done < inputs; done += batch)
        failures += try_seeds(name, good, first + done, std::min(batch, inputs - done));
    std::printf("%d of %d inputs failed\n", failures, inputs);
    return failures == 0 ? 0 : 1;
}
