// Times the large problems at three sizes, each with about four times the nodes of the one before.
//
//     benchmark [plane|solid|modes|transient|moving|plots|refine2|refine3]... [fingerprints]
//
// With "fingerprints", each row of a problem ends in its mesh's node and cell counts and a hash of
// its nodes and cells, so that two builds can be shown to make the same meshes.
//
// The split of the time comes from sampling the trace stack by the wall clock. The moving case is a
// time-dependent problem on a mesh whose top edge rises. The plots case is the plane problem with
// a contour, surface, vector and elevation plot of its solution. The refine cases split every cell
// of a block mesh twice and then merge them all back, timing the two apart.
//
// The figures are for one core. BLAS starts a pool of threads when it is loaded, which spin for a
// while, so the benchmark starts itself again with the pool limited to one thread.
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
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

void start_sampling() {
    constexpr timeval interval{0, 2000};
    constexpr itimerval timer{interval, interval};
    std::signal(SIGALRM, [](int) { ++samples[running_phase()]; });
    setitimer(ITIMER_REAL, &timer, nullptr);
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

std::string timed_run(const std::string& script, bool fingerprint) {
    const std::int64_t start = timeutil::wall_msec();
    start_sampling();
    script_run job{script};
    const compmesh& mesh = *job.run().mesh;
    const int nodes = mesh.node_count();
    const double seconds = static_cast<double>(timeutil::wall_msec(start)) / 1000;

    int total = 0;
    for (const auto& count : samples) total += count;
    std::string row = strformat("%9d %8.2f", nodes, seconds);
    for (const auto& count : samples) row += strformat(" %8.2f", seconds * count / total);
    return fingerprint ? row + "  " + mesh_fingerprint(mesh) : row;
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
    return strformat("%9d %8.2f  split %6.2f  merge %6.2f", nodes,
                     static_cast<double>(split + merge) / 1000, static_cast<double>(split) / 1000,
                     static_cast<double>(merge) / 1000);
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
    if (names.empty()) names = {"plane", "solid", "modes", "transient", "moving"};

    std::puts(
        "problem       nodes  seconds  meshing assembly  solving  measure plotting    other       "
        "MB");
    for (const std::string& name : names)
        for (const double factor : {0.25, 1.0, 4.0}) {
            const auto run = run_isolated(
                [&] {
                    return name.starts_with("refine")
                               ? timed_refinement(name, factor)
                               : timed_run(resized(name, factor), fingerprints);
                },
                cpu_limit);
            std::printf("%-9s %s%s %8.0f\n", name.c_str(), run.text.c_str(), run.fault.c_str(),
                        run.megabytes);
        }
}
