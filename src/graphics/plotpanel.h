// The plot panel of a job: its numbered panes, which of them are on view, and their export.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "graphics/plotwindow.h"

class binfile;
class displaypad;

/// What to write when a pane is exported.
struct picture_format {
    std::string name;   ///< "BMP", "PNG", "PPM", "XPM" or "EPS".
    int width = 1024;   ///< In pixels; the height is three quarters of it.
    int pen_width = 0;  ///< In thousandths of the width; 0 for the default.

    static constexpr int max_width = 7232;

    int height() const { return 3 * width / 4; }
    int pen_factor() const { return pen_width == 0 ? 1 : pen_width & 0xff; }

    /// The ending of file names, with its point; empty for an unknown format.
    std::string extension() const;
};

/// Pane 0 is the Mesh pane and panes 1 to n hold the plots. Operations ignore a pane that does not
/// exist. This class keeps the pictures; the widget that derives from it shows them.
class plotpanel {
public:
    static constexpr int no_pane = -1;

    virtual ~plotpanel() = default;

    /// Makes sure that panes 0 to n exist. When that adds panes, the older plot panes are emptied.
    void createplotpanel(int n);

    /// Empties and hides every pane, and forgets what they showed.
    void clearplotpanel();

    /// The pane's window, emptied first if `clear` is set; null when there is no such pane. A
    /// window stays at its address as long as the panel lives.
    plotwindow* setplot(int pane, bool clear);

    void setcaption(int pane, const std::string& text);
    void setmodemap(int pane, int request, int mode, int sequence);
    void setplotseq(int pane, int sequence);

    /// Drops layer 1 or 2 from the pane's next display; any other number drops the whole pane.
    void hideview(int pane, int layer);

    /// Shows every plot pane, or exactly the listed ones.
    void displayall();
    void displayplotgroup(const std::vector<int>& panes);

    /// Shows one pane enlarged, unless another one already is; `implode` restores the grid.
    void explode(int pane);
    void implode(int pane);

    /// Repaints the pane and pumps events, so a halt may leave this call.
    void redraw(int pane);

    /// Writes the pane's three lists to a stored-plot file as those of frame number `frame`.
    void writeplot(binfile& file, int pane, int frame) const;
    void readplot(binfile& file, int pane, bool repaint);

    /// Writes the pane's picture into the working directory, under a name made of the export stem
    /// and the pane's mode words. A pen width of 0 means the thinnest line. A format that cannot be
    /// written, EMF among them, is reported through `pause_box`, which stops the run on "Edit".
    void exportplot(int pane, const std::string& format, int size, int pen_width);

    /// Writes a picture to `path`, showing the name on the status pad meanwhile. False on failure.
    bool write_picture(const plotwindow& window, const picture_format& format,
                       const std::string& path);

    /// Sets the start of exported file names, and the pad that shows an export's progress.
    /// Nothing is exported until there is a stem.
    void set_export_target(const std::string& stem, displaypad* pad);
    std::string export_name(const plotwindow& window, const std::string& extension) const;

    int highest_pane() const { return static_cast<int>(windows_.size()) - 1; }
    int blown_up_pane() const { return blown_up_; }
    int laid_out_count() const { return laid_out_; }
    const plotwindow& window(int pane) const { return windows_.at(pane); }

protected:
    /// Hooks for the widget: panes were added; captions, masks or the enlarged pane have changed;
    /// a picture has changed.
    virtual void panes_added() {}
    virtual void arrange() {}
    virtual void repaint_pane(int /*pane*/) {}

    /// Renders and saves a bitmap; false on failure. A panel without a screen writes none.
    virtual bool save_bitmap(const plotwindow&, const picture_format&,
                             const std::string& /*path*/) {
        return true;
    }

private:
    bool has_pane(int pane) const { return pane >= 0 && pane <= highest_pane(); }
    bool has_plot_pane(int pane) const { return pane != mesh_pane && has_pane(pane); }
    void showlayout(int count);

    std::deque<plotwindow> windows_;
    int laid_out_ = 0;
    int blown_up_ = no_pane;
    std::string export_stem_;
    displaypad* export_pad_ = nullptr;
};

/// The panel of the current job; without one, a panel that nobody sees.
plotpanel& current_panel();

/// Makes a panel current (null for none) and returns the previous one.
plotpanel* set_current_panel(plotpanel* panel);
