// Times the large problems at three sizes, each with about four times the nodes of the one before.
//
//     benchmark [plane|solid|modes|transient|moving|plots|refine2|refine3]... [fingerprints]
//               [repeats=K] [fastest]
//
// With "fingerprints", each row of a problem ends in its mesh's node and cell counts and a hash of
// its nodes and cells, so that two builds can be shown to make the same meshes.
//
// Each size is run K times (5 unless given), the sizes taken in turn, and each figure is the
// median of its K runs, or with "fastest" the least: on a shared machine one run of a size can
// take half as long again as the next, and taking the sizes in turn gives each of them the same
// share of slow runs. After the rows of a problem come its growth exponents, log(t₂/t₁) /
// log(n₂/n₁), from each size to the next, for the whole run and for each phase, beside that of
// n log n. Over 35 runs of the time-dependent and modes problems, the exponent of a solve from
// the 2nd size to the 3rd had a standard deviation of 0.10 to 0.15 from one run to the next, of
// 0.06 as medians of 5 and 0.03 to 0.06 as the least of 5. The least is the quietest run's: a
// large problem loses more to other jobs than a small one, whose data stay in the cache, so the
// least gives exponents about 0.05 to 0.1 above the medians'.
//
// The split of the time comes from sampling the trace stack by the processor time the run has
// used, so that a phase's figure is the work it did on the processor, and time spent waiting for
// one counts for no phase. The moving case is a time-dependent problem on a mesh whose top edge
// rises. The plots case is the plane problem with a contour, surface, vector and elevation plot
// of its solution. The refine cases split every cell of a block mesh twice and then merge them
// all back, timing the two apart.
//
// The figures are for one core. BLAS starts a pool of threads when it is loaded, which spin for a
// while, so the benchmark starts itself again with the pool limited to one thread.
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "fingerprint.h"
#include "isolated.h"
#include "mesh/core/compmesh.h"
#include "mesh/refine/comprefine.h"
#include "support/block_mesh.h"
#include "support/script_run.h"

namespace {

enum phase { meshing, assembly, solving, error_measure, plotting, other, phase_count };

/// A sample counts for the innermost running step that one of these prefixes names.
constexpr struct {
    std::string_view prefix;
    phase owner;
} steps[] = {
    {"control::do_gridgen", meshing},
    {"comprefine::", meshing},
    {"loading::", assembly},
    {"coupling::build_matrix", assembly},
    {"operate::", assembly},
    {"mode_source::", assembly},
    {"coupling::build_precon", solving},
    {"sparsecg::", solving},
    {"eigensol::subspace", solving},
    {"measures::", error_measure},
    {"control::do_finalplots", plotting},
};

std::array<std::atomic<int>, phase_count> samples;

phase running_phase() {
    for (int depth = MB::trace_depth(); depth >= 1; --depth)
        for (const auto& [prefix, owner] : steps)
            if (std::string_view{MB::trace_name(depth)}.starts_with(prefix)) return owner;
    return other;
}

/// Samples every millisecond of processor time.
void start_sampling() {
    constexpr timeval interval{0, 1000};
    constexpr itimerval timer{interval, interval};
    std::signal(SIGPROF, [](int) { ++samples[running_phase()]; });
    setitimer(ITIMER_PROF, &timer, nullptr);
}

double processor_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double seconds = 0;
    for (const timeval& part : {usage.ru_utime, usage.ru_stime})
        seconds += static_cast<double>(part.tv_sec) + 1e-6 * static_cast<double>(part.tv_usec);
    return seconds;
}

/// The script of a large problem, for about `factor` times its nodes.
std::string resized(const std::string& name, double factor) {
    const std::string script = read_file(source_path("tests/problems/large/" + name + ".pde"));
    std::smatch found;
    if (!std::regex_search(script, found, std::regex{R"(ngrid = (\d+))"}))
        throw std::invalid_argument{"no large problem " + name};
    const double rows =
        std::stod(found[1]) * (name == "solid" ? std::cbrt(factor) : std::sqrt(factor));
    return found.prefix().str() + strformat("ngrid = %.0f", rows) + found.suffix().str();
}

