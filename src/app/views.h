// The stored-plot viewer: replays the groups of a stored-plot file in a plot panel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "baselib/runtime/binfile.h"
#include "graphics/plotfile.h"
#include "graphics/plotpanel.h"

enum class view_state { start = 1, idle = 2, restart = 3, movie = 4, close = 5, last = 6 };

/// The least time between two frames of a movie, in milliseconds.
inline int movie_frame_delay = 500;

class plot_view;

/// The view that the viewer stepped last, also while another job is current; none once it closes.
/// The player commands act on it.
inline plot_view* current_view = nullptr;

/// The player commands only set the public members; the next `step` carries them out.
class plot_view {
public:
    plot_view(std::string path, plotpanel& panel, displaypad& pad);
    ~plot_view();
    plot_view(const plot_view&) = delete;
    plot_view& operator=(const plot_view&) = delete;

    /// False when the file cannot be opened.
    bool open() { return file_.open(path_); }

    /// Shows at most one group. A damaged file is an `exec_err`.
    void step();

    bool is_idle() const;
    void start_movie();
    /// Ends a movie and drops the steps that are still pending.
    void stop();

    int current_group() const { return current_; }  ///< From 1; 0 before the first.

    view_state state = view_state::start;
    int forward_steps = 0;
    int back_steps = 0;
    /// While set, the enlarged pane is exported from every group that is shown.
    std::optional<picture_format> movie_export;

private:
    void start();
    void play_movie();
    void show_last();
    void get_view(int first_group, int direction);
    bool read_group(int number, bool repaint);
    void report_end();
    void viewstatus();

    std::string path_;
    std::string name_;
    plotpanel& panel_;
    displaypad& pad_;
    binfile file_;
    plotfile::header header_;
    plotfile::group group_;
    std::vector<int> group_panes_;
    std::vector<std::int64_t> offsets_;  ///< Of each group reached so far, and of what follows.
    int current_ = 0;
    std::optional<std::int64_t> last_display_;  ///< Wall clock; none until a movie's first frame.
};
