/*
 * Plays stored plot groups from a file back into the panes. Commands set a state or add to the
 * step counts, and each call of `step` then does one piece of that work. Groups are numbered from
 * 1, and `offsets_` holds the starts of those found so far, so a group can be reached only after
 * the ones before it have been read. Reading a group also moves the current position, and showing
 * one refreshes the status lines as well.
 */
#include "app/views.h"

#include <algorithm>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "solve/pdedat.h"

// The name is taken from the member `path_`, as the parameter has been moved from; `path_` must
// therefore be declared before `name_`.
plot_view::plot_view(std::string path, plotpanel& panel, displaypad& pad)
    : path_{std::move(path)}, name_{bstring::split_path(path_).name}, panel_{panel}, pad_{pad} {}

plot_view::~plot_view() {
    // Another view may have become the current one, and its pointer must stay.
    if (current_view == this) current_view = nullptr;
}

bool plot_view::is_idle() const {
    return state == view_state::idle && forward_steps == 0 && back_steps == 0;
}

void plot_view::start_movie() {
    state = view_state::movie;
    // Without a last display time the first movie step shows a group at once instead of waiting
    // out the delay.
    last_display_.reset();
}

void plot_view::stop() {
    state = view_state::idle;
    forward_steps = back_steps = 0;
}

// A state other than idle goes before queued steps, and forward steps go before backward ones. For
// last and restart, `stop` comes first, so the next call does not repeat them and older queued
// steps are dropped.
void plot_view::step() {
    switch (state) {
    case view_state::start: return start();
    case view_state::movie: return play_movie();
    case view_state::last: stop(); return show_last();
    case view_state::restart: stop(); return get_view(1, 1);
    case view_state::close: return;
    case view_state::idle: break;
    }
    if (forward_steps > 0) {
        --forward_steps;
        get_view(current_ + 1, 1);
    } else if (back_steps > 0) {
        --back_steps;
        get_view(current_ - 1, -1);
    }
}

void plot_view::start() {
    constexpr int most_panes = 9998;
    header_ = plotfile::read_header(file_);
    if (file_.at_end() || header_.panes > most_panes) exec_err("GARBLED PLOTFILE");
    // The first group starts right after the header; the other offsets are learned as groups are
    // read.
    offsets_ = {file_.tell()};
    panel_.createplotpanel(header_.panes);
    state = view_state::idle;
    // Queues a step, so the next call of `step` shows a group without any command from the user.
    forward_steps = 1;
}

// Waits in short naps and returns after each, so the caller keeps control. With a delay of 100, a
// call 40 ms after the last display only naps; one at 100 ms goes on to the next group.
void plot_view::play_movie() {
    constexpr int nap_msec = 5;
    if (last_display_ && timeutil::wall_msec(*last_display_) < movie_frame_delay)
        platform::sleep_msec(nap_msec);
    else
        get_view(current_ + 1, 1);
}

void plot_view::show_last() {
    {
        // The inner block removes this status line before `get_view` puts up its own. Each group
        // read adds an offset, so the loop moves on until the data ends, without repainting.
        const pad_line reading{pad_, "Reading Group", current_ + 1};
        while (read_group(static_cast<int>(offsets_.size()), false)) {
            reading.update_num(current_ + 1);
            dialog::pump_events();
        }
    }
    // The last offset is where reading stopped, not a group: after 3 groups there are 4 offsets,
    // which gives 3.
    const int last = static_cast<int>(offsets_.size()) - 1;
    if (last < 1) return report_end();
    get_view(last, -1);
}

/// Shows a group. With a pane enlarged, goes on in `direction` to a group that has that pane.
void plot_view::get_view(int first_group, int direction) {
    // Any value below 1 counts as no pane enlarged.
    const int enlarged = std::max(panel_.blown_up_pane(), 0);
    // With pane 3 enlarged, going forward passes over a group with panes 1 and 2 and stops at the
    // next that has 3. Groups passed over still become the current one.
    for (int number = first_group;; number += direction) {
        if (number < 1) return dialog::message_box(name_, "No Earlier Plot Data");
        if (!read_group(number, true)) return report_end();
        if (enlarged == 0 || std::ranges::count(group_panes_, enlarged) > 0) break;
        dialog::pump_events();
    }
    // Taken before the drawing, so the time spent on drawing counts towards the movie delay.
    last_display_ = timeutil::wall_msec();
    viewstatus();
    if (enlarged == 0) return panel_.displayplotgroup(group_panes_);
    if (movie_export)
        panel_.exportplot(enlarged, movie_export->name, movie_export->width,
                          movie_export->pen_width);
    panel_.redraw(enlarged);
}

/// Reads a group whose offset is known into the panes. False at the end of the data.
bool plot_view::read_group(int number, bool repaint) {
    if (number < 1 || number > std::ssize(offsets_)) return false;
    file_.seek(offsets_[number - 1]);
    const std::optional<plotfile::group> group = plotfile::read_group(file_, header_);
    if (!group || group->frames == 0) return false;

    const pad_line progress{pad_, "Frame", 1};
    std::vector<int> panes;
    for (int frame = 1; frame <= group->frames; ++frame) {
        progress.update_num(frame);
        panes.push_back(plotfile::read_frame(file_, panel_, repaint));
    }
    // A group without its end counts as the end of the data. The members below are set only after
    // this test, so a partial group does not become the current one.
    if (!plotfile::read_group_end(file_)) return false;

    group_ = *group;
    group_panes_ = std::move(panes);
    current_ = number;
    // Only the furthest known group adds an offset. With 3 offsets, reading group 3 adds a fourth,
    // while reading group 2 again adds none.
    if (number == std::ssize(offsets_)) offsets_.push_back(file_.tell());
    return true;
}

// The end of the data is the normal end of a movie, so that passes without a message and also ends
// the export.
void plot_view::report_end() {
    if (state != view_state::movie) return dialog::message_box(name_, "No More Plot Data");
    state = view_state::idle;
    movie_export.reset();
}

void plot_view::viewstatus() {
    // Clears the old lines first, because some values below are reported only when they apply.
    pad_.unreport(0);
    pad_.report_str(0, "CPU time", pdedat::time_string(group_.cpu_msec));
    if (group_.stage > 0) pad_.report_num(0, "STAGE", group_.stage);
    if (group_.grid > 0) pad_.report_num(0, "GRID", group_.grid);
    if (header_.modes > 0) pad_.report_num(0, "MODES", header_.modes);
    if (header_.time_dependent) {
        pad_.report_num(0, "STEP", group_.cycle);
        pad_.report_real(0, "TIME", group_.time);
    }
    pad_.report_num(0, "NODES", group_.nodes);
    pad_.report_num(0, "CELLS", group_.cells);
    pad_.report_real(0, "RMS Error", group_.rms_error);
}
