// A plot request: one entry of a PLOTS, MONITORS or HISTORIES section.
//
// The reader fills the first part of the record and the equation analysis the second; the rest
// belongs to the plot driver and the export writers, which size it themselves. Where the request
// is drawn, and on what mesh, is told by its plot-data record (`plotbase`).
#pragma once

#include <array>
#include <string>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "expr/tree.h"
#include "graphics/drawframe.h"
#include "graphics/view3d.h"
#include "plot/plotframe.h"
#include "plot/plotrange.h"

struct pdedat;
class plotbase;

enum class plot_kind {
    elevation = 0,
    grid1,
    grid2,
    grid3,
    contour,
    surface,
    vector,
    streamline,
    history,
    summary,
    cdf,
    tecplot,  ///< TecPlot or AcuMesh
    table,
    transfer,
    vtk,
    vtklin
};

/// Exports write a data file; the other kinds draw a picture.
constexpr bool is_export(plot_kind kind) { return kind >= plot_kind::cdf; }

enum class graphic_format { png = 0, bmp, xpm, ppm, emf, eps };
inline constexpr int graphic_format_count = 6;

struct graphic_export {
    int width = 0;  ///< in pixels; 0 when the format is not wanted
    int pen_width = 0;
};

struct plotrec {
    /// Takes the defaults from the run's SELECT values and sizes `panes` and `frames`.
    void setup(int request_number, int mode_slots, plot_kind request_kind, bool paint,
               pdedat& root);

    /// The plot-data record named by `base_number`.
    plotbase& base() const;

    graphic_export& graphic(graphic_format format) { return graphics[static_cast<int>(format)]; }

    /// The number of series per HISTORY expression: one per AT point, and at least one.
    int series_per_expression() const;

    /// Sizes `history_values` to one series per expression and point, keeping the samples.
    void size_histories();

    // What the script asked for.

    pdedat* run = nullptr;
    plot_kind kind = plot_kind::elevation;
    int number = 0;         ///< index in the run's `plotrecvector`
    int list_position = 0;  ///< position in the MONITORS, PLOTS or EXPORTS list
    int base_number = 0;    ///< index of the plot-data record, after sharing

    bool monitor = false;
    bool print = false;
    bool print_only = false;
    bool has_file = false;
    bool has_format = false;
    bool integrate = false;
    bool integrate_volume = false;  ///< SURF_ or VOL_INTEGRATE: weight by 2 pi r in a cylinder
    bool normalise = false;         ///< NORM: all arrows at one length
    bool fixed_range = false;
    bool rg_stereo = false;
    bool x_stereo = false;
    bool p_stereo = false;
    bool no_tips = false;
    bool painted = false;
    bool wire_mesh = false;  ///< MESH
    bool merge = false;
    bool no_minmax = false;
    bool no_tags = false;
    bool paint_regions = false;  ///< PAINTREGIONS rather than PAINTMATERIALS
    bool no_header = false;
    bool dropout = false;
    bool trace = false;
    bool acumesh = false;

    std::array<int, 3> print_sizes{};  ///< PRINT point counts; 0 when not given
    std::array<graphic_export, graphic_format_count> graphics{};
    colour_mode colours = colour_mode::colour;
    int log_axes = 0;   ///< `log_axis` bits
    int log_limit = 0;  ///< decades kept below the maximum on a logarithmic value axis
    int contour_count = 0;
    dvector levels;  ///< LEVELS; empty when the renderer chooses them
    tree_ptr range_min;
    tree_ptr range_max;
    view3d view;

    treevector expressions;
    bstringvector names;     ///< the text of each expression
    bstringvector captions;  ///< the first expression's text or the AS name, then the qualifiers
    std::string file_name;
    std::string format;
    textloc format_location;

    bstringvector report_labels;
    treevector reports;  ///< null for a REPORT of a string alone

    treevector history_points;
    tree_ptr versus;  ///< the abscissa of a HISTORY; null for time or stage
    std::string versus_text;

    lvector panes;   ///< the pane of each mode slot (slot 1 in a run without modes)
    lvector frames;  ///< the stored-plot frame number of each mode slot

    // What the equation analysis made of it.

    treevector2 formulas;      ///< [expression][region]
    lvector2 base_complexity;  ///< [expression][region]
    treevector report_formulas;
    tree_ptr versus_formula;
    nvector fits;  ///< the global operators to evaluate before every drawing
    bool uses_nodal_error = false;

    // What the run has done with it.

    int write_count = 0;         ///< showings so far
    plotrange range;             ///< of the last drawing
    dbox plot_box{};             ///< the region of the last drawing
    dvector integrals;           ///< the INTEGRATE results shown under the last drawing
    dpointvector placed_labels;  ///< centres of the tags placed in the current drawing

    dvector3 history_values;  ///< [expression][point][sample]
    dvector versus_values;
    dpoint3vector history_positions;  ///< the AT points as last drawn

    std::string export_path;  ///< the file being written
};

/// All requests of a run.
class plotrecvector : public record_list<plotrec> {
public:
    /// Appends an empty request and returns its number.
    int push() {
        append();
        return size();
    }
};