/// One run's figures, as the run's process hands them back: its nodes, wall-clock and processor
/// seconds, the processor seconds of each phase and, when asked, its mesh's fingerprint.
std::string timed_run(const std::string& script, bool fingerprint) {
    const std::int64_t start = timeutil::wall_msec();
    const double processor_start = processor_seconds();
    start_sampling();
    script_run job{script};
    const compmesh& mesh = *job.run().mesh;
    const int nodes = mesh.node_count();
    const double seconds = static_cast<double>(timeutil::wall_msec(start)) / 1000;
    const double processor = processor_seconds() - processor_start;

    int total = 0;
    for (const auto& count : samples) total += count;
    std::string row = strformat("%d %.3f %.3f", nodes, seconds, processor);
    for (const auto& count : samples)
        row += strformat(" %.4f", total == 0 ? 0.0 : processor * count / total);
    return fingerprint ? row + " " + mesh_fingerprint(mesh) : row;
}

/// Splits every cell of a block mesh twice, then merges until nothing is left to merge.
std::string timed_refinement(const std::string& name, double factor) {
    constexpr int no_limit = 1 << 30;
    const bool solid = name == "refine3";
    const int bricks =
        static_cast<int>(std::lround(solid ? 8 * std::cbrt(factor) : 100 * std::sqrt(factor)));
    const auto mesh = solid ? block_mesh(basis_id::tet10, {.bricks = {bricks, bricks, bricks}})
                            : block_mesh(basis_id::tri6, {.bricks = {bricks, bricks, 1}});

    const std::int64_t start = timeutil::wall_msec();
    mesh->MEASURE.fill(1e9);
    comprefine::refine(*mesh, 1, 0, no_limit, false);
    const int nodes = mesh->node_count();
    const std::int64_t split = timeutil::wall_msec(start);
    do mesh->MEASURE.fill(0);
    while (comprefine::refine(*mesh, 1, 0.01, no_limit, true) > 0);
    const std::int64_t merge = timeutil::wall_msec(start) - split;
    return strformat("%d %.3f %.3f %.3f", nodes, static_cast<double>(split + merge) / 1000,
                     static_cast<double>(split) / 1000, static_cast<double>(merge) / 1000);
}

/// The runs of one size: the figures each handed back, its peak memory, and how it failed.
struct size_runs {
    std::vector<std::vector<double>> figures;
    std::vector<double> megabytes;
    std::vector<std::string> fingerprints;
    std::string fault;

    void add(const isolated_result& run) {
        if (!run.fault.empty() || run.text.empty()) {
            if (fault.empty()) fault = run.fault.empty() ? "no figures" : run.fault;
            return;
        }
        std::istringstream text{run.text};
        std::vector<double> numbers;
        for (double number = 0; text >> number;) numbers.push_back(number);
        text.clear();
        std::string rest;
        std::getline(text >> std::ws, rest);
        figures.push_back(std::move(numbers));
        megabytes.push_back(run.megabytes);
        fingerprints.push_back(rest);
    }

    /// The median of the k-th figure over the runs, or with `least` the least.
    double figure(std::size_t k, bool least) const {
        std::vector<double> values;
        for (const auto& run : figures) values.push_back(k < run.size() ? run[k] : 0);
        if (values.empty()) return 0;
        return least ? std::ranges::min(values) : median_of(values);
    }

    static double median_of(std::vector<double> values) {
        if (values.empty()) return 0;
        std::ranges::sort(values);
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    /// The first run's fingerprint, flagged where another run's mesh was not the same.
    std::string fingerprint() const {
        if (fingerprints.empty()) return "";
        const bool same = std::ranges::all_of(
            fingerprints, [&](const std::string& other) { return other == fingerprints[0]; });
        return fingerprints[0] + (same ? "" : "  (differs between runs)");
    }
};

/// Below this many seconds at the smaller size a phase's growth is not told.
constexpr double least_timed_seconds = 0.02;

/// log(t₂/t₁) / log(n₂/n₁) of the k-th figure from one size to the next.
std::string growth(const size_runs& smaller, const size_runs& larger, std::size_t k, bool least) {
    const double ratio = larger.figure(0, least) / smaller.figure(0, least);
    const double from = smaller.figure(k, least), to = larger.figure(k, least);
    if (from < least_timed_seconds || to <= 0 || ratio <= 1) return strformat(" %8s", "-");
    return strformat(" %8.2f", std::log(to / from) / std::log(ratio));
}

/// The growth exponent of n log n from n₁ to n₂ nodes.
double n_log_n_growth(double n1, double n2) {
    return 1 + std::log(std::log(n2) / std::log(n1)) / std::log(n2 / n1);
}

}  // namespace

