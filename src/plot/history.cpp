/*
 * Records the values of the history requests as a run advances, keeps their number bounded, and
 * carries them over when the run root is rebuilt. Each new sample is added to the series of every
 * listed request and its time is appended last; once there are more times than the limit, times
 * and series are thinned together over the same runs of samples. All of them therefore keep equal
 * lengths, which is what pairs a value with its time. Across a rebuild the data waits in one
 * file-level store, filled by save_histories and emptied by restore_histories. The integration
 * routine stands apart and uses none of this state.
 */
#include "plot/history.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "plot/plot_state.h"
#include "plot/sampler.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace {

/// Below this limit there would be no interval to merge within.
constexpr int least_history_limit = 6;
/// A sample point may lie this far outside its cell, in area coordinates.
constexpr double point_tolerance = 0.01;

// compress_history divides by limit / 3 - 1 in integers: a limit of 5 would give 0, while 6 gives
// 1.
int history_limit(const pdedat& run) {
    return std::max(run.settings.history_limit, least_history_limit);
}

/// A point that lies in no cell records 0.
void sample_request(plotrec& request, plot_sampler& sampler) {
    // The series must exist before the loops below index them.
    request.size_histories();
    for (int p = 1; p <= request.series_per_expression(); ++p) {
        // A request without points has values that belong to no place, so no cell is looked for.
        const bool global = request.history_points.empty();
        // A successful search also sets the place at which `value` then evaluates the formulas, so
        // it must come first.
        const bool inside =
            !global && sampler.find(sampler.point(request.history_points[p]), point_tolerance);
        for (int e = 1; e <= request.history_values.size(); ++e) {
            const treevector& formulas = request.formulas[e];
            request.history_values[e][p].push(global   ? sampler.constant(formulas)
                                              : inside ? sampler.value(formulas)
                                                       : 0);
        }
    }
    // There is one versus value for each time, however many points the request has.
    if (request.versus) request.versus_values.push(sampler.constant(request.versus_formula));
}

/// Samples `first` to `last`, which compression turns into at most two.
struct sample_run {
    int first;
    int last;
};

/// Each run ends at the first sample that is `width` or more after its start.
std::vector<sample_run> runs_of(const dvector& times, double width) {
    // With times 0, 1, 2, 3, 4, 5 and a width of 2 the runs are samples 1 to 3 and 4 to 6. A width
    // of 0 puts each sample in a run of its own, so nothing is merged.
    std::vector<sample_run> runs;
    for (int first = 1; first <= times.size(); first = runs.back().last + 1) {
        int last = first;
        while (last < times.size() && times[last] - times[first] < width) ++last;
        runs.push_back({first, last});
    }
    return runs;
}

/// Replaces each run of three or more samples by the pair that `merge` makes of it.
template <class Merge>
void thin(dvector& series, const std::vector<sample_run>& runs, Merge merge) {
    // The runs hold positions in the series as it was before thinning, so the result is built
    // apart and moved in at the end.
    dvector kept;
    for (const auto [first, last] : runs) {
        // `last` belongs to the run, hence the 1 added for the end of the span.
        const std::span<const double> samples{&series[first], &series[last] + 1};
        if (samples.size() < 3) {
            for (const double sample : samples) kept.push(sample);
        } else {
            const auto [early, late] = merge(samples);
            kept.push(early);
            kept.push(late);
        }
    }
    series = std::move(kept);
}

struct saved_request {
    int write_count = 0;
    dvector3 series;
    dvector versus_values;
};

/// What outlives the run root while a stage rebuilds it.
struct saved_histories {
    // There is a single store, so a second save replaces the first.
    dvector abscissa;
    vector1<saved_request> requests;
} saved;

// Reads the first series, so the caller must have checked that there is one.
bool fits_request(const dvector3& series, const plotrec& request) {
    return request.kind == plot_kind::history && series.size() == request.expressions.size() &&
           series[1].size() == request.series_per_expression();
}

}  // namespace

void doplot::history_point(pdedat& run, const dvector2& solution, double time) {
    plot_state& plots = *run.plots;
    // Without histories not even the time is recorded.
    if (plots.history_list.empty()) return;
    const trace_scope trace{"doplot::history_point"};
    // The fits of all requests are brought up to this solution and time before any formula is
    // sampled.
    for (const int number : plots.history_list) {
        fitting::validate_fits(run, plots.plot_requests[number].fits, solution, time);
    }
    plot_sampler sampler{run};
    sampler.context.solution = &solution;
    sampler.context.time = time;
    for (const int number : plots.history_list)
        sample_request(plots.plot_requests[number], sampler);
    // The time goes in after the samples, so that compress_history finds times and series of equal
    // length.
    plots.history_times.push(time);
    if (plots.history_times.size() > history_limit(run)) compress_history(run);
}

