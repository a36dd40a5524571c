/*
 * Makes one drawing of a request: a table indexed by the plot kind picks a frame style and a
 * member function, and a short-lived object runs it. That function typically validates the plot
 * mesh, evaluates the formulas on it, renders, adds the labels and then writes the PRINT output.
 * Range, integrals and plot box are left in the request, where the renderers and exporters find
 * them. A result of false means that there is no picture to export, though files may have been
 * written.
 */
#include "plot/picture.h"

#include <string_view>

#include "graphics/grafcore.h"
#include "graphics/plotpanel.h"
#include "mesh/core/compmesh.h"
#include "plot/doplot3.h"
#include "plot/export/exporter.h"
#include "plot/plot_state.h"
#include "plot/plotdata.h"
#include "plot/print_file.h"
#include "plot/renderers.h"
#include "plot/sampler.h"
#include "plot/text_plots.h"
#include "plot/time_plot.h"
#include "solve/pdedat.h"

namespace doplot {
namespace {

/// The bounds of the RANGE clause, with no data yet.
plotrange requested_range(const plotrec& request) {
    plotrange range;
    // Both bounds are needed; with one missing the range stays as constructed.
    if (!request.range_min || !request.range_max) return range;
    plot_sampler sampler{*request.run};
    range.low = sampler.constant(request.range_min);
    range.high = sampler.constant(request.range_max);
    // A fixed range given as 5 to 2 becomes 2 to 5; one that is not fixed stays in the order
    // given.
    if (request.fixed_range && range.low > range.high) std::swap(range.low, range.high);
    return range;
}

/// Each of the `draw_` members returns whether it has made a picture to export.
class picture {
public:
    // Range and integrals live in the request and outlast this object, so they are reset here;
    // otherwise a redraw would start from the results of the last one.
    picture(plotrec& request, plotwindow& window, plot_class style, bool may_print)
        : request_{request},
          run_{*request.run},
          base_{request.base()},
          frame_{&window, &run_.plots->frame(style)},
          may_print_{may_print},
          print_{may_print && request.print} {
        request.range = requested_range(request);
        request.integrals.clear();
        if (style == plot_class::summary) return;
        plot::fixcolors(*frame_.style, request.colours, run_.settings.colorcycle,
                        run_.settings.thermal_colors);
    }

    // The integrals come before the rendering and the printing, since the exporter takes them.
    // Printing does not depend on whether a picture was drawn, so PRINTONLY still writes its file.
    bool draw_elevation() {
        if (!plotbase1::validate_1dplot_mesh(base_, *run_.mesh)) return empty_plot();
        const dvector2 curves = plot::build_line_data(base_, request_.formulas, request_.range);
        if (request_.integrate) request_.integrals = plot::integrate_1dplot(request_, curves);
        const bool drawn = unless_print_only([&] { plot::elevation(request_, frame_, curves); });
        if (print_) exporter::print_lineout(request_, curves, request_.integrals);
        return drawn;
    }

    // An empty mesh ends this form without the message that the other forms show.
    bool draw_grid1() {
        if (!plotbase1::validate_1dplot_mesh(base_, *run_.mesh)) return false;
        plot::elevation(request_, frame_,
                        {plot::build_grid_data(base_, request_.formulas[1], request_.range)});
        return finish();
    }

    bool draw_grid2() {
        if (!base_.validate_plot_mesh(*run_.mesh)) return empty_plot();
        // The two formulas give positions, not plotted values, so their ranges are kept out of the
        // request's.
        plotrange unused;
        const dvector xs = plot::build_contour_data(base_, request_.formulas[1], unused);
        const dvector ys = plot::build_contour_data(base_, request_.formulas[2], unused);
        request_.plot_box = base_.extent.xy();
        return unless_print_only([&] { plot::grid_plot(request_, frame_, xs, ys); });
    }

    // An empty section still gets its message, legend and labels, and counts as a picture. The
    // legend has titles but no levels.
    bool draw_grid3() {
        if (!doplot3::grid_plot3(request_, frame_)) message_plot(frame_, empty_message);
        plotcore::legend_contents legend{.titles = request_.captions, .levels = {}};
        legend.titles.push(plot::view_string(request_.view));
        grafcore::select_layer(frame_, side_layer);
        plotcore::level_table(frame_, legend);
        return finish();
    }

