// Meshes seeded random domains, and judges each by the validity of its mesh, by its exact area or
// volume, and by how well it reproduces a linear solution.
//
//     mesh_trials plane|solid FIRST_SEED COUNT [fingerprints|scripts] [ngrid=N] [order=K]
//
// With "fingerprints", each mesh that passes is printed as its node and cell counts and a hash of
// its nodes and cells, so that two builds can be shown to make the same meshes. With "scripts",
// the script of each domain is printed and nothing is meshed, so that a slow domain can be run
// and profiled on its own. `ngrid` and
// `order` mesh every domain at that grid size and cell order in place of the seed's own size and
// the default order; the domains are otherwise the same.
//
// The script of each failure is printed. Failures where the run stopped with a message are counted
// apart from faults: an invalid mesh, a wrong measure or solution, a crash or a hang. The exit
// status is 0 only when every domain passed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "fingerprint.h"
#include "isolated.h"
#include "mesh/core/compmesh.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

using std::numbers::pi;

/// A closed path, held at the exact solution, and the area that it encloses.
struct outline {
    std::string path;
    double area = 0;
};

struct trial {
    std::string script;
    double measure = 0;
};

std::string text_of(point2 p) { return strformat("%.17g,%.17g", p.x, p.y); }
std::string start_at(point2 p) { return "  start(" + text_of(p) + ") value(u)=exact"; }

outline polygon(const std::vector<point2>& corners) {
    outline made{start_at(corners.front()) + " line"};
    for (std::size_t k = 1; k <= corners.size(); ++k) {
        const point2 from = corners[k - 1], to = corners[k % corners.size()];
        made.path += k < corners.size() ? " to (" + text_of(to) + ")" : " to close\n";
        made.area += (from.x * to.y - from.y * to.x) / 2;
    }
    return made;
}

outline circle(point2 centre, double radius) {
    return {
        start_at(centre + point2{radius, 0}) + " arc(center=" + text_of(centre) + ") angle=360\n",
        pi * radius * radius};
}

/// Every outer boundary encloses the circle of radius 0.6 about the origin. Each quadrant of that
/// has room for one hole, so holes never meet; regions overlap them and each other freely.
class generator {
public:
    /// A selector of 0 keeps the seed's own grid size, or the default order.
    generator(int seed, int ngrid, int order) : random_(seed), ngrid_(ngrid), order_(order) {}

    trial plane() {
        const auto [base, area] = base_region(3, 1000);
        std::string regions;
        if (chance(0.2))
            regions = "region\n" + spline_loop();
        else
            for (int k = pick(0, 3); k > 0; --k) regions += "region\n" + inner_region();
        return {heading("", pick(1, 30)) + "boundaries\n" + base + regions + holes_ + "end\n",
                area};
    }

    trial solid() {
        const auto [base, area] = base_region(1, 5);
        const int layers = pick(1, 4);
        const int void_layer = chance(0.3) ? pick(1, layers) : 0;
        const bool dome = void_layer == 0 && layers > 1 && chance(0.3);

        // The surfaces are parallel, so the volume follows from the heights. A dome is a first
        // layer that is pinched out everywhere but in one circle.
        std::vector<double> heights{0};
        for (int k = 1; k <= layers; ++k)
            heights.push_back(heights.back() + (dome && k == 1 ? 0 : thickness(dome)));
        std::string surfaces = "extrusion z=shape";
        for (int k = 1; k <= layers; ++k)
            surfaces += dome && k == 1 ? ", shape+max(0, 0.15-2.4*((x+0.25)^2+(y+0.25)^2))"
                                       : strformat(", shape+%.17g", heights[k]);

        double volume = area * heights.back();
        std::string regions;
        if (dome) {
            regions = "region\n" + circle({-0.25, -0.25}, 0.25).path;
        } else if (void_layer != 0) {
            const outline cavity = hole(slot(3), between(0.08, 0.16));
            regions = strformat(
                          "limited region surface %d value(u)=exact surface %d value(u)=exact "
                          "layer %d void\n",
                          void_layer, void_layer + 1, void_layer) +
                      cavity.path;
            volume -= cavity.area * (heights[void_layer] - heights[void_layer - 1]);
        } else if (chance(0.15)) {
            regions = "region\n" + spline_loop();
        } else {
            for (int k = pick(0, 2); k > 0; --k)
                regions += (chance(0.5) ? strformat("limited region layer %d\n", pick(1, layers))
                                        : "region\n") +
                           inner_region();
        }
        const std::string lids =
            strformat("surface 1 value(u)=exact surface %d value(u)=exact\n", layers + 1);
        return {heading(surface_shape(), pick(2, 9)) + surfaces + "\nboundaries\n" + lids + base +
                    regions + holes_ + "end\n",
                volume};
    }

private:
    double between(double low, double high) {
        return low + (high - low) * std::ldexp(static_cast<double>(random_()), -32);
    }
    int pick(int low, int high) { return static_cast<int>(between(low, high + 1)); }
    bool chance(double share) { return between(0, 1) < share; }

