/*
 * Carries out the SELECT section by looking up a selector's name in constant tables and writing to
 * the member, or calling the function, that stands beside it. A grammar action takes the name and
 * value out of the reduced items; a number then goes through selectvalue, and ON or OFF through
 * selectbool. The two have separate tables, so one name can act differently with a number and with
 * ON. Results land in the settings of the run and, for some names, in the domain, the mesh, the
 * lexer or lasting_settings. Selectors act in script order, so where two write the same member the
 * later one stands.
 */
#include "reader/switches.h"

#include <algorithm>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "graphics/palette.h"
#include "mesh/core/compmesh.h"
#include "reader/name_table.h"
#include "reader/rdexpr.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace switches {
namespace {

using S = run_settings;

// Selectors that only store their value. The defaults stand with the members.

constexpr named<int S::*> integer_selectors[] = {
    {"NGRIDX", &S::ngridx},
    {"NGRIDY", &S::ngridy},
    {"NGRIDZ", &S::ngridz},
    {"STAGES", &S::stages},
    {"ITERATE", &S::iterate},
    {"NEWTON", &S::newton},
    {"NRUPDATE", &S::nrupdate},
    {"NRMATRIX", &S::nrmatrix},
    {"LINUPDATE", &S::linupdate},
    {"TNORM", &S::tnorm},
    {"ENORM", &S::enorm},
    {"AREA_CUTOFF", &S::area_cutoff},
    {"GRIDLIMIT", &S::gridlimit},
    {"HISTORY_LIMIT", &S::history_limit},
    {"INITGRIDLIMIT", &S::initgridlimit},
    {"DEADTIME", &S::deadtime},
    {"CONTOURGRID", &S::contourgrid},
    {"SURFACEGRID", &S::surfacegrid},
    {"VECTORGRID", &S::vectorgrid},
    {"ELEVATIONGRID", &S::elevationgrid},
    {"EXPORTGRID", &S::exportgrid},
    {"CDFGRID", &S::cdfgrid},
    {"COLORCYCLE", &S::colorcycle},
    {"LOGLIMIT", &S::loglimit},
    {"TORDER", &S::torder},
    {"CONTOURS", &S::contours},
    {"OPTION", &S::option},
    {"SUBSPACE", &S::subspace},
    {"RELAX3", &S::relax3},
    {"RELAX2", &S::relax2},
    {"RESOLVE_CURVATURE", &S::resolve_curvature},
};

// The value is stored as given, without the whole-number conversion that the integer table gets.
// GROFAC and GROW2 share one member, so either name replaces what the other stored.
constexpr named<double S::*> real_selectors[] = {
    {"ASPECT", &S::aspect},
    {"BEND_FRACTION", &S::bend_fraction},
    {"CHANGECLAMP", &S::changeclamp},
    {"CHANGELIM", &S::changelim},
    {"CONTROL2", &S::control2},
    {"CURVATURE", &S::curvature},
    {"DEADSHARE", &S::deadshare},
    {"DEGRADECG", &S::degradecg},
    {"ERRFAC", &S::errfac},
    {"ERR2", &S::err2},
    {"EXCLUDERANGE", &S::excluderange},
    {"GROFAC", &S::grow2},
    {"GROW2", &S::grow2},
    {"GROW3", &S::grow3},
    {"HYSTERESIS", &S::hysteresis},
    {"MERGERR", &S::mergerr},
    {"MIN_FEATURE", &S::min_feature},
    {"NRMINSTEP", &S::nrminstep},
    {"NRSLOPE", &S::nrslope},
    {"OVERSHOOT", &S::overshoot},
    {"OVERSPLIT", &S::oversplit},
    {"VOLCHANGE", &S::volchange},
    {"TGROWTH", &S::tgrowth},
    {"UPFACTOR", &S::upfactor},
};

// SCALING, SMOOTHINIT and FIXDT are also accepted with a number. The flag form leaves that number
// alone: FIXDT with ON sets fixdt and keeps deltat, while FIXDT = 0.1 sets both.
constexpr named<bool S::*> flag_selectors[] = {
    {"AUTOHIST", &S::autohist},
    {"AUTOSTAGE", &S::autostage},
    {"BLINDINTEGRALS", &S::blindintegrals},
    {"BUSYMON", &S::busymon},
    {"CDFDOUBLE", &S::cdfdouble},
    {"CDFEXTEND", &S::cdfextend},
    {"CHECK_SS", &S::check_ss},
    {"CSE", &S::cse},
    {"DENSE", &S::dense},
    {"DODD", &S::dodd},
    {"DONTCOMPRESS", &S::dontcompress},
    {"EISPACK", &S::eispack},
    {"FIRSTPARTS", &S::firstparts},
    {"FIXDT", &S::fixdt},
    {"FORCEREGRID", &S::forceregrid},
    {"FULLERR", &S::fullerr},
    {"GALERKIN1", &S::galerkin1},
    {"HARDMONITOR", &S::hardmonitor},
    {"MERGE", &S::merge},
    {"MOVEJAC", &S::movejac},
    {"MOVING", &S::moving},
    {"NBCMEASURE", &S::nbcmeasure},
    {"NOMINMAX", &S::nominmax},
    {"NONLINEAR", &S::nonlinear},
    {"NOTIFY_DONE", &S::notify_done},
    {"NOTAGS", &S::notags},
    {"NOTIPS", &S::notips},
    {"NRUPFIT", &S::nrupfit},
    {"ONEINIT", &S::oneinit},
    {"PAINTED", &S::painted},
    {"PAINTGRID", &S::paintgrid},
    {"PAINTREGIONS", &S::paintregions},
    {"PAUSEPLOTS", &S::pauseplots},
    {"PLOTINTEGRATE", &S::plotintegrate},
    {"POINTEQS", &S::pointeqs},
    {"PRINTMERGE", &S::printmerge},
    {"MIDPUSH", &S::midpush},
    {"REGRID", &S::regrid},
    {"REINITIALIZE", &S::reinitialize},
    {"RELAX", &S::relax},
    {"REORDER", &S::reorder},
    {"REVERSEREGIONS", &S::reverseregions},
    {"ROLLTABLE", &S::rolltable},
    {"SCALING", &S::scaling_on},
    {"SHEETLINKS", &S::sheetlinks},
    {"SMOOTHINIT", &S::smoothinit_on},
    {"SPLINETABLE", &S::splinetable},
    {"STAGEGRID", &S::stagegrid},
    {"SURFPLOTS", &S::surfplots},
    {"STAGGER", &S::stagger},
    {"THERMAL_COLORS", &S::thermal_colors},
    {"TRIGINIT", &S::triginit},
    {"TMOVEJ", &S::tmovej},
    {"UPWIND", &S::upwind},
};

/// These switch a flag off by being on.
constexpr named<bool S::*> opposite_selectors[] = {
    {"SQERROR1", &S::galerkin1},
    {"NONSYMMETRIC", &S::symmetric_flag},
    {"PAINTMATERIALS", &S::paintregions},
    {"SPECTRAL_COLORS", &S::thermal_colors},
};

// A bool could not hold a third state beside ON and OFF. A selector that is not given leaves its
// member at the initial value.
constexpr named<tristate S::*> tristate_selectors[] = {
    {"ATAPRECON", &S::ataprecon},
    {"BIPRECON", &S::biprecon},
    {"DIPRECON", &S::diprecon},
    {"ICCG", &S::iccg},
    {"FILL_LU", &S::fill_lu},
    {"LANCZOS", &S::lanczos},
    {"PRECONDITION", &S::precondition},
    {"VANDENBERG", &S::vandenberg},
    {"CURVATURE_ERROR", &S::curvature_error},
    {"GALERKIN_ERROR", &S::galerkin_error},
    {"CENTER_ERROR", &S::center_error},
};

// Selectors that convert their value or touch more than one setting.

/// A number given to a selector.
struct choice {
    reader_state& reader;
    S& settings;
    double value;
    textloc where;

