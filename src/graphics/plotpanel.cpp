/*
 * Keeps the panes of a job and turns requests into changes of their lists, masks and mode words,
 * then calls the virtual hooks so that a derived widget can follow. Panes exist only after
 * `createplotpanel`. Hiding works in two stages: `hideview` changes `layer_mask`, and the display
 * methods copy that to `shown_mask` and lay out the panes through `showlayout`. Exports run from
 * `exportplot` through `write_picture` to the PostScript writer or to `save_bitmap`.
 */
#include "graphics/plotpanel.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "graphics/postscript.h"

namespace {

plotpanel* panel_on_view = nullptr;

}  // namespace

// The fallback panel is made on first use and has no panes, so operations on it that name a pane
// do nothing.
plotpanel& current_panel() {
    static plotpanel unseen;
    return panel_on_view ? *panel_on_view : unseen;
}

plotpanel* set_current_panel(plotpanel* panel) { return std::exchange(panel_on_view, panel); }

// The comparison is exact, so "png" in lower case counts as unknown.
std::string picture_format::extension() const {
    constexpr std::pair<std::string_view, const char*> formats[] = {
        {"BMP", ".bmp"}, {"PNG", ".png"}, {"PPM", ".ppm"}, {"XPM", ".xpm"}, {"EPS", ".eps"}};
    for (const auto& [format, ending] : formats)
        if (format == name) return ending;
    return {};
}

// With panes 0 to 2 present and n = 4, panes 1 and 2 are emptied and get full masks, then 3 and 4
// are added. Pane 0 keeps its picture. Adding at the end of a deque leaves the existing windows at
// their addresses, which callers of `setplot` rely on.
void plotpanel::createplotpanel(int n) {
    if (n > highest_pane()) {
        for (int pane = 1; pane <= highest_pane(); ++pane) {
            windows_[pane].clear();
            windows_[pane].layer_mask = windows_[pane].shown_mask = plotwindow::all_layers;
        }
        while (highest_pane() < n) windows_.emplace_back(highest_pane() + 1);
    }
    panes_added();
}

void plotpanel::clearplotpanel() {
    // Assigns in place instead of removing windows, so pointers from `setplot` stay valid.
    for (plotwindow& window : windows_) window = plotwindow{window.pane};
    showlayout(0);
}

plotwindow* plotpanel::setplot(int pane, bool clear) {
    if (!has_pane(pane)) return nullptr;
    if (clear) windows_[pane].clear();
    return &windows_[pane];
}

void plotpanel::setcaption(int pane, const std::string& text) {
    if (!has_plot_pane(pane)) return;
    windows_[pane].caption = text;
    repaint_pane(pane);
}

void plotpanel::setmodemap(int pane, int request, int mode, int sequence) {
    if (has_plot_pane(pane)) windows_[pane].words = {request, mode, sequence};
}

void plotpanel::setplotseq(int pane, int sequence) {
    if (has_plot_pane(pane)) windows_[pane].words.sequence = sequence;
}

void plotpanel::hideview(int pane, int layer) {
    if (!has_plot_pane(pane)) return;
    // For layer 1 a full mask of 7 becomes 7 & ~2 = 5. What is on view stays until a display
    // method copies the mask.
    windows_[pane].layer_mask &= layer == plot_layer || layer == side_layer ? ~(1u << layer) : 0;
}

void plotpanel::displayall() {
    for (int pane = 1; pane <= highest_pane(); ++pane)
        windows_[pane].shown_mask = windows_[pane].layer_mask;
    showlayout(highest_pane());
}

void plotpanel::displayplotgroup(const std::vector<int>& panes) {
    for (int pane = 1; pane <= highest_pane(); ++pane) windows_[pane].shown_mask = 0;
    // Entries beyond the number of plot panes are ignored. An entry that names no plot pane shows
    // nothing but still counts in the layout.
    const int count = std::min(static_cast<int>(panes.size()), highest_pane());
    for (int i = 0; i < count; ++i)
        if (has_plot_pane(panes[i])) windows_[panes[i]].shown_mask = windows_[panes[i]].layer_mask;
    showlayout(count);
}

// Any new layout also ends an enlargement; `implode` uses this by laying out the same count again.
void plotpanel::showlayout(int count) {
    laid_out_ = count;
    blown_up_ = no_pane;
    arrange();
}

void plotpanel::explode(int pane) {
    if (!has_pane(pane) || blown_up_ != no_pane) return;
    blown_up_ = pane;
    arrange();
}

void plotpanel::implode(int pane) {
    if (pane == blown_up_) showlayout(laid_out_);
}

void plotpanel::redraw(int pane) {
    if (has_pane(pane)) repaint_pane(pane);
    dialog::pump_events();
}

void plotpanel::writeplot(binfile& file, int pane, int frame) const {
    if (!has_pane(pane)) return;
    // Three layers with a step of 4 give each list its own number: frame 2 has 8, 9 and 10.
    // `readplot` computes the same numbers from the pane, so a frame must be read into the pane
    // whose number it was written under.
    for (int layer = head_layer; layer <= side_layer; ++layer)
        windows_[pane].lists[layer].write(file, 4 * frame + layer);
}

void plotpanel::readplot(binfile& file, int pane, bool repaint) {
    if (!has_pane(pane)) return;
    for (int layer = head_layer; layer <= side_layer; ++layer)
        windows_[pane].lists[layer].read(file, 4 * pane + layer);
    if (repaint) repaint_pane(pane);
}

void plotpanel::set_export_target(const std::string& stem, displaypad* pad) {
    export_stem_ = stem;
    export_pad_ = pad;
}

// A mode takes precedence over a sequence. With stem "run", request 3 and ".png", mode 2 gives
// "run03_02.png", mode 0 with sequence 12 gives "run03_012.png", and zeros in both give
// "run03.png".
std::string plotpanel::export_name(const plotwindow& window, const std::string& extension) const {
    const auto [request, mode, sequence] = window.words;
    const char* const stem = export_stem_.c_str();
    if (mode != 0) return strformat("%s%02d_%02d%s", stem, request, mode, extension.c_str());
    if (sequence != 0)
        return strformat("%s%02d_%03d%s", stem, request, sequence, extension.c_str());
    return strformat("%s%02d%s", stem, request, extension.c_str());
}

void plotpanel::exportplot(int pane, const std::string& format, int size, int pen_width) {
    if (!has_pane(pane) || export_stem_.empty()) return;
    const picture_format picture{format, std::min(size, picture_format::max_width), pen_width};
    const std::string extension = picture.extension();
    if (extension.empty()) {
        pause_box(strformat("Illegal Export Format: %s", format.c_str()));
        return;
    }
    if (!write_picture(windows_[pane], picture, export_name(windows_[pane], extension))) {
        count_failure();
        dialog::message_box("Pause", "Auto Export Failed!");
    }
}

bool plotpanel::write_picture(const plotwindow& window, const picture_format& format,
                              const std::string& path) {
    // Stands in when no pad is set, so the progress calls below need no null check.
    displaypad unseen;
    displaypad& pad = export_pad_ ? *export_pad_ : unseen;
    const pad_line writing{pad, "Writing:"};
    // Without a slash `find_last_of` gives `npos`, and adding 1 wraps to 0, so the whole path is
    // shown.
    pad.report(0, path.substr(path.find_last_of('/') + 1));

    if (format.name == "EPS") return postscript::write_file(window, format.pen_factor(), path);
    return save_bitmap(window, format, path);
}
