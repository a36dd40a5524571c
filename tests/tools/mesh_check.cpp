// Runs scripts to their end and judges the last mesh of each: its validity, its measure, the
// smallest angle and how long the run took. A hang or a crash is reported like any other result.
//
//     mesh_check SCRIPT...
//
// The exit status is 0 only when every script ran to the end with a valid mesh.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "isolated.h"
#include "mesh/core/compmesh.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

std::string judge(const std::string& script) {
    script_run job{script};
    try {
        if (const std::string message = job.failure(); !message.empty())
            return "refused: " + message +
                   (job.ui.messages.empty() ? std::string{} : " (" + job.ui.messages.back() + ")");
    } catch (const stopcode&) {
        return "stopped: " + (job.ui.messages.empty() ? std::string{} : job.ui.messages.back());
    }
    compmesh& mesh = *job.root().mesh;
    if (const std::string fault = mesh_fault(mesh); !fault.empty()) return "invalid: " + fault;
    return strformat("ok: %d nodes, %d cells, measure %.10g, smallest angle %.3g",
                     mesh.node_count(), mesh.cell_count(), mesh_measure(mesh),
                     smallest_angles(mesh).smallest);
}

}  // namespace

int main(int count, char** arguments) {
    constexpr int cpu_limit = 120;
    int failed = 0;
    for (int k = 1; k < count; ++k) {
        std::ifstream file{arguments[k]};
        std::stringstream script;
        script << file.rdbuf();
        const auto start = std::chrono::steady_clock::now();
        const isolated_result run = run_isolated([&] { return judge(script.str()); }, cpu_limit);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        failed += run.fault.empty() && run.text.starts_with("ok: ") ? 0 : 1;
        std::printf("%s (%.1f s): %s%s%s\n", arguments[k], seconds, run.fault.c_str(),
                    run.fault.empty() ? "" : ": ", run.text.c_str());
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