    static point2 slot(int quadrant) {
        return {quadrant % 2 == 0 ? 0.28 : -0.28, quadrant < 2 ? 0.28 : -0.28};
    }

    std::string heading(const std::string& shape, int rows) const {
        const bool solid = !shape.empty();
        return std::string{solid ? "coordinates cartesian3\n" : ""} +
               strformat("select ngrid=%d regrid=off errlim=1e-6", ngrid_ != 0 ? ngrid_ : rows) +
               (order_ != 0 ? strformat(" order=%d", order_) : "") + "\nvariables u\n" +
               "definitions exact=1+2*x-3*y" + (solid ? "+z shape=" + shape : "") +
               " misfit=sqrt(integral((u-exact)^2)/integral(1))\nequations u: div(grad(u))=0\n";
    }

    std::vector<point2> star(point2 centre, double least, double most, int count) {
        std::vector<point2> corners;
        for (int k = 0; k < count; ++k) {
            const double angle = 2 * pi * (k + between(-0.3, 0.3)) / count;
            corners.push_back(centre +
                              between(least, most) * point2{std::cos(angle), std::sin(angle)});
        }
        return corners;
    }

    outline rounded_box() {
        const double x = between(0.7, 1.5), y = between(0.7, 1.5), radius = between(0.02, 0.3);
        return {start_at({0, -y}) +
                    strformat(" line to (%.17g,%.17g) fillet(%.17g) to (%.17g,%.17g) bevel(0.1)", x,
                              -y, radius, x, y) +
                    " to (" + text_of({-x, y}) + ") to (" + text_of({-x, -y}) + ") to close\n",
                4 * x * y - (1 - pi / 4) * radius * radius - 0.1 * 0.1 / 4};
    }

    /// A box with a thin slot in one side and a sharp spike on another.
    outline notched_box() {
        const double gap = between(0.005, 0.1), spike = between(0.03, 0.3);
        return polygon({{-1, -1},
                        {1, -1},
                        {1, -spike},
                        {1.8, 0},
                        {1, spike},
                        {1, 1},
                        {gap, 1},
                        {gap, 0.65},
                        {0, 0.65},
                        {0, 1},
                        {-1, 1}});
    }

    outline outer() {
        switch (pick(0, 4)) {
        case 0: return circle({0, 0}, between(0.7, 1.5));
        case 1: return rounded_box();
        case 2: return notched_box();
        default: return polygon(star({0, 0}, 0.8, 1.6, pick(8, 14)));
        }
    }

    outline hole(point2 centre, double radius) {
        return chance(0.5) ? circle(centre, radius)
                           : polygon(star(centre, radius / 2, radius, pick(4, 7)));
    }

    /// Region 1 and the area that is left of it by the holes, whose sizes span `size_ratio`.
    outline base_region(int most_holes, double size_ratio) {
        outline made = outer();
        made.path = "region 1\n" + made.path;
        for (int k = pick(0, most_holes); k > 0; --k) {
            const outline cut = hole(slot(k - 1), 0.16 * std::pow(size_ratio, -between(0, 1)));
            holes_ += "exclude\n" + cut.path;
            made.area -= cut.area;
        }
        return made;
    }

    std::string inner_region() {
        const point2 centre{between(-0.2, 0.2), between(-0.2, 0.2)};
        return hole(centre, between(0.05, 0.3)).path;
    }

    /// Nothing may cross a spline, so it has the last quadrant to itself.
    std::string spline_loop() {
        const std::vector<point2> knots = star(slot(3), 0.1, 0.16, 6);
        std::string path = start_at(knots.front()) + " spline";
        for (std::size_t k = 1; k < knots.size(); ++k) path += " to (" + text_of(knots[k]) + ")";
        return path + " to close\n";
    }

    double thickness(bool over_dome) {
        return !over_dome && chance(0.25) ? between(0.02, 0.06) : between(0.3, 1);
    }

    std::string surface_shape() {
        const double size = between(0.05, 0.2), wave = between(1, 3);
        switch (pick(0, 2)) {
        case 0: return "0";
        case 1: return strformat("%.3f*(2*x-y)", size);
        default: return strformat("%.3f*sin(%.2f*x+y)", size, wave);
        }
    }

