// Everything a run keeps for its plots: the requests, their lists and the styles they are drawn in.
#pragma once

#include <array>
#include <exception>
#include <memory>

#include "plot/plotbase.h"
#include "plot/plotframe.h"
#include "plot/plotrec.h"
#include "plot/status.h"
#include "plot/timerec.h"

struct plot_state {
    plotframe& frame(plot_class which) { return plot_frames[static_cast<int>(which)]; }

    plotrecvector plot_requests;
    plotbasevector plot_bases;
    /// The bare SUMMARY of a run with modes, whose reports make up the eigenvalue list.
    std::unique_ptr<plotrec> eigen_summary;

    // Request numbers, by section.
    nvector monitor_list;
    nvector plot_list;
    nvector history_list;
    nvector export_list;
    nvector error_plots;  ///< the requests that use the nodal error

    timerecvector plot_times;
    dvector history_times;  ///< the time, or stage number, of each history sample

    // Pane numbers of the two groups that the panel shows in turn.
    nvector monitor_panes;
    nvector plot_panes;
    int eigenvalue_pane = 0;
    bool plots_on_show = false;
    bool monitors_on_show = false;

    std::array<plotframe, plot_class_count> plot_frames;
    view3d default_view;  ///< set in SELECT; SURFACE requests start from it
    view3d mesh_view;     ///< of the Mesh pane
    status_picture status;

    int redraw_barriers = 0;  ///< While there are any, the user cannot have a picture drawn again.
};

/// Marks work that lets events through while a mesh or a picture is half made. Work that is broken
/// off by an exception stays half made, and so its barrier remains.
class redraw_barrier {
public:
    explicit redraw_barrier(plot_state& plots) : plots_{plots} { ++plots_.redraw_barriers; }
    redraw_barrier(const redraw_barrier&) = delete;
    redraw_barrier& operator=(const redraw_barrier&) = delete;
    ~redraw_barrier() {
        if (std::uncaught_exceptions() == exceptions_) --plots_.redraw_barriers;
    }

private:
    plot_state& plots_;
    int exceptions_ = std::uncaught_exceptions();
};