    // Converts on request, so selectors that take a real, such as GRIDARC, do not go through the
    // whole-number conversion.
    int whole() const { return rdexpr::whole_number(value, where); }
    boundsrec& bounds() const { return reader.domain.bounds; }
};

// The check comes before the store, and parse_error does not return, so a rejected value never
// reaches the settings. SIMPLEX, QUADRATIC and CUBIC set the same member to 1, 2 and 3.
void select_order(const choice& c) {
    if (c.whole() < 1 || c.whole() > 3) parse_error(c.where, "ORDER must be 1, 2 or 3");
    c.settings.order = c.whole();
}

// Zero is accepted; the check turns away negative numbers alone.
void select_ngrid(const choice& c) {
    if (c.whole() < 0) parse_error(c.where, "NGRID cannot be negative");
    c.settings.ngrid = c.whole();
}

void select_gridarc(const choice& c) {
    if (c.value < 0) parse_error(c.where, "GRIDARC cannot be negative");
    c.settings.gridarc = c.value;
}

/// With modes a variable's name means its eigenfunction, which earlier expressions would not read.
void select_modes(const choice& c) {
    // What matters is whether the kind of run would change, not whether the number does. After a
    // variable has been used, MODES = 0 still passes in a run without modes and MODES = 4 is an
    // error; in an eigenvalue run, going from 4 to 6 passes.
    if (c.reader.variable_used && (c.whole() > 0) != c.reader.run.is_eigen_run()) {
        parse_error(c.where, "MODES must be selected before any variable is used");
    }
    c.settings.modes = c.whole();
    // Both names are enabled for any accepted value, including 0.
    c.reader.lexer.enable_name("LAMBDA");
    c.reader.lexer.enable_name("MODE");
}

// The number and its flag are kept in step here: SCALING = 0 clears scaling_on, and SCALING = 2
// sets it. The ON or OFF form changes the flag alone.
void select_scaling(const choice& c) {
    c.settings.scaling = c.whole();
    c.settings.scaling_on = c.whole() > 0;
}

void select_bandlu(const choice& c) {
    constexpr int default_band_factor = 10;
    // Zero or a negative number changes nothing, so BANDLU = 0 after BANDLU = 5 leaves the factor
    // at 5 and the method on.
    if (c.whole() <= 0) return;
    c.settings.bandlu = tristate::on;
    // The value 1 reads as plain "on" and takes the default factor 10; from 2 upwards the number
    // is itself the factor.
    c.settings.band_factor = c.whole() == 1 ? default_band_factor : c.whole();
    c.settings.dense = true;
}

void select_font(const choice& c) {
    if (c.whole() < 1) parse_error(c.where, "FONT numbers start at 1");
    // Scripts count fonts from 1 and allfonts takes a number from 0, so FONT = 1 passes 0.
    c.reader.run.allfonts(c.whole() - 1);
}

// The second size is the first plus 5, so TEXTSIZE = 12 passes 12 and 17. The sum is formed as a
// double and converted again, so that a value near the top of the int range cannot overflow in
// integer arithmetic.
void select_textsize(const choice& c) {
    constexpr int label_increment = 5;
    c.reader.run.set_textsize(c.whole(),
                              rdexpr::whole_number(c.whole() + double{label_increment}, c.where));
}

// The value must be stored before update_time_names runs, because that call gets nothing but the
// reader and a script may have used ENDTIME before this point. An end time also marks the time
// range as given, which a start time alone does not.
void select_endtime(const choice& c) {
    c.settings.endtime = c.value;
    c.reader.time_range_given = true;
    rdexpr::update_time_names(c.reader);
}

void select_starttime(const choice& c) {
    c.settings.starttime = c.value;
    rdexpr::update_time_names(c.reader);
}

// The number is the time step, and giving it also turns the fixed step on. SELECT's own action for
// the step, selectdt, stores deltat without touching the flag.
void select_fixdt(const choice& c) {
    c.settings.deltat = c.value;
    c.settings.fixdt = true;
}

void select_smoothinit(const choice& c) {
    c.settings.smoothinit = c.value;
    c.settings.smoothinit_on = true;
}

// Overwrites the distance of all three axes, so a distance for a single axis has to follow it.
// MERGEDIST = 0.1 and then XMERGEDIST = 0.01 gives 0.01, 0.1, 0.1; in the other order all three
// end at 0.1.
void select_mergedist(const choice& c) {
    c.bounds().mergedist = c.value;
    c.bounds().axismerge = {c.value, c.value, c.value};
}

// NODELIMIT can lower the present limit but not raise it. THREADS stores one less than the number
// given, with 0 as the floor: 4 gives 3, and both 1 and 0 give 0. USEVOLJ and NOFEATUREPLOT ignore
// their value. RECONNECT and COSWINDOW write to lasting_settings, which is not part of the run's
// settings. The lambdas capture nothing, which is what lets them convert to plain function
// pointers.
constexpr named<void (*)(const choice&)> special_values[] = {
    {"ORDER", select_order},
    {"NGRID", select_ngrid},
    {"GRIDARC", select_gridarc},
    {"MODES", select_modes},
    {"SCALING", select_scaling},
    {"BANDLU", select_bandlu},
    {"FONT", select_font},
    {"TEXTSIZE", select_textsize},
    {"ENDTIME", select_endtime},
    {"STARTTIME", select_starttime},
    {"FIXDT", select_fixdt},
    {"SMOOTHINIT", select_smoothinit},
    {"MERGEDIST", select_mergedist},
    {"XMERGEDIST", [](auto& c) { c.bounds().axismerge.x = c.value; }},
    {"YMERGEDIST", [](auto& c) { c.bounds().axismerge.y = c.value; }},
    {"ZMERGEDIST", [](auto& c) { c.bounds().axismerge.z = c.value; }},
    {"FUZZDIST", [](auto& c) { c.bounds().fuzzdist = c.value; }},
    {"NODELIMIT",
     [](auto& c) { c.settings.nodelimit = std::min(c.settings.nodelimit, c.whole()); }},
    {"THREADS", [](auto& c) { c.settings.threads = std::max(c.whole() - 1, 0); }},
    {"DELAY", [](auto& c) { c.settings.delay = c.whole(); }},
    {"FEATUREPLOT", [](auto& c) { c.settings.featureplot = c.whole(); }},
    {"NOFEATUREPLOT", [](auto& c) { c.settings.featureplot = S::no_featureplot; }},
    {"USEVOLJ", [](auto& c) { c.reader.lexer.enable_name("VOLJ"); }},
    {"RECONNECT", [](auto& c) { lasting_settings.reconnect = c.whole(); }},
    {"COSWINDOW", [](auto& c) { lasting_settings.coswindow = c.value; }},
};

/// ON or OFF given to a selector.
struct toggle {
    reader_state& reader;
    S& settings;
    bool on;
};

// Needs run.mesh to exist while the script is read. OFF also clears resolve_curvature, and ON does
// not bring it back, so RESOLVE_CURVATURE must come after CURVEGRID with OFF to have an effect.
void select_curvegrid(const toggle& t) {
    t.reader.run.mesh->curvegrid = t.on;
    if (!t.on) t.settings.resolve_curvature = 0;
}

// Writes the same two members as the NRUPDATE and TNORM selectors, so one of those given later
// overrides its half of the preference.
void prefer_speed(const toggle& t) {
    t.settings.nrupdate = 1;
    t.settings.tnorm = 2;
}

// Copies stable_nrupdate as it stands at this moment; a later change to that member would not
// carry over.
void prefer_stability(const toggle& t) {
    t.settings.nrupdate = t.settings.stable_nrupdate;
    t.settings.tnorm = 4;
}

// ON picks a fixed gray. The form with a number stores that number instead, and NOFEATUREPLOT has
// the same effect as OFF here.
void select_featureplot(const toggle& t) {
    t.settings.featureplot = t.on ? palette::gray50 : S::no_featureplot;
}

/// Those that name one choice of several make it whether they are ON or OFF.
constexpr named<void (*)(const toggle&)> special_flags[] = {
    {"CURVEGRID", select_curvegrid},
    {"FEATUREPLOT", select_featureplot},
    {"PREFER_SPEED", prefer_speed},
    {"PREFER_STABILITY", prefer_stability},
    {"CURVEALL", [](auto& t) { t.reader.run.mesh->curveall = t.on; }},
    {"USEVOLJ", [](auto& t) { t.reader.lexer.enable_name("VOLJ"); }},
    {"CUBIC", [](auto& t) { t.settings.order = 3; }},
    {"QUADRATIC", [](auto& t) { t.settings.order = 2; }},
    {"SIMPLEX", [](auto& t) { t.settings.order = 1; }},
    {"MONO", [](auto& t) { t.settings.colors = color_mode::gray; }},
    {"GRAY", [](auto& t) { t.settings.colors = color_mode::gray; }},
    {"BLACK", [](auto& t) { t.settings.colors = t.on ? color_mode::black : color_mode::color; }},
};

/// A selector that has been withdrawn says so, with a value or without one.
[[noreturn]] void undefined_selector(const parse_item& name) {
    if (name.text == "TCENTER") {
        parse_error(name.loc,
                    "TCENTER is no longer supported\nYour problem should run stably without it.\n"
                    "You may Select Prefer_Speed or Prefer_Stability to alter tuning.");
    }
    // The script error does not contain the name, so it goes to the debug output first;
    // parse_error does not return.
    debug_print("BAD SELECT: %s\n", name.text.c_str());
    parse_error(name.loc, "Undefined SELECTOR");
}

// Tries the integer, real and special tables in that order and stops at the first hit, so a name
// added to two of them would act by the earlier one.
void selectvalue(reader_state& reader, const parse_item& name, double value) {
    S& settings = reader.run.settings;
    const choice given{reader, settings, value, name.loc};
    if (const auto integer = find_named(integer_selectors, name.text)) {
        // The lookup yields something that points at the table's entry: the inner star reads the
        // pointer to member from it, and the dot-star applies that to the settings.
        settings.** integer = given.whole();
    } else if (const auto real = find_named(real_selectors, name.text)) {
        settings.** real = value;
    } else if (const auto apply = find_named(special_values, name.text)) {
        (*apply)(given);
    } else {
        undefined_selector(name);
    }
}

void selectbool(reader_state& reader, const parse_item& name, bool on) {
    S& settings = reader.run.settings;
    if (const auto flag = find_named(flag_selectors, name.text)) {
        settings.** flag = on;
    } else if (const auto opposite = find_named(opposite_selectors, name.text)) {
        // The flag holds the contrary meaning, so the value is inverted: SQERROR1 with ON clears
        // galerkin1, and with OFF sets it.
        settings.** opposite = !on;
    } else if (const auto three_way = find_named(tristate_selectors, name.text)) {
        settings.** three_way = on ? tristate::on : tristate::off;
    } else if (const auto apply = find_named(special_flags, name.text)) {
        (*apply)({reader, settings, on});
    } else {
        undefined_selector(name);
    }
}

}  // namespace