    std::mt19937 random_;
    int ngrid_ = 0, order_ = 0;
    std::string holes_;
};

/// "ok" and the smallest angle, or what went wrong.
std::string judge(const trial& domain, bool fingerprint) {
    constexpr double measure_tolerance = 5e-3;  // curved sides are only quadratic
    constexpr double misfit_tolerance = 1e-3;
    script_run job{domain.script};
    job.ui.reply = answer::yes;  // go on past a warning; the result is judged all the same
    try {
        if (const std::string message = job.failure(); !message.empty())
            return "refused: " + message;
    } catch (const stopcode&) {
        return "stopped: " + job.ui.messages.at(0);
    }
    compmesh& mesh = *job.root().mesh;
    if (const std::string fault = mesh_fault(mesh); !fault.empty()) return "invalid: " + fault;
    if (const double ratio = mesh_measure(mesh) / domain.measure;
        !(std::abs(ratio - 1) < measure_tolerance))
        return strformat("invalid: %g times the exact measure", ratio);
    if (const double misfit = job.value("misfit"); !(misfit < misfit_tolerance))
        return strformat("invalid: the linear solution is off by %g", misfit);
    const std::string angle = strformat("ok %g", smallest_angles(mesh).smallest);
    return fingerprint ? angle + " " + mesh_fingerprint(mesh) : angle;
}

}  // namespace

int main(int count, char** arguments) {
    constexpr int cpu_limit = 300;
    constexpr std::size_t slowest_shown = 5;
    bool fingerprints = false, scripts = false, usable = count >= 4;
    int ngrid = 0, order = 0;
    for (int k = 4; k < count && usable; ++k) {
        const std::string option = arguments[k];
        const auto value = [&](const char* name, int& chosen) {
            if (!option.starts_with(name)) return false;
            chosen = std::atoi(option.c_str() + std::string{name}.size());
            return chosen > 0;
        };
        if (option == "fingerprints" && !fingerprints && !scripts)
            fingerprints = true;
        else if (option == "scripts" && !fingerprints && !scripts)
            scripts = true;
        else if (!value("ngrid=", ngrid) && !value("order=", order))
            usable = false;
    }
    const std::string kind = usable ? arguments[1] : "";
    if (kind != "plane" && kind != "solid") {
        std::fputs(
            "usage: mesh_trials plane|solid FIRST_SEED COUNT [fingerprints|scripts] [ngrid=N] "
            "[order=K]\n",
            stderr);
        return 2;
    }
    const int first = std::stoi(arguments[2]), trials = std::stoi(arguments[3]);
    int passed = 0, stopped = 0, sharpest_seed = 0;
    double smallest_angle = 180;
    std::vector<std::pair<double, int>> times;
    for (int seed = first; seed < first + trials; ++seed) {
        generator made{seed, ngrid, order};
        const trial domain = kind == "plane" ? made.plane() : made.solid();
        if (scripts) {
            std::printf("! seed %d\n%s", seed, domain.script.c_str());
            continue;
        }
        const isolated_result run =
            run_isolated([&] { return judge(domain, fingerprints); }, cpu_limit);
        times.emplace_back(run.cpu_seconds, seed);
        if (run.text.starts_with("ok ")) {
            if (fingerprints) std::printf("seed %d: %s\n", seed, run.text.c_str());
            ++passed;
            if (const double angle = std::stod(run.text.substr(3)); angle < smallest_angle) {
                smallest_angle = angle;
                sharpest_seed = seed;
            }
        } else {
            const bool with_message = run.fault.empty() && (run.text.starts_with("refused: ") ||
                                                            run.text.starts_with("stopped: "));
            stopped += with_message ? 1 : 0;
            std::printf("seed %d: %s%s\n%s\n", seed, run.fault.c_str(), run.text.c_str(),
                        domain.script.c_str());
        }
    }
    if (scripts) return 0;
    const int faults = trials - passed - stopped;
    std::printf(
        "%d of %d passed, %d stopped with a message, %d faults; smallest angle %.2g "
        "degrees\n",
        passed, trials, stopped, faults, smallest_angle);
    std::ranges::sort(times, std::greater{});
    std::string slowest;
    for (std::size_t k = 0; k < std::min(slowest_shown, times.size()); ++k)
        slowest += strformat(" %d %.1f s", times[k].second, times[k].first);
    std::printf("smallest angle in seed %d; slowest (CPU):%s\n", sharpest_seed, slowest.c_str());
    return passed == trials ? 0 : 1;
}
