// Runs scripts to their end, as an unattended run would, and judges the mesh of each: as first
// generated, again at the end if the run refined it, and once more after a ninth of its cells
// have been split (the error estimate may never ask for refinement at a script's own size). A mesh
// is judged for its validity (positive cells that meet face to face), against the bricks and faces
// of its domain, and for its measure: refinement keeps the volume of a brick of flat faces to a
// millionth (as near as nodes are placed on faces), and a volume that the script expects to within
// a millionth comes out so at any grid size and order. A hang or a crash is reported like any
// other result.
//
//     mesh_check [--mesh-only] [--ngrid N] [--order K] [--cpu SECONDS] SCRIPT...
//
// `--ngrid` and `--order` replace those selectors of each script. With `--mesh-only` the run
// stops once meshed, before the solver, and only the split follows. The exit status is 0 only when
// every script was meshed, solved and split with valid meshes.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "graphics/program/modes.h"
#include "isolated.h"
#include "mesh/core/compmesh.h"
#include "mesh/refine/comprefine.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

/// A volume that a script expects within a tolerance of its own.
struct expected_volume {
    double value = 0;
    double tolerance = 0;  ///< absolute
};

/// From the line "! expect volume = V within T" (T absolute, or with % relative to V); none when
/// the script has no such line or expects it less closely than a millionth, which is then a claim
/// about its own grid size.
std::optional<expected_volume> exact_volume(const std::string& script) {
    static const std::regex line{R"(!\s*expect\s+volume\s*=\s*(\S+)\s+within\s+([0-9.eE+-]+)(%?))",
                                 std::regex::icase};
    std::smatch found;
    if (!std::regex_search(script, found, line)) return std::nullopt;
    const double value = std::strtod(found[1].str().c_str(), nullptr);
    const double within = std::strtod(found[2].str().c_str(), nullptr) *
                          (found[3].length() > 0 ? std::abs(value) / 100 : 1);
    if (!(within <= 1e-6 * std::abs(value))) return std::nullopt;
    return expected_volume{value, within};
}

/// The script with its `ngrid` and `order` selectors replaced; 0 keeps the script's own.
std::string with_selectors(std::string script, int ngrid, int order) {
    std::string chosen;
    for (const auto& [name, value] : {std::pair{"ngrid", ngrid}, {"order", order}}) {
        if (value == 0) continue;
        chosen += strformat(" %s = %d", name, value);
        const std::regex old{std::string{R"(\b)"} + name + R"(\s*=\s*\d+)", std::regex::icase};
        const std::regex select_line{R"((^|\n)(\s*select\b[^\n]*))", std::regex::icase};
        // Only the SELECT section's lines carry selectors; drop the old value there.
        std::smatch found;
        std::string rest = script, out;
        while (std::regex_search(rest, found, select_line)) {
            out +=
                found.prefix().str() + found[1].str() + std::regex_replace(found[2].str(), old, "");
            rest = found.suffix().str();
        }
        script = out + rest;
    }
    if (chosen.empty()) return script;
    const std::regex select{R"((^|\n)\s*select\b)", std::regex::icase};
    if (std::smatch found; std::regex_search(script, found, select))
        return found.prefix().str() + found.str() + chosen + found.suffix().str();
    const std::regex variables{R"((^|\n)(\s*variables\b))", std::regex::icase};
    return std::regex_replace(script, variables, "$1select" + chosen + "\n$2",
                              std::regex_constants::format_first_only);
}

/// Whether every face that bounds the brick is flat, so that its cells' volume is exact.
bool has_flat_faces(const domain& solid, int brick) {
    for (int f = 1; f <= solid.facelist.size(); ++f) {
        const facerec& face = solid.facelist[f];
        if (face.live && face.curved && (face.regions[0] == brick || face.regions[1] == brick))
            return false;
    }
    return true;
}

/// A mesh's faults, or its summary when it has none.
std::string judge_mesh(compmesh& mesh, const std::optional<expected_volume>& volume, bool& valid) {
    valid = false;
    if (std::string fault = mesh_fault(mesh); !fault.empty()) return "invalid: " + fault;
    if (std::string fault = brick_fault(mesh); !fault.empty()) return "invalid brick: " + fault;
    const double measure = mesh_measure(mesh);
    // As the solver integrates it. Its rule is exact for the Jacobian of a quadratic map, not for
    // that of a cubic one, whose degree is six.
    const double integrated = sample_as_solver(mesh).measure;
    const double tolerance = !volume            ? 0
                             : mesh.order() < 3 ? volume->tolerance
                                                : std::max(volume->tolerance, 1e-5 * volume->value);
    if (volume && !(std::abs(integrated - volume->value) <= tolerance))
        return strformat("invalid volume: %.12g, not %.12g", integrated, volume->value);
    valid = true;
    return strformat("ok: %d nodes, %d cells, measure %.10g, smallest angle %.3g",
                     mesh.node_count(), mesh.cell_count(), measure, smallest_angles(mesh).smallest);
}

