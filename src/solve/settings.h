// The settings of a run: one member per SELECT selector, initialised to the selector's default.
// A default of 0 (or -1 for some reals) stands for a value that control::sizes derives from the
// problem. CURVEGRID and CURVEALL live in the mesh, the merge distances in the domain's bounds.
#pragma once

#include <cstdint>

/// A selector whose absence leaves the choice to the program.
enum class tristate { unset = 0, off = 1, on = 2 };

enum class color_mode { color = 0, gray = 1, black = 2 };

struct run_settings {
    // The kind of run.
    int stages = 0;
    int modes = 0;
    int subspace = 0;  ///< 0: the smaller of 2 MODES and MODES + 8
    int order = 2;     ///< of the basis, 1 to 3
    int option = 0;
    int threads = 0;  ///< extra worker threads: the selector's value minus one
    std::uint8_t delay = 0;
    bool nonlinear = false;
    bool moving = false;
    bool lagrangian = false;
    bool autostage = true;
    bool stagegrid = false;
    bool reinitialize = false;
    bool notify_done = false;

    // Mesh generation.
    int ngrid = 0;  ///< 0: 100, 15 or 10 in one, two or three dimensions
    int ngridx = 0;
    int ngridy = 0;
    int ngridz = 0;
    int resolve_curvature = 2;
    int area_cutoff = 2;
    int relax2 = 3;
    int relax3 = 3;
    double aspect = 0;  ///< 0: 2
    double bend_fraction = 0.25;
    double curvature = -1;  ///< negative: GRIDARC, on curved grids
    double deadshare = 0;
    double gridarc = 0;  ///< 0: 30 degrees
    double grow2 = 0;    ///< also named GROFAC; 0: 0.3, or 0.25 in three dimensions
    double grow3 = 0;    ///< 0: 0.25
    double min_feature = 0;
    double excluderange = 0.5;
    bool relax = true;
    bool midpush = false;
    bool reverseregions = false;
    bool sheetlinks = true;
    bool proximity = true;  ///< thin layers shrink the cells near them; no selector
    bool dontcompress = false;

    // Error control and regridding.
    int nodelimit = 4'000'000;
    int gridlimit = 8;
    int initgridlimit = 5;
    int enorm = 2;  ///< cell errors are averaged with the exponent 2^ENORM
    double errfac = 0.5;
    double err2 = 0;
    double hysteresis = 0.5;
    double mergerr = -1;  ///< negative: 0.01
    double oversplit = 0.5;
    bool regrid = true;
    bool forceregrid = false;
    bool merge = true;
    bool fullerr = false;
    bool galerkin1 = true;  ///< the opposite of SQERROR1
    bool nbcmeasure = true;
    tristate curvature_error = tristate::unset;
    tristate galerkin_error = tristate::unset;
    tristate center_error = tristate::unset;

    // Equation analysis and evaluation.
    double upfactor = 1;
    bool upwind = true;
    bool cse = true;
    bool firstparts = false;
    bool pointeqs = false;
    bool movejac = true;
    bool tmovej = false;
    bool blindintegrals = false;
    bool rolltable = true;
    bool splinetable = true;

    // Linear solvers.
    int iterate = 0;  ///< 0: derived from the size of the system
    int linupdate = 5;
    int scaling = 11;  ///< tens digit: the row rule; units digit: the column rule
    int band_factor = 0;
    double overshoot = -1;  ///< not positive: 0.0005, or 1e-6 in an eigenvalue run
    double degradecg = -1;  ///< negative: OVERSHOOT
    bool scaling_on = true;
    bool symmetric_flag = true;  ///< cleared by NONSYMMETRIC and by whatever finds asymmetry
    bool reorder = true;
    bool dense = false;
    bool dodd = false;
    bool eispack = true;
    tristate ataprecon = tristate::unset;
    tristate biprecon = tristate::unset;
    tristate diprecon = tristate::unset;
    tristate iccg = tristate::unset;
    tristate fill_lu = tristate::unset;
    tristate lanczos = tristate::unset;
    tristate precondition = tristate::unset;
    tristate vandenberg = tristate::unset;
    tristate bandlu = tristate::unset;

    // Newton iteration.
    int newton = 0;  ///< 0: derived from CHANGELIM
    int nrmatrix = 5;
    int nrupdate = 5;
    int stable_nrupdate = 5;  ///< the NRUPDATE that PREFER_STABILITY selects
    static constexpr double steady_changelim = 0.5;
    static constexpr double transient_changelim = 2;
    double changelim = -1;  ///< negative: steady_changelim, or transient_changelim in time
    double changeclamp = 10;
    double nrminstep = 0.009;
    double nrslope = 0.1;
    bool nrupfit = false;

    // Initial values.
    double smoothinit = -1;  ///< smoothing length; negative: from the cell size
    bool smoothinit_on = true;
    bool oneinit = false;
    bool triginit = false;

    // Time stepping; the TIME section writes here too.
    int tnorm = 4;  ///< time errors are averaged with the exponent 2^TNORM
    int torder = 2;
    double starttime = 0;
    double endtime = 0;  ///< 0: the latest plot time
    double deltat = 0;
    double halt_dt = -1;  ///< the step below which the run stops; negative: none
    double limit_dt = 0;  ///< the LIMIT clause
    double control2 = 1.4142135623730951;
    double tgrowth = 1.2589254117941673;
    double volchange = 0.02;
    bool fixdt = false;
    bool check_ss = false;
    bool stagger = true;

    // Plots and exports.
    static constexpr std::uint16_t no_featureplot = 255;
    std::uint16_t featureplot = no_featureplot;  ///< palette index
    color_mode colors = color_mode::color;
    int history_limit = 16000;
    int deadtime = 30000;
    int contourgrid = 51;
    int surfacegrid = 51;
    int vectorgrid = 41;
    int elevationgrid = 401;
    int exportgrid = 0;
    int cdfgrid = 51;
    int colorcycle = 64;
    int loglimit = 15;
    int contours = 15;
    bool autohist = true;
    bool busymon = false;
    bool cdfdouble = false;
    bool cdfextend = false;
    bool hardmonitor = false;
    bool nominmax = false;
    bool notags = false;
    bool notips = false;
    bool painted = false;
    bool paintgrid = true;
    bool paintregions = false;  ///< the opposite of PAINTMATERIALS
    bool pauseplots = false;
    bool plotintegrate = true;
    bool printmerge = false;
    bool surfplots = true;
    bool thermal_colors = true;  ///< the opposite of SPECTRAL_COLORS

    // PRINT(...).
    bool print_grid = false;
    bool print_matrix = false;
};

/// Selectors that outlive the run that set them.
struct process_settings {
    double coswindow = 0.02;
    std::uint8_t reconnect = 1;
};

inline process_settings lasting_settings;