    bool draw_contour() {
        if (!validate_area()) return empty_plot();
        // Copied before scalar_values passes the request's range to the data builder, so that the
        // second formula starts from the RANGE clause and not from the first one's data.
        plotrange second_range = request_.range;
        const dvector first = scalar_values();
        const bool paired = request_.formulas.size() > 1;
        const dvector second =
            paired ? plot::build_contour_data(base_, request_.formulas[2], second_range)
                   : dvector{};
        const auto render = [&] {
            // The file covers the first formula alone: it is finished before the second set of
            // contours is added.
            print_file trace{request_, may_print_ && request_.trace, request_.write_count};
            plot::contour_plot(request_, frame_, first, trace.get());
            trace.finish();
            if (paired) plot::add_contour_plot(request_, frame_, second_range, second);
        };
        // The traces are a by-product of the picture, which PRINTONLY then throws away.
        if (request_.trace && request_.print_only) {
            render();
            grafcore::clear_frame(frame_);
        }
        // Under PRINTONLY this returns false without rendering, so the traces made above are not
        // written twice.
        const bool drawn = unless_print_only(render);
        // A request with traces has its output from them and gets no table of values as well.
        if (print_ && !request_.trace)
            exporter::print_2dplot(request_, first, paired ? &second : nullptr);
        return drawn;
    }

    bool draw_surface() {
        if (!validate_area()) return empty_plot();
        const dvector values = scalar_values();
        const bool drawn = unless_print_only([&] { plot::surface_plot(request_, frame_, values); });
        if (print_) exporter::print_2dplot(request_, values);
        return drawn;
    }

    bool draw_vector() {
        if (!validate_area()) return empty_plot();
        const dpointvector field =
            plot::build_vector_data(base_, request_.formulas[1], request_.range);
        const bool drawn = unless_print_only([&] { plot::vector_plot(request_, frame_, field); });
        if (print_) exporter::print_2dplot(request_, field);
        return drawn;
    }

    bool draw_streamline() { return message("UNIMPLEMENTED PLOT FORM"); }

    bool draw_history() {
        // The print flag goes along because time_plot handles the output itself.
        time_plot(request_, frame_, print_);
        return finish();
    }

    bool draw_summary() {
        current_panel().hideview(frame_.window->pane, side_layer);
        summary_plot(request_, frame_, print_);
        return finish();
    }

private:
    static constexpr const char* empty_message = "EMPTY PLOT DOMAIN";

    /// Also chooses the part of the plane that is shown.
    bool validate_area() {
        if (!base_.validate_plot_mesh(*run_.mesh)) return false;
        // The picture is fitted to the mesh when it shows a part of the domain, or when the mesh
        // moves and no frame was set; otherwise it keeps the full extent, so that successive
        // pictures have the same scale.
        const bool follows_mesh =
            base_.zoomonly || base_.region > 0 || (run_.settings.moving && !base_.framed);
        request_.plot_box = follows_mesh ? base_.meshbox : base_.extent.xy();
        return true;
    }

    void integrate(const dvector& values) {
        if (request_.integrate) request_.integrals.push(plot::integrate_2dplot(request_, values));
    }

    dvector scalar_values() {
        dvector values = plot::build_contour_data(base_, request_.formulas[1], request_.range);
        integrate(values);
        return values;
    }

    // Returns false under PRINTONLY, which tells the caller that there is nothing to export. Data
    // must be computed outside the renderer if it is to be printed as well.
    template <class Renderer>
    bool unless_print_only(Renderer render) {
        if (request_.print_only) return false;
        render();
        return finish();
    }

    // Labels go on after the renderer is done, and the redraw comes last so that it shows them.
    bool finish() {
        plot_labels(request_, frame_, request_.kind != plot_kind::summary);
        grafcore::redraw(frame_);
        return true;
    }

    // The false result lets a draw function return the message directly: it is shown but not
    // exported.
    bool message(std::string_view text) {
        message_plot(frame_, text);
        grafcore::redraw(frame_);
        return false;
    }

    // PRINTONLY skips the message too; the result is false either way.
    bool empty_plot() { return !request_.print_only && message(empty_message); }

    // Initialised in this order: run_ and base_ are read from request_, and frame_ takes its style
    // from run_.
    plotrec& request_;
    pdedat& run_;
    plotbase& base_;
    drawframe frame_;
    bool may_print_;
    bool print_;
};

// The style is needed before the member function runs, because the constructor sets up the frame
// with it.
struct picture_kind {
    plot_class style;
    bool (picture::*draw)();
};

/// In the order of `plot_kind`.
constexpr picture_kind picture_kinds[] = {
    {plot_class::elevation, &picture::draw_elevation},
    {plot_class::elevation, &picture::draw_grid1},
    {plot_class::grid, &picture::draw_grid2},
    {plot_class::grid, &picture::draw_grid3},
    {plot_class::contour, &picture::draw_contour},
    {plot_class::surface, &picture::draw_surface},
    {plot_class::contour, &picture::draw_vector},
    {plot_class::contour, &picture::draw_streamline},
    {plot_class::history, &picture::draw_history},
    {plot_class::summary, &picture::draw_summary},
};

}  // namespace

// The kind is used as an index without a check, so a new plot_kind needs its row at the same place
// in the table.
bool draw_picture(plotrec& request, plotwindow& window, bool may_print) {
    const picture_kind& kind = picture_kinds[static_cast<int>(request.kind)];
    return (picture{request, window, kind.style, may_print}.*kind.draw)();
}

}  // namespace doplot