/// Of the bricks of flat faces, the first whose volume refinement changed; else the largest change
/// of any brick, for information.
std::string compare_volumes(const domain& solid, const std::vector<double>& before,
                            const std::vector<double>& after, bool& valid) {
    double largest = 0;
    for (int brick = 1; brick < static_cast<int>(before.size()); ++brick) {
        const double change =
            std::abs(after[brick] - before[brick]) / std::max(before[brick], 1e-300);
        if (before[brick] == 0) continue;
        // Nodes stand on their faces to within a ten-millionth of the spacing.
        if (has_flat_faces(solid, brick) && change > 1e-6) {
            valid = false;
            return strformat("; invalid refinement: flat brick %d went from %.12g to %.12g", brick,
                             before[brick], after[brick]);
        }
        largest = std::max(largest, change);
    }
    return strformat("; bricks within %.2g of their volume", largest);
}

std::string judge(const std::string& script, bool solve) {
    const std::optional<expected_volume> volume = exact_volume(script);
    // As in a batch: notices go to the log, and a pause ends the run as Edit would.
    silent_mode = true;
    script_run job{script};
    const auto last_message = [&] {
        return job.ui.messages.empty() ? std::string{} : " (" + job.ui.messages.back() + ")";
    };
    std::string report;
    std::vector<double> meshed;
    int meshed_cells = 0;
    try {
        job.run_until(run_state::analyze);
        if (job.state() != run_state::analyze) return "refused before the solver" + last_message();
        compmesh& mesh = *job.root().mesh;
        bool valid = false;
        report = "meshed " + judge_mesh(mesh, volume, valid);
        if (!valid) return report;
        // Seen even if solving then runs out of time.
        std::printf("    %s\n", report.c_str());
        std::fflush(stdout);
        meshed = brick_volumes(mesh);
        meshed_cells = mesh.cell_count();
        if (const std::string message = solve ? job.failure() : std::string{}; !message.empty())
            return report + "; then refused: " + message + last_message();
    } catch (const stopcode&) {
        return (report.empty() ? "" : report + "; then ") + "stopped" + last_message();
    }
    compmesh& mesh = *job.root().mesh;
    bool valid = true;
    if (!solve) {
        report += "; not solved";
    } else if (mesh.cell_count() == meshed_cells) {
        report += "; not refined";
    } else {
        report += "; refined " + judge_mesh(mesh, volume, valid);
        if (valid) report += compare_volumes(*mesh.domain, meshed, brick_volumes(mesh), valid);
        if (!valid) return report;
    }
    const std::vector<double> solved = brick_volumes(mesh);
    const int cells = mesh.cell_count();
    for (int cell = 1; cell <= cells; ++cell) mesh.MEASURE[cell] = cell % 9 == 1;
    comprefine::refine(mesh, 0.5, 0, 1'000'000, false);
    if (mesh.cell_count() == cells) return report + "; invalid split: no cell was split";
    report += "; split " + judge_mesh(mesh, volume, valid);
    if (valid) report += compare_volumes(*mesh.domain, solved, brick_volumes(mesh), valid);
    return report;
}

}  // namespace

int main(int count, char** arguments) {
    int cpu_limit = 120, ngrid = 0, order = 0;
    bool solve = true;
    int k = 1;
    for (; k < count && std::string{arguments[k]} == "--mesh-only"; ++k) solve = false;
    for (; k + 1 < count && std::string{arguments[k]}.starts_with("--"); k += 2) {
        const std::string option = arguments[k];
        const int value = std::atoi(arguments[k + 1]);
        if (option != "--ngrid" && option != "--order" && option != "--cpu") {
            std::fprintf(stderr, "mesh_check: unknown option %s\n", option.c_str());
            return 2;
        }
        (option == "--ngrid" ? ngrid : option == "--order" ? order : cpu_limit) = value;
    }
    int failed = 0;
    for (; k < count; ++k) {
        std::ifstream file{arguments[k]};
        std::stringstream script;
        script << file.rdbuf();
        const std::string text = with_selectors(script.str(), ngrid, order);
        const auto start = std::chrono::steady_clock::now();
        const isolated_result run = run_isolated([&] { return judge(text, solve); }, cpu_limit);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool passed = run.fault.empty() && run.text.starts_with("meshed ok: ") &&
                            run.text.find("invalid") == std::string::npos &&
                            run.text.find("then") == std::string::npos &&
                            run.text.find("split ok") != std::string::npos;
        failed += passed ? 0 : 1;
        std::printf("%s (%.1f s): %s%s%s\n", arguments[k], seconds, run.fault.c_str(),
                    run.fault.empty() ? "" : ": ", run.text.c_str());
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