void doplot::compress_history(pdedat& run) {
    plot_state& plots = *run.plots;
    dvector& times = plots.history_times;
    if (times.empty()) return;
    // A limit of 30 gives 9 intervals. A full run spans at least one of them, so there are at most
    // 9 and a shorter last one, and two samples from each make 20.
    const double width = (times.back() - times.front()) / (history_limit(run) / 3 - 1);
    // The runs are worked out once, before the times themselves are thinned, and then applied to
    // every series.
    const std::vector<sample_run> runs = runs_of(times, width);

    // The pair stands at the quarter points of its run: times from 0 to 8 become 2 and 6.
    thin(times, runs, [](std::span<const double> t) {
        return std::pair{std::lerp(t.front(), t.back(), 0.25),
                         std::lerp(t.front(), t.back(), 0.75)};
    });
    // The smaller value comes first whatever the order in time: 5, 9, 1 becomes 1, 9.
    const auto extremes = [](std::span<const double> values) {
        return std::ranges::minmax(values);
    };
    for (const int number : plots.history_list) {
        plotrec& request = plots.plot_requests[number];
        for (dvector2& expression : request.history_values) {
            for (dvector& series : expression) thin(series, runs, extremes);
        }
        if (request.versus) thin(request.versus_values, runs, extremes);
    }
}

double doplot::simpsint(const dvector& x, const dvector& y) {
    const auto trapezoid = [&](int i) { return (x[i + 1] - x[i]) * (y[i] + y[i + 1]) / 2; };
    double sum = 0;
    int i = 1;
    for (; i + 1 < x.size(); i += 2) {
        const double h1 = x[i + 1] - x[i], h2 = x[i + 2] - x[i + 1], h = h1 + h2;
        // Each of these is a divisor below. The sum can vanish even when neither step does, if the
        // abscissa turns back by an equal amount.
        if (h1 == 0 || h2 == 0 || h == 0) {
            sum += trapezoid(i) + trapezoid(i + 1);
            continue;
        }
        // The parabola through the three points is y[i] + slope s + bend s (s - h1).
        const double slope = (y[i + 1] - y[i]) / h1;
        const double bend = ((y[i + 2] - y[i]) / h - slope) / h2;
        // For y = x * x at 0, 1 and 3, slope and bend are both 1 and the sum is 0 + 0 + 27 / 3 =
        // 9, the exact integral.
        sum += y[i] * h + h * h * (slope - bend * h1) / 2 + bend * h * h * h / 3;
    }
    // Four points leave the interval from 3 to 4 for a trapezoid. With fewer than two points
    // nothing is added and the result is 0.
    return i < x.size() ? sum + trapezoid(i) : sum;
}

void plot::save_histories(const plotrecvector& requests, const dvector& abscissa) {
    saved = {abscissa, {}};
    // Requests of other kinds are stored too, because restoring matches by position and needs
    // their write counts.
    for (const plotrec& request : requests) {
        saved.requests.push({request.write_count, request.history_values, request.versus_values});
    }
}

void plot::restore_histories(plotrecvector& requests, dvector& abscissa) {
    // Taking the data out empties the store, so the same histories cannot be restored twice.
    saved_histories kept = std::exchange(saved, {});
    abscissa = std::move(kept.abscissa);
    // Runs to the longer of the two lists, so that saved series whose request is gone are noticed
    // as well as requests that are new.
    for (int number = 1; number <= std::max(requests.size(), kept.requests.size()); ++number) {
        const saved_request old = kept.requests.get(number);
        plotrec* request = number <= requests.size() ? &requests[number] : nullptr;
        // Only a request that had series must match in kind, expressions and points. One saved
        // without any may have become a history since.
        if (!old.series.empty() && !(request && fits_request(old.series, *request))) {
            exec_err("Inconsistent History Restore");
        }
        if (!request) continue;
        request->write_count = old.write_count;
        if (request->kind != plot_kind::history) continue;

        // A history that is new in this stage reads 0 for the stages before it.
        request->history_values = old.series;
        // Gives a history without saved series its full set, so that the loop below can bring each
        // one to the length of the abscissa.
        request->size_histories();
        for (dvector2& expression : request->history_values) {
            for (dvector& series : expression) series.resize(abscissa.size());
        }
        request->versus_values = old.versus_values;
        // A request that no longer has a versus formula drops the old values.
        request->versus_values.resize(request->versus ? abscissa.size() : 0);
    }
}