// Selectors apply to the whole domain, so any region still being addressed is left before the
// section changes.
void startselect(reader_state& reader, right_side) {
    reader.enter_region(0);
    reader.current_section = section::select;
}

// A name without a value counts as ON.
void selector(reader_state& reader, right_side item) { selectbool(reader, item[2], true); }

void selectonoff(reader_state& reader, right_side item) {
    selectbool(reader, item[2], item[3].integer != 0);
}

/// name = value
void selectval(reader_state& reader, right_side item) {
    const parse_item& name = item[2];
    // Error limits are kept as named expressions: define_name takes over the tree itself, whereas
    // the value of any other selector is reduced to a number at once.
    if (rdexpr::is_error_limit(name.text)) {
        rdexpr::define_name(reader, name.text, name.loc, item.take(4));
    } else {
        selectvalue(reader, name, rdexpr::constize(reader, item[4]));
    }
}

/// name number
void selectlit(reader_state& reader, right_side item) {
    const parse_item &name = item[2], &number = item[3];
    if (name.text == "ERRLIM") {
        // The literal is wrapped in a constant tree because define_name takes an expression, as it
        // does in selectval.
        rdexpr::define_name(reader, name.text, name.loc, trees::constant(number.real, number.loc));
    } else {
        selectvalue(reader, name, number.real);
    }
}

void selectstring(reader_state& reader, right_side item) {
    if (item[2].text != "FONT") parse_error(item[2].loc, "BAD SELECTITEM");
    reader.run.allfonts_named(item[3].text);
}

void selectdt(reader_state& reader, right_side item) {
    reader.run.settings.deltat = rdexpr::constize(reader, item[4]);
}

/// ALIAS ( axis ) = string -- any other name than the four is ignored.
void selectalias(reader_state& reader, right_side item) {
    // The index is the slot in axis_names, with time in the fourth place after the three
    // coordinates.
    constexpr named<int> axes[] = {{"X", 0}, {"Y", 1}, {"Z", 2}, {"T", 3}};
    if (const auto axis = find_named(axes, item[4].text))
        reader.run.axis_names[*axis] = item[6].text;
}

void alignswitch(reader_state& reader, right_side) { reader.domain.align_all = true; }

}  // namespace switches