int main(int count, char** arguments) {
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", arguments);
    }
    constexpr int cpu_limit = 3600;
    std::vector<std::string> names{arguments + 1, arguments + count};
    const bool fingerprints = std::erase(names, "fingerprints") > 0;
    const bool fastest = std::erase(names, "fastest") > 0;
    int repeats = 5;
    std::erase_if(names, [&](const std::string& name) {
        if (!name.starts_with("repeats=")) return false;
        repeats = std::max(1, std::stoi(name.substr(8)));
        return true;
    });
    if (names.empty()) names = {"plane", "solid", "modes", "transient", "moving"};
    constexpr std::array known{"plane", "solid", "modes",   "transient",
                               "moving", "plots", "refine2", "refine3"};
    for (const std::string& name : names) {
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        std::fprintf(stderr,
                     "benchmark: no problem \"%s\"\nbenchmark [plane|solid|modes|transient|"
                     "moving|plots|refine2|refine3]... [fingerprints] [repeats=K] [fastest]\n",
                     name.c_str());
        return 2;
    }
    constexpr std::array factors{0.25, 1.0, 4.0};
    constexpr const char* steps_between[] = {"1st-2nd", "2nd-3rd"};

    std::printf("%s of %d runs of each size, the sizes in turn; phases in processor seconds\n",
                fastest ? "the least" : "medians", repeats);
    std::puts(
        "problem       nodes  seconds      cpu  meshing assembly  solving  measure plotting    "
        "other       MB");
    for (const std::string& name : names) {
        const bool refinement = name.starts_with("refine");
        std::array<size_runs, factors.size()> sizes;
        for (int round = 0; round < repeats; ++round)
            for (std::size_t size = 0; size < factors.size(); ++size)
                sizes[size].add(run_isolated(
                    [&] {
                        return refinement ? timed_refinement(name, factors[size])
                                          : timed_run(resized(name, factors[size]), fingerprints);
                    },
                    cpu_limit));
        // nodes, seconds, then the processor seconds of the run and of each phase, or of the
        // split and the merge
        const std::size_t columns = refinement ? 4 : 3 + phase_count;
        for (const size_runs& runs : sizes) {
            if (!runs.fault.empty()) {
                std::printf("%-9s %s\n", name.c_str(), runs.fault.c_str());
                continue;
            }
            const auto figure = [&](std::size_t k) { return runs.figure(k, fastest); };
            std::printf("%-9s %9.0f %8.2f", name.c_str(), figure(0), figure(1));
            if (refinement)
                std::printf("  split %6.2f  merge %6.2f", figure(2), figure(3));
            else
                for (std::size_t k = 2; k < columns; ++k) std::printf(" %8.2f", figure(k));
            std::printf(" %8.0f", size_runs::median_of(runs.megabytes));
            if (fingerprints && !refinement) std::printf("  %s", runs.fingerprint().c_str());
            std::puts("");
        }
        for (std::size_t size = 0; size + 1 < sizes.size(); ++size) {
            const size_runs &smaller = sizes[size], &larger = sizes[size + 1];
            if (!smaller.fault.empty() || !larger.fault.empty()) continue;
            std::string row = strformat("%-9s %9s", name.c_str(), steps_between[size]);
            for (std::size_t k = 1; k < columns; ++k) row += growth(smaller, larger, k, fastest);
            std::printf("%s %8s  n log n %.2f\n", row.c_str(), "",
                        n_log_n_growth(smaller.figure(0, false), larger.figure(0, false)));
        }
    }
}
