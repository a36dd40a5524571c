/*
 * Holds the grammar of the descriptor language as plain data and hands it out in the form a
 * table-driven parser needs. Two word lists give the symbols, and a table of productions pairs
 * each right side with the C++ routine that acts on it, or with none. The grammar object carries
 * no function pointers: building it replaces each routine by its index in one shared list, and the
 * parser turns the index back into a routine through the same list. That list and the grammar are
 * made on first use and then stay unchanged, so the two public functions may be called in either
 * order.
 */
#include "reader/pde_grammar.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "reader/rdbatch.h"
#include "reader/rddata.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/rdomain3.h"
#include "reader/rdplot.h"
#include "reader/switches.h"

namespace {

// The order of symbols and of productions fixes the numbers that syntax errors are logged with.

/// First the symbols of `terminal`, then the keywords. One that starts with "@" is hidden until a
/// selector enables it; those in angle brackets are never read.
constexpr std::string_view terminals = R"names(
    <empty> <eof> <ident> <integer> <character> <string> <float> <bang> <sharp> <dollar> <percent>
    <and> ( ) <times> <plus> , <minus> . <divide> : ; <ltn> <equal> <gtr> <question> <at> [ <back>
    ] ^ <or> <tilde> <power> <neq> <leq> <geq> <func.ident> <array.ident> <point.ident>

    ACUMESH ALIAS ALIGN_MESH AND ANGLE ANTIPERIODIC ARC ARRAY AS AT BALANCE_MESH BATCH BEVEL
    BOUNDARIES BY CDF CENTER CLOSE CONSTRAINTS CONTACT CONTOUR COORDINATES DEBUG DEFINITIONS
    DEGREES DIR DIRECTION DNORMAL DTANGENTIAL ELEVATION ELSE END ENDREPEAT EQUATION EQUATIONS
    ERRWEIGHT EXCLUDE EXPORT EXTRUSION FEATURE FILE FILLET FINISH FIXED FOR FORMAT FREEZE FROM
    FRONT FUNCTION GLOBAL GRID @GRIDSIZE HALT HISTORIES HISTORY IF INITIAL INTSTRING @LAMBDA LAYER
    LAYERED LINE LIST LOAD MAP MESH_DENSITY MESH_SPACING @MODE MONITORS MOVE NATURAL NEUMANN NOBC
    NODE_DENSITY NODE_SPACING NOT OFF ON OR PERIODIC PLOTS POINT POINTS PRINT PRINTONLY RADIANS
    RADIUS RANGE REGION REPEAT REPORT RESOLVE SCALAR SELECT SIMPLEX SPLINE SPLINETABLE
    SPLINETABLEDEF STAGE STAGED START STREAMLINE SUM SUMMARY SURFACE TABLE TABLEDEF TECPLOT THEN
    TIME THRESHOLD TITLE TO TRANSFER TRANSFERMESH UNORMAL VAL VALUE VALUES VARIABLES VECTOR
    VELOCITY VIEWPOINT VOID @VOLJ VERSUS ZOOM <initialeqs> DELTAT VIEWANGLE LAGRANGIAN LIMITED
    <conic.seg> USE LINES LIMIT FRAME LEVELS VTK VTKLIN WINDOW @CELL_SIZE JUMP SIZEOF CONST SMOOTH
    BLOCK SYNCHRONIZE
)names";

// Names that productions define by having them on their left. `<initialeqs>` and `<conic.seg>` are
// not here although productions use them: they are among the terminals, so those productions
// cannot match, and defining either one means moving its name to this list. `<(>` stands for `(`
// or `[`, and `<)>` for `)` or `]`. The forms from `<vconditional>` to `<vprimary>` parallel those
// from `<conditional>` to `<factor>` but admit vectors and tables, so a new operator usually needs
// a row in both families. `<usimplex>` and `<uvexpression>` cannot begin with a sign. In `FOR TIME
// = 1 2 -3` the minus therefore continues the 2 and gives 1 and -1, while `1, 2, -3` gives three
// times.
constexpr std::string_view nonterminals = R"names(
    <descriptor> <paragraphs> <end_key> <other> <batchlist> <batchname> <repeater> <end.repeat>
    <string.term> <paragraph> <title> <select> <coordinates> <variables> <definitions> <initials>
    <equations> <constraints> <resolution> <fronteq> <extrusion> <boundaries> <timerange> <plots>
    <histories> <=string> <=onoff> <simplex> <literal> <stagedef> <)> <(> <,simplex> <debugger>
    <printer> <db_ident> <onoff> <stringid> <var.ident> <=simplex> <move.warning> <declaration>
    <definition> <transfer.ref> <tabledef.ref> <tablemod> <explicit.definition> <farg.header>
    <vconditional> <arraydef> <point.def> <mesher> <farg.list> <farg.name> <initial> <uequation>
    <equation> <uleft.side> <vexpression> <left.side> <uvexpression> <resolver> <fronter>
    <extrusion1> <extrusion2> <extrusiontag> <layerstring> <surface> <layer> <boundary.BCs>
    <region> <surface.block> <layer.block> <surface.tag> <BC> <region.definition> <loop>
    <fixpoint> <region.tag> <definition.block> <string.item> <primary> <parameter.redefinition>
    <noder> <layer.tag> <layered.definition> <conditional> <loop.start> <segment> <BCm>
    <fixpoint1> <point.BCs> <const.point> <loop.start1> <bc.kind> <line.seg> <arc.seg>
    <spline.seg> <periodic> <to.point> <point.list> <fillet> <arc.c> <angle> <arc.r> <arc.rd>
    <periodic1> <periodic.map> <periodic.flag> <radius> <direct> <bare.point2> <point>
    <bare.point> <bare.point1> <to.point1> <to.finish> <point.BC> <fromtime> <bytime> <totime>
    <comparison> <plot.selector> <time.selector> <history> <plot.selector1> <plot.report>
    <2D.plot> <1D.plot> <export1> <points.spec> <print> <level.setter> <plot.range> <exporter>
    <usimplex> <history1> <histarg> <histat> <relation> <vif.clause> <signed.vterm> <vterm>
    <vfactor> <vprimary> <(primary)> <table.ref> <if.clause> <signed.term> <term> <factor>
    <sum.header> <vif.expression> <vcomparison> <vcomparison1> <if.simplex> <comparison1>
)names";

// One row of the grammar. The text is a left side, `::=` and the right side, with blanks between
// symbols, and each symbol must be spelled as in the two lists above, including the `@` of a
// hidden keyword such as `@LAMBDA`. The compiler sees only a string, so it does not catch a
// misspelled symbol. Where a long text is split into two literals, the first must end in a blank:
// without it `<,simplex>` and `<)>` would join into one unknown word. A row that gives only the
// text keeps the null action, which means that no routine belongs to it.
struct production {
    std::string_view text;
    reduce_action* action = nullptr;
};

// Where a symbol could either continue a construct or begin the next, it continues: ELSE belongs
// to the nearest IF, and REPEAT to the region, path or plot before it.
// clang-format off
constexpr production productions[] = {
    // The descriptor as a whole (from 1).
    {"<descriptor> ::= <paragraphs> <end_key>", rdomain::endup},
    {"<descriptor> ::= <paragraphs> <end_key> <other>", rdomain::endup},
    {"<descriptor> ::= <paragraphs> <eof>", rdomain::eof_end},
    {"<descriptor> ::= <batchlist> <eof>", rdbatch::batch},
    {"<descriptor> ::= <batchlist> END", rdbatch::batch},
    {"<end_key> ::= END", rdomain::uncoded_end},
    {"<end_key> ::= <end_key> END"},
    {"<other> ::= <eof>"},
    {"<other> ::= ."},
    {"<other> ::= <ident>"},
    {"<other> ::= <float>"},

    // BATCH (from 12).
    {"<batchlist> ::= BATCH", rdbatch::batchlist1},
    {"<batchlist> ::= <batchlist> <batchname>", rdbatch::batcheck},
    {"<batchlist> ::= <batchlist> , <batchname>", rdbatch::batcheck},
    {"<batchlist> ::= <batchlist> <repeater>"},
    {"<batchlist> ::= <batchlist> <end.repeat>"},
    {"<batchname> ::= <string.term>", rdbatch::batchname},
    {"<batchname> ::= <ident>", rdbatch::batchname},

    // Sections (from 19).
    {"<paragraphs> ::= <paragraph>"},
    {"<paragraphs> ::= <paragraphs> <paragraph>"},
    {"<paragraph> ::= <title>"},
    {"<paragraph> ::= <select>"},
    {"<paragraph> ::= <coordinates>"},
    {"<paragraph> ::= <variables>"},
    {"<paragraph> ::= <definitions>"},
    {"<paragraph> ::= <initials>"},
    {"<paragraph> ::= <initialeqs>"},
    {"<paragraph> ::= <equations>", rdexpr::eqnum},
    {"<paragraph> ::= <equations> ;", rdexpr::eqnum},
    {"<paragraph> ::= <constraints>"},
    {"<paragraph> ::= <resolution>"},
    {"<paragraph> ::= <fronteq>"},
    {"<paragraph> ::= <extrusion>", rdomain3::endextrud},
    {"<paragraph> ::= <boundaries>", rdomain::endbdry},
    {"<paragraph> ::= <timerange>"},
    {"<paragraph> ::= <plots>"},
    {"<paragraph> ::= <histories>"},

    // TITLE and SELECT (from 38).
    {"<title> ::= TITLE <=string>", rdexpr::titlestring},
    {"<select> ::= SELECT", switches::startselect},
    {"<select> ::= <select> <ident>", switches::selector},
    {"<select> ::= <select> <ident> <=onoff>", switches::selectonoff},
    {"<select> ::= <select> <func.ident> <=onoff>", switches::selectonoff},
    {"<select> ::= <select> <ident> <equal> <simplex>", switches::selectval},
    {"<select> ::= <select> <ident> <=string>", switches::selectstring},
    {"<select> ::= <select> <func.ident> <equal> <simplex>", switches::selectval},
    {"<select> ::= <select> DELTAT <equal> <simplex>", switches::selectdt},
    {"<select> ::= <select> <ident> <literal>", switches::selectlit},
    {"<select> ::= <select> <func.ident> <literal>", switches::selectlit},
    {"<select> ::= <select> <stagedef> <)>", rdexpr::stageselect},
    {"<select> ::= <select> ALIAS <(> <ident> <)> <=string>", switches::selectalias},
    {"<select> ::= <select> VIEWPOINT <(> <simplex> <,simplex> <,simplex> <)>", rdplot::plotview0},
    {"<select> ::= <select> VIEWANGLE <(> <simplex> <,simplex> <)>", rdplot::plotviewangle0},
    {"<select> ::= <select> VIEWANGLE <(> <simplex> <,simplex> <,simplex> <)>",
     rdplot::plotviewangle0},
    {"<select> ::= <select> <debugger> <)>"},
    {"<select> ::= <select> <printer> <)>"},
    {"<select> ::= <select> ALIGN_MESH", switches::alignswitch},
    {"<select> ::= <select> ,"},
    {"<debugger> ::= DEBUG <(>"},
    {"<debugger> ::= <debugger> <db_ident>", switches::setdebug},
    {"<debugger> ::= <debugger> <db_ident> <equal> <integer>", switches::setdebugint},
    {"<debugger> ::= <debugger> ,"},
    {"<db_ident> ::= <ident>"},
    {"<db_ident> ::= GRID"},
    {"<db_ident> ::= TABLE"},
    {"<db_ident> ::= TRANSFER"},
    {"<db_ident> ::= EXPORT"},
    {"<printer> ::= PRINT <(>"},
    {"<printer> ::= <printer> <db_ident>", switches::setprint},
    {"<printer> ::= <printer> ,"},

    // Small shared forms (from 70).
    {"<=string> ::= <string.term>"},
    {"<=string> ::= <equal> <string.term>", rdexpr::groupex},
    {"<onoff> ::= ON", rdexpr::onval},
    {"<onoff> ::= OFF", rdexpr::offval},
    {"<=onoff> ::= <onoff>"},
    {"<=onoff> ::= <equal> <onoff>", rdexpr::groupex},
    {"<(> ::= ("},
    {"<(> ::= ["},
    {"<)> ::= )"},
    {"<)> ::= ]"},

    // COORDINATES (from 80).
    {"<coordinates> ::= COORDINATES <ident>", rdomain::coordspec0},
    {"<coordinates> ::= COORDINATES <ident> <(> <integer> <)>", rdomain::coordspec},
    {"<coordinates> ::= COORDINATES <ident> <(> <stringid> <)>", rdomain::coordnames},
    {"<coordinates> ::= COORDINATES <ident> <(> <stringid> , <stringid> <)>", rdomain::coordnames},
    {"<coordinates> ::= COORDINATES <ident> <(> <stringid> , <stringid> , <stringid> <)>",
     rdomain::coordnames},
    {"<coordinates> ::= <coordinates> <ident> <equal> <simplex>", rdomain::coordeq},
    {"<coordinates> ::= <coordinates> TIME <(> <stringid> <)>", rdomain::coordtime},
    {"<stringid> ::= <string.term>"},
    {"<stringid> ::= <ident>"},

    // VARIABLES (from 89).
    {"<variables> ::= VARIABLES", rdexpr::startvar},
    {"<variables> ::= SCALAR VARIABLES", rdexpr::scalarvar},
    {"<variables> ::= GLOBAL VARIABLES", rdexpr::globalvar},
    {"<variables> ::= <variables> <var.ident>"},
    {"<variables> ::= <variables> , <var.ident>"},
    {"<variables> ::= <variables> <repeater>"},
    {"<variables> ::= <variables> <end.repeat>"},
    {"<var.ident> ::= <ident>", rdexpr::newvar1},
    {"<var.ident> ::= <var.ident> <(> THRESHOLD <=simplex> <)>", rdexpr::newvarmin},
    {"<var.ident> ::= <var.ident> <(> <simplex> <)>", rdexpr::newvarmin},
    {"<var.ident> ::= <var.ident> <(> SIMPLEX <)>", rdexpr::buggervar},
    {"<var.ident> ::= <var.ident> <(> ERRWEIGHT <=simplex> <)>", rdexpr::errwtvar},
    {"<var.ident> ::= <var.ident> <equal> <move.warning> <(> <ident> <)>", rdexpr::newmover},
    {"<var.ident> ::= <var.ident> <(> RANGE <=simplex> <)>", rdexpr::newvarrg},
    {"<var.ident> ::= <var.ident> <(> RANGE <=simplex> <,simplex> <)>", rdexpr::newvarrg},
    {"<var.ident> ::= <var.ident> <(> <simplex> <,simplex> <)>", rdexpr::newvarex2},
    {"<move.warning> ::= MOVE", rdexpr::movewarning},

    // DEFINITIONS (from 106).
    {"<definitions> ::= DEFINITIONS", rdexpr::startdef},
    {"<definitions> ::= <definitions> <declaration>"},
    {"<definitions> ::= <definitions> <definition>"},
    {"<definitions> ::= <definitions> <transfer.ref> <)>"},
    {"<definitions> ::= <definitions> <tabledef.ref> <)>", tables::tabledefx},
    {"<definitions> ::= <definitions> <tablemod> <tabledef.ref> <)>", tables::tabledefx},
    {"<definitions> ::= <definitions> ;"},
    {"<definitions> ::= <definitions> ,"},
    {"<definitions> ::= <definitions> <repeater>"},
    {"<definitions> ::= <definitions> <end.repeat>"},
    {"<declaration> ::= <ident>", rdexpr::declare},
    {"<definition> ::= <explicit.definition>"},
    {"<definition> ::= <farg.header> <equal> <vconditional>", rdexpr::fdefine},
    {"<definition> ::= <farg.header> <equal> <string.term>", rdexpr::sdefine},
    {"<definition> ::= <stagedef> <)>", rdexpr::stagex},
    {"<definition> ::= <arraydef> <)>"},
    {"<explicit.definition> ::= <ident> <equal> <vconditional>", rdexpr::define},
    {"<explicit.definition> ::= <ident> <equal> POINT <point.def>", rdexpr::namepoint},
    {"<explicit.definition> ::= <mesher>"},
    {"<explicit.definition> ::= ALIGN_MESH", rdomain3::alignmesh},
    {"<farg.header> ::= <farg.list> <)>", rdexpr::lastarg},
    {"<farg.list> ::= <farg.name> <ident>", rdexpr::defarg},
    {"<farg.list> ::= <farg.list> , <ident>", rdexpr::defarg},
    {"<farg.name> ::= <ident> <(>", rdexpr::deffunc},
    {"<stagedef> ::= <ident> <equal> STAGED <(> <vconditional>", rdexpr::stage1},
    {"<stagedef> ::= <stagedef> , <vconditional>", rdexpr::stage2},
    {"<arraydef> ::= <ident> <equal> ARRAY <(> <simplex>", rdexpr::array1},
    {"<arraydef> ::= <arraydef> , <simplex>", rdexpr::array2},

    // INITIAL VALUES (from 134).
    {"<initials> ::= INITIAL VALUES", rdexpr::startiv},
    {"<initials> ::= INITIAL VALUE", rdexpr::startiv},
    {"<initials> ::= <initials> <initial>"},
    {"<initial> ::= <ident> <equal> <vconditional>", rdexpr::initial},
    {"<initial> ::= @LAMBDA <equal> <vconditional>", rdexpr::initialambda},
    {"<initial> ::= <initial> ;"},
    {"<initial> ::= <ident> <equal> STAGED", rdexpr::stageinit},

    // EQUATIONS. Unless a ";" comes first, a left side cannot begin with a sign (from 141).
    {"<equations> ::= EQUATIONS", rdexpr::starteq},
    {"<equations> ::= LAGRANGIAN EQUATIONS", rdexpr::startlageq},
    {"<equations> ::= <equations> <uequation>"},
    {"<equations> ::= <equations> ; <equation>"},
    {"<equations> ::= <equations> THEN", rdexpr::groupeq},
    {"<equations> ::= <equations> <equal>", rdexpr::secondequal},
    {"<uequation> ::= <uleft.side> <vexpression>", rdexpr::equation},
    {"<uequation> ::= <ident> : <left.side> <vexpression>", rdexpr::equation2},
    {"<uleft.side> ::= <uvexpression> <equal>"},
    {"<equation> ::= <left.side> <vexpression>", rdexpr::equation},
    {"<equation> ::= <ident> : <left.side> <vexpression>", rdexpr::equation2},
    {"<left.side> ::= <vexpression> <equal>"},

    // CONSTRAINTS, RESOLVE and FRONT (from 153).
    {"<constraints> ::= CONSTRAINTS", rdexpr::startconstraint},
    {"<constraints> ::= <constraints> <uleft.side> <vexpression>", rdexpr::constraint},
    {"<constraints> ::= <constraints> ; <left.side> <vexpression>", rdexpr::constraint},
    {"<resolution> ::= RESOLVE <resolver>"},
    {"<resolution> ::= <resolution> <resolver>"},
    {"<resolution> ::= <resolution> , <resolver>"},
    {"<resolution> ::= <resolution> ; <resolver>"},
    {"<resolver> ::= <(> <vexpression> <)>", rdexpr::resolve1},
    {"<resolver> ::= <(> <vexpression> , <simplex> <)>", rdexpr::resolvewt},
    {"<fronteq> ::= FRONT <fronter>"},
    {"<fronteq> ::= <fronteq> <fronter>"},
    {"<fronteq> ::= <fronteq> , <fronter>"},
    {"<fronteq> ::= <fronteq> ; <fronter>"},
    {"<fronter> ::= <(> <vexpression> , <simplex> <)>", rdexpr::frontdef},

    // EXTRUSION (from 167).
    {"<extrusion> ::= <extrusion1>"},
    {"<extrusion> ::= <extrusion2>"},
    {"<extrusion1> ::= <extrusiontag> <ident> <equal> <simplex>", rdomain3::zsurface},
    {"<extrusion1> ::= <extrusion1> ; <simplex>", rdomain3::zsurface},
    {"<extrusion1> ::= <extrusion1> , <simplex>", rdomain3::zsurface},
    {"<extrusion1> ::= <extrusion1> <layerstring> <simplex>", rdomain3::labelayer},
    {"<extrusion2> ::= <extrusiontag> <surface>"},
    {"<extrusion2> ::= <extrusiontag> <repeater> <surface>"},
    {"<extrusion2> ::= <extrusion2> <surface>"},
    {"<extrusion2> ::= <extrusion2> <layer> <surface>"},
    {"<extrusion2> ::= <extrusion2> <repeater>"},
    {"<extrusion2> ::= <extrusion2> <end.repeat>"},
    {"<extrusiontag> ::= EXTRUSION", rdomain3::extrusion},
    {"<extrusiontag> ::= PERIODIC EXTRUSION", rdomain3::pextrusion},
    {"<extrusiontag> ::= ANTIPERIODIC EXTRUSION", rdomain3::apextrusion},
    {"<layer> ::= LAYER <string.term>", rdomain3::named_layer},
    {"<surface> ::= SURFACE <ident> <equal> <simplex>", rdomain3::zsurface},
    {"<surface> ::= SURFACE <string.term> <ident> <equal> <simplex>", rdomain3::named_zsurface},
    {"<layerstring> ::= <string>"},
    {"<layerstring> ::= ; <string>", rdexpr::groupex},
    {"<layerstring> ::= , <string>", rdexpr::groupex},
    {"<layerstring> ::= <layerstring> ;"},
    {"<layerstring> ::= <layerstring> ,"},

    // BOUNDARIES and its regions (from 190).
    {"<boundaries> ::= <boundary.BCs>", rdomain::globalize},
    {"<boundaries> ::= <boundaries> <region>", rdomain::endregion},
    {"<boundaries> ::= <boundaries> <repeater>"},
    {"<boundaries> ::= <boundaries> <end.repeat>"},
    {"<boundary.BCs> ::= BOUNDARIES", rdomain::boundstart},
    {"<boundary.BCs> ::= <boundary.BCs> <surface.block>"},
    {"<boundary.BCs> ::= <boundary.BCs> <layer.block>"},
    {"<surface.block> ::= <surface.tag>"},
    {"<surface.block> ::= <surface.block> <BC>"},
    {"<surface.block> ::= <surface.block> <mesher>"},
    {"<region> ::= <region.definition>"},
    {"<region> ::= <region> <loop>", rdomain::moreloop},
    {"<region> ::= <region> <fixpoint>"},
    {"<region> ::= <region> <repeater>"},
    {"<region> ::= <region> <end.repeat>"},
    {"<region.definition> ::= <region.tag>"},
    {"<region.definition> ::= <region.tag> <definition.block>"},
    {"<region.definition> ::= <region.definition> <layer.block>"},
    {"<region.definition> ::= <region.definition> <surface.block>"},
    {"<region.tag> ::= REGION", rdomain::startregion},
    {"<region.tag> ::= FEATURE", rdomain::startfeature},
    {"<region.tag> ::= EXCLUDE", rdomain::startexclude},
    {"<region.tag> ::= LIMITED REGION", rdomain::limitregion},
    {"<region.tag> ::= LIMITED FEATURE", rdomain::limitfeature},
    {"<region.tag> ::= LIMITED EXCLUDE", rdomain::limitexclude},
    {"<region.tag> ::= <region.tag> <integer>", rdomain::tagregion},
    {"<region.tag> ::= <region.tag> <string.term>", rdomain::nameregion},

    // Strings (from 217).
    {"<string.term> ::= <string.item>"},
    {"<string.term> ::= <string.term> <plus> <string.item>", rdexpr::sumstring},
    {"<string.item> ::= <string>"},
    {"<string.item> ::= INTSTRING <(> <simplex> <)>", rdexpr::intstring},
    {"<string.item> ::= <dollar> <(> <simplex> <)>", rdexpr::intstring},
    {"<string.item> ::= <dollar> <primary>", rdexpr::intstring},

    // What a region, layer or surface may say of itself (from 223).
    {"<definition.block> ::= <parameter.redefinition>"},
    {"<definition.block> ::= <BC>"},
    {"<definition.block> ::= <definition.block> <BC>"},
    {"<definition.block> ::= <noder>"},
    {"<definition.block> ::= <definition.block> <noder>"},
    {"<layer.block> ::= <layer.tag>"},
    {"<layer.block> ::= <layer.block> <BC>"},
    {"<layer.block> ::= <layer.block> VOID", rdomain3::voidlayer},
    {"<layer.block> ::= <layer.block> <parameter.redefinition>"},
    {"<layer.tag> ::= LAYER <integer>", rdomain3::layertag},
    {"<layer.tag> ::= LAYER <string.term>", rdomain3::layername},
    {"<layer.tag> ::= <layer.tag> :"},
    {"<surface.tag> ::= SURFACE <integer>", rdomain3::surfacetag},
    {"<surface.tag> ::= SURFACE <string.term>", rdomain3::surfacename},
    {"<surface.tag> ::= <surface.tag> :"},
    {"<parameter.redefinition> ::= <explicit.definition>"},
    {"<parameter.redefinition> ::= <parameter.redefinition> <explicit.definition>"},
    {"<parameter.redefinition> ::= <parameter.redefinition> <layered.definition> <)>"},
    {"<parameter.redefinition> ::= <parameter.redefinition> ,"},
    {"<parameter.redefinition> ::= <parameter.redefinition> ;"},
    {"<layered.definition> ::= <ident> <equal> LAYERED <(> <conditional>"},
    {"<layered.definition> ::= <layered.definition> , <conditional>"},

    // Paths (from 245).
    {"<loop> ::= <loop.start>"},
    {"<loop> ::= <loop> <segment>", rdomain::flushlayer},
    {"<loop> ::= <loop> <BCm>"},
    {"<loop> ::= <loop> <layer.tag>"},
    {"<loop> ::= <loop> <surface.tag>"},
    {"<loop> ::= <loop> <repeater>"},
    {"<loop> ::= <loop> <end.repeat>"},
    {"<fixpoint> ::= <fixpoint1>"},
    {"<fixpoint> ::= <fixpoint1> <point.BCs>", rdomain::pointbcs},
    {"<fixpoint1> ::= FIXED POINT <const.point>", rdomain::fixstart},
    {"<loop.start> ::= <loop.start1>"},
    {"<loop.start> ::= <loop.start1> <point.BCs>", rdomain::pointbcs},
    {"<loop.start1> ::= START <const.point>", rdomain::startpoint},
    {"<loop.start1> ::= START <string.term> <const.point>", rdomain::namestart},

    // Boundary conditions and mesh spacing (from 259).
    {"<BC> ::= <bc.kind> <equal> <vconditional>", rdomain::applybc},
    {"<BC> ::= NOBC <(> <ident> <)>", rdomain::bcoff},
    {"<BC> ::= FREEZE <(> <ident> <)>", rdomain::bcfreeze},
    {"<bc.kind> ::= NATURAL <(> <ident> <)>", rdomain::natbc},
    {"<bc.kind> ::= LOAD <(> <ident> <)>", rdomain::natbc},
    {"<bc.kind> ::= VALUE <(> <ident> <)>", rdomain::valbc},
    {"<bc.kind> ::= NEUMANN <(> <ident> <)>", rdomain::neubc},
    {"<bc.kind> ::= DNORMAL <(> <ident> <)>", rdomain::neubc},
    {"<bc.kind> ::= DTANGENTIAL <(> <ident> <)>", rdomain::tanbc},
    {"<bc.kind> ::= CONTACT <(> <ident> <)>", rdomain::contactbc},
    {"<bc.kind> ::= VELOCITY <(> <ident> <)>", rdomain::velocitybc},
    {"<bc.kind> ::= <func.ident> <(> <ident> <)>", rdomain::dtbc},
    {"<mesher> ::= MESH_SPACING <equal> <vconditional>", rdomain::meshspace},
    {"<mesher> ::= MESH_DENSITY <equal> <vconditional>", rdomain::meshdens},
    {"<noder> ::= NODE_SPACING <equal> <vconditional>", rdomain::nodespace},
    {"<noder> ::= NODE_DENSITY <equal> <vconditional>", rdomain::nodedens},
    {"<BCm> ::= <BC>"},
    {"<BCm> ::= <mesher>"},
    {"<BCm> ::= <noder>"},

    // Segments (from 278).
    {"<segment> ::= <line.seg>"},
    {"<segment> ::= <arc.seg>"},
    {"<segment> ::= <conic.seg>"},
    {"<segment> ::= <spline.seg>", rdomain::endspline},
    {"<segment> ::= <periodic> <segment>"},
    {"<segment> ::= USE <string.term>", rdomain::oldname},
    {"<line.seg> ::= LINE <to.point>", rdomain::moreline},
    {"<line.seg> ::= <line.seg> <to.point>", rdomain::moreline},
    {"<line.seg> ::= LINES <point.list> <)>"},
    {"<line.seg> ::= <line.seg> <fillet>"},
    {"<spline.seg> ::= SPLINE <to.point>", rdomain::morespline},
    {"<spline.seg> ::= <spline.seg> <to.point>", rdomain::morespline},
    {"<arc.seg> ::= <arc.c> ANGLE <angle>", rdomain::arccangle},
    {"<arc.seg> ::= <arc.c> <to.point>", rdomain::arcctopoint},
    {"<arc.seg> ::= <arc.r> <to.point>", rdomain::arcrtopoint},
    {"<arc.seg> ::= <arc.rd> ANGLE <angle>", rdomain::arcrd},
    {"<arc.seg> ::= ARC <to.point> <to.point>", rdomain::arctoptop},
    {"<arc.seg> ::= <arc.seg> <to.point>", rdomain::arcstopoint},
    {"<arc.seg> ::= <arc.seg> <fillet>"},
    {"<periodic> ::= <periodic1>"},
    {"<periodic> ::= <periodic> <periodic.map>"},
    {"<periodic1> ::= <periodic.flag> <(> <simplex> <)>", rdomain::new_periodic},
    {"<periodic1> ::= <periodic.flag> <(> <simplex> , <simplex> <)>", rdomain::new_periodic},
    {"<periodic1> ::= <periodic.flag> <(> <simplex> , <simplex> , <simplex> <)>",
     rdomain::new_periodic},
    {"<periodic.map> ::= MAP <(> <ident> <)> <=simplex>", rdomain::periodicmap},
    {"<periodic.flag> ::= PERIODIC", rdomain::perflag},
    {"<periodic.flag> ::= ANTIPERIODIC", rdomain::aperflag},
    {"<fillet> ::= FILLET <=simplex>", rdomain::fillet},
    {"<fillet> ::= BEVEL <=simplex>", rdomain::bevel},
    {"<angle> ::= <=simplex>"},
    {"<angle> ::= <=simplex> DEGREES"},
    {"<angle> ::= <=simplex> RADIANS", rdomain::radangle},
    {"<radius> ::= RADIUS <=simplex>", rdomain::setradius},
    {"<direct> ::= DIR <angle>", rdomain::setdir},
    {"<direct> ::= DIRECTION <angle>", rdomain::setdir},
    {"<arc.r> ::= ARC <(> <radius> <)>", rdomain::arcr},
    {"<arc.rd> ::= ARC <(> <radius> <direct> <)>", rdomain::arcrd},
    {"<arc.rd> ::= ARC <(> <radius> , <direct> <)>", rdomain::arcrd},
    {"<arc.c> ::= ARC <(> CENTER <bare.point2> <)>", rdomain::arcc},
    {"<arc.c> ::= ARC <(> CENTER <equal> <bare.point2> <)>", rdomain::arcc},
    {"<arc.c> ::= ARC <(> CENTER <point.ident> <)>", rdomain::arcc},
    {"<arc.c> ::= ARC <(> CENTER <equal> <point.ident> <)>", rdomain::arcc},

    // Points (from 320).
    {"<point.def> ::= <(> <simplex> <,simplex> <)>", rdomain::defpoint},
    {"<point.def> ::= <(> <simplex> <,simplex> <,simplex> <)>", rdomain::defpoint},
    {"<point.def> ::= <(> <simplex> <)>", rdomain::defpoint},
    {"<point> ::= <point.def>"},
    {"<point> ::= <point.ident>", rdomain::usepoint},
    {"<const.point> ::= <point>", rdomain::constpoint},
    {"<bare.point> ::= <bare.point2>"},
    {"<bare.point> ::= <simplex> <,simplex> <,simplex>", rdomain::barepoint},
    {"<bare.point2> ::= <bare.point1>"},
    {"<bare.point2> ::= <simplex> <,simplex>", rdomain::barepoint},
    {"<bare.point1> ::= <simplex>", rdomain::barepoint},
    {"<to.point> ::= <to.point1>"},
    {"<to.point> ::= <to.point1> <point.BCs>", rdomain::pointbcs},
    {"<to.point1> ::= <const.point>", rdomain::topoint},
    {"<to.point1> ::= TO <const.point>", rdomain::topoint},
    {"<to.point1> ::= <to.finish>", rdomain::tofinish},
    {"<point.BCs> ::= <point.BC>"},
    {"<point.BCs> ::= <point.BCs> <point.BC>"},
    {"<point.BC> ::= POINT VALUE <(> <ident> <)> <equal> <conditional>", rdomain::pointvalue},
    {"<point.BC> ::= POINT LOAD <(> <ident> <)> <equal> <conditional>", rdomain::pointload},
    {"<point.BC> ::= POINT NATURAL <(> <ident> <)> <equal> <conditional>", rdomain::pointload},
    {"<to.finish> ::= TO FINISH", rdomain::tofinisherr},
    {"<to.finish> ::= FINISH", rdomain::tofinisherr},
    {"<to.finish> ::= TO CLOSE"},
    {"<to.finish> ::= CLOSE"},
    {"<point.list> ::= <(> <const.point>"},
    {"<point.list> ::= <point.list> , <const.point>"},
    {"<point.list> ::= <point.list> <const.point>"},

    // TIME (from 348).
    {"<timerange> ::= TIME"},
    {"<timerange> ::= TIME <fromtime>"},
    {"<timerange> ::= <timerange> <bytime>"},
    {"<timerange> ::= <timerange> <totime>"},
    {"<timerange> ::= <timerange> HALT <=simplex>", rdomain::haltdt},
    {"<timerange> ::= <timerange> HALT <comparison>", rdomain::haltcondition},
    {"<timerange> ::= <timerange> LIMIT <=simplex>", rdomain::limitdt},
    {"<fromtime> ::= FROM <=simplex>", rdomain::tstart},
    {"<fromtime> ::= <=simplex>", rdomain::tstart},
    {"<totime> ::= TO <=simplex>", rdomain::tend2},
    {"<bytime> ::= BY <=simplex>", rdomain::tby2},

    // PLOTS and MONITORS (from 359).
    {"<plots> ::= PLOTS", rdplot::startplots},
    {"<plots> ::= MONITORS", rdplot::startmons},
    {"<plots> ::= <plots> <plot.selector>", rdplot::packplot},
    {"<plots> ::= <plots> <time.selector>"},
    {"<plots> ::= <plots> <history>", rdplot::packhist},
    {"<plots> ::= <plots> <repeater>"},
    {"<plots> ::= <plots> <end.repeat>"},
    {"<plot.selector> ::= <plot.selector1>"},
    {"<plot.selector> ::= <plot.selector> <plot.report>"},
    {"<plot.selector> ::= <plot.selector> <repeater>"},
    {"<plot.selector> ::= <plot.selector> <end.repeat>"},
    {"<plot.report> ::= REPORT <simplex>", rdplot::plotreport0},
    {"<plot.report> ::= REPORT <simplex> AS <string.term>", rdplot::plotreport},
    {"<plot.report> ::= REPORT <string.term>", rdplot::stringreport},
    {"<plot.report> ::= REPORT <(> <string.term> <)>", rdplot::stringreport},
    {"<plot.selector1> ::= <2D.plot>"},
    {"<plot.selector1> ::= <1D.plot> <)>"},
    {"<plot.selector1> ::= <export1> <)>"},

    // Plot modifiers (from 377).
    {"<plot.selector1> ::= <plot.selector1> AS <stringid>", rdplot::plotas},
    {"<plot.selector1> ::= <plot.selector1> FORMAT <=string>", rdplot::printformat},
    {"<plot.selector1> ::= <plot.selector1> <ident>", rdplot::plotmods},
    {"<plot.selector1> ::= <plot.selector1> <ident> <(> <simplex> <)>", rdplot::pplotmods},
    {"<plot.selector1> ::= <plot.selector1> <ident> <(> <simplex> , <simplex> <)>",
     rdplot::pplotmods2},
    {"<plot.selector1> ::= <plot.selector1> <ident> <equal> <simplex>", rdplot::plotvals},
    {"<plot.selector1> ::= <plot.selector1> <points.spec>"},
    {"<plot.selector1> ::= <plot.selector1> <print>", rdplot::plotprint},
    {"<plot.selector1> ::= <plot.selector1> <print> <times>", rdplot::printstar},
    {"<plot.selector1> ::= <plot.selector1> <print> <(> <primary> <)>", rdplot::printnum},
    {"<plot.selector1> ::= <plot.selector1> <print> <(> <primary> , <primary> <)>",
     rdplot::printnum},
    {"<plot.selector1> ::= <plot.selector1> FILE <=string>", rdplot::printfile},
    {"<plot.selector1> ::= <plot.selector1> <level.setter>"},
    {"<plot.selector1> ::= <plot.selector1> ZOOM", rdplot::zoomonly},
    {"<plot.selector1> ::= <plot.selector1> ZOOM <(> <simplex> <,simplex> <,simplex> <,simplex> "
     "<)>",
     rdplot::plotzoom},
    {"<plot.selector1> ::= <plot.selector1> ZOOM <(> <simplex> <,simplex> <,simplex> <,simplex> "
     "<,simplex> <,simplex> <)>",
     rdplot::plotzoom},
    {"<plot.selector1> ::= <plot.selector1> VIEWPOINT <(> <simplex> <,simplex> <,simplex> <)>",
     rdplot::plotview},
    {"<plot.selector1> ::= <plot.selector1> VIEWANGLE <(> <simplex> <,simplex> <)>",
     rdplot::plotviewangle},
    {"<plot.selector1> ::= <plot.selector1> VIEWANGLE <(> <simplex> <,simplex> <,simplex> <)>",
     rdplot::plotviewangle},
    {"<plot.selector1> ::= <plot.selector1> <plot.range>"},
    {"<plot.selector1> ::= <plot.selector1> FROM <point> TO <point>", rdplot::fromto1d},
    {"<plot.selector1> ::= <plot.selector1> ON <string.term>", rdplot::ploton},
    {"<plot.selector1> ::= <plot.selector1> ON REGION <integer>", rdplot::plotonregionum},
    {"<plot.selector1> ::= <plot.selector1> ON REGION <string>", rdplot::plotonregioname},
    {"<plot.selector1> ::= <plot.selector1> ON SURFACE <simplex>", rdplot::plotonsurfnum},
    {"<plot.selector1> ::= <plot.selector1> ON SURFACE <string.term>", rdplot::plotonsurfname},
    {"<plot.selector1> ::= <plot.selector1> ON LAYER <simplex>", rdplot::plotonlayernum},
    {"<plot.selector1> ::= <plot.selector1> ON LAYER <string.term>", rdplot::plotonlayername},
    {"<plot.selector1> ::= <plot.selector1> ON SURFACE <simplex> <equal> <simplex>",
     rdplot::plotoneqn},
    {"<plot.selector1> ::= <plot.selector1> ON <simplex> <equal> <simplex>", rdplot::plotoneqn},
    {"<plot.selector1> ::= <plot.selector1> FRAME <(> <simplex> <,simplex> <,simplex> <,simplex> "
     "<)>",
     rdplot::plotframe},
    {"<plot.selector1> ::= <plot.selector1> FRAME <(> <simplex> <,simplex> <,simplex> <,simplex> "
     "<,simplex> <,simplex> <)>",
     rdplot::plotframe},
    {"<level.setter> ::= LEVELS <=simplex>", rdplot::nextlevel},
    {"<level.setter> ::= <level.setter> <,simplex>", rdplot::nextlevel},
    {"<points.spec> ::= POINTS <equal> <simplex>", rdplot::pointspec},
    {"<points.spec> ::= POINTS <equal> <(> <simplex> , <simplex> <)>", rdplot::pointspec},
    {"<points.spec> ::= POINTS <equal> <(> <simplex> , <simplex> , <simplex> <)>",
     rdplot::pointspec},
    {"<plot.range> ::= RANGE <(> <simplex> <,simplex> <)>", rdplot::plotrange},
    {"<plot.range> ::= RANGE <equal> <(> <simplex> <,simplex> <)>", rdplot::plotrange},
    {"<plot.range> ::= FIXED RANGE <(> <simplex> <,simplex> <)>", rdplot::plotfrange},
    {"<plot.range> ::= FIXED RANGE <equal> <(> <simplex> <,simplex> <)>", rdplot::plotfrange},
    {"<print> ::= PRINT"},
    {"<print> ::= PRINTONLY", rdplot::pronly},
    {"<print> ::= EXPORT"},

    // Plot forms and exports (from 421).
    {"<2D.plot> ::= CONTOUR <(> <vconditional> <)>", rdplot::startctour},
    {"<2D.plot> ::= CONTOUR <(> <vconditional> , <vconditional> <)>", rdplot::startctour},
    {"<2D.plot> ::= SURFACE <(> <vconditional> <)>", rdplot::startsurf},
    {"<2D.plot> ::= GRID <(> <vconditional> <)>", rdplot::startgrid1},
    {"<2D.plot> ::= GRID <(> <vconditional> , <vconditional> <)>", rdplot::startgrid},
    {"<2D.plot> ::= GRID <(> <vconditional> , <vconditional> , <vconditional> <)>",
     rdplot::startgrid},
    {"<2D.plot> ::= VECTOR <(> <vconditional> , <vconditional> <)>", rdplot::startvec2},
    {"<2D.plot> ::= VECTOR <(> <vconditional> <)>", rdplot::startvec1},
    {"<2D.plot> ::= STREAMLINE <(> <vconditional> , <vconditional> <)>", rdplot::startflow2},
    {"<2D.plot> ::= SUMMARY", rdplot::startsummary},
    {"<2D.plot> ::= SUMMARY <(> <string.term> <)>", rdplot::labeledsummary},
    {"<1D.plot> ::= ELEVATION <(> <vconditional>", rdplot::startelev},
    {"<1D.plot> ::= <1D.plot> , <vconditional>", rdplot::nextvalue},
    {"<exporter> ::= CDF"},
    {"<exporter> ::= TECPLOT"},
    {"<exporter> ::= ACUMESH"},
    {"<exporter> ::= VTK"},
    {"<exporter> ::= VTKLIN"},
    {"<exporter> ::= TABLE"},
    {"<exporter> ::= TRANSFER"},
    {"<exporter> ::= TRANSFERMESH"},
    {"<export1> ::= <exporter> <(> <vconditional>", rdplot::startexport},
    {"<export1> ::= <exporter> <(>", rdplot::startexport0},
    {"<export1> ::= <export1> , <vconditional>", rdplot::nextvalue},

    // Plot times (from 445).
    {"<time.selector> ::= FOR <ident> <=simplex>", rdplot::fortime},
    {"<time.selector> ::= FOR TIME <=simplex>", rdplot::fortime},
    {"<time.selector> ::= <time.selector> <usimplex>", rdplot::nextime},
    {"<time.selector> ::= <time.selector> <,simplex>", rdplot::nextime},
    {"<time.selector> ::= <time.selector> BY <simplex> TO <simplex>", rdplot::bytime},

    // HISTORIES (from 450).
    {"<histories> ::= HISTORIES", rdplot::starthists},
    {"<histories> ::= <histories> <history>", rdplot::packhist},
    {"<history> ::= <history1>"},
    {"<history> ::= <history> <plot.report>"},
    {"<history1> ::= <histarg> <)>"},
    {"<history1> ::= <histat>"},
    {"<history1> ::= <history1> WINDOW <point>", rdplot::histwindow},
    {"<history1> ::= <history1> VERSUS <vconditional>", rdplot::histvs},
    {"<history1> ::= <history1> AS <string.term>", rdplot::plotas},
    {"<history1> ::= <history1> FORMAT <=string>", rdplot::printformat},
    {"<history1> ::= <history1> <points.spec>"},
    {"<history1> ::= <history1> <ident> <equal> <simplex>", rdplot::plotvals},
    {"<history1> ::= <history1> <ident>", rdplot::plotmods},
    {"<history1> ::= <history1> <ident> <(> <primary> <)>", rdplot::pplotmods},
    {"<history1> ::= <history1> <ident> <(> <primary> , <primary> <)>", rdplot::pplotmods2},
    {"<history1> ::= <history1> <print>", rdplot::plotprint},
    {"<history1> ::= <history1> <print> <times>", rdplot::printstar},
    {"<history1> ::= <history1> <print> <(> <primary> <)>", rdplot::printnum},
    {"<history1> ::= <history1> FILE <=string>", rdplot::printfile},
    {"<history1> ::= <history1> <plot.range>"},
    {"<histarg> ::= HISTORY <(> <vconditional>", rdplot::histarg1},
    {"<histarg> ::= <histarg> , <vconditional>", rdplot::nextvalue},
    {"<histat> ::= <histarg> <)> AT"},
    {"<histat> ::= <histat> AT <point>", rdplot::histat},
    {"<histat> ::= <histat> <point>", rdplot::histat},
    {"<histat> ::= <histat> , <point>", rdplot::histat},
    {"<histat> ::= <histat> <repeater>"},
    {"<histat> ::= <histat> <end.repeat>"},

    // Expressions that may be vectors or tables (from 478).
    {"<relation> ::= <ltn>"},
    {"<relation> ::= <leq>"},
    {"<relation> ::= <equal>"},
    {"<relation> ::= <neq>"},
    {"<relation> ::= <geq>"},
    {"<relation> ::= <gtr>"},
    {"<vconditional> ::= <vexpression>"},
    {"<vconditional> ::= <vif.clause>"},
    {"<vexpression> ::= <signed.vterm>"},
    {"<vexpression> ::= <vexpression> <plus> <vterm>", rdexpr::plus},
    {"<vexpression> ::= <vexpression> <minus> <vterm>", rdexpr::minus},
    {"<uvexpression> ::= <vterm>"},
    {"<uvexpression> ::= <uvexpression> <plus> <vterm>", rdexpr::plus},
    {"<uvexpression> ::= <uvexpression> <minus> <vterm>", rdexpr::minus},
    {"<signed.vterm> ::= <vterm>"},
    {"<signed.vterm> ::= <plus> <vterm>", rdexpr::groupex},
    {"<signed.vterm> ::= <minus> <vterm>", rdexpr::minusterm},
    {"<vterm> ::= <vfactor>"},
    {"<vterm> ::= <vterm> <times> <vfactor>", rdexpr::times},
    {"<vterm> ::= <vterm> <divide> <vfactor>", rdexpr::divide},
    {"<vfactor> ::= <vprimary>"},
    {"<vfactor> ::= <vfactor> <power> <(primary)>", rdexpr::power},
    {"<vfactor> ::= <vfactor> ^ <(primary)>", rdexpr::power},
    {"<vfactor> ::= <(> <vexpression> <)>", rdexpr::groupex},
    {"<vfactor> ::= <(> <vif.clause> <)>", rdexpr::groupex},
    {"<vprimary> ::= <primary>"},
    {"<vprimary> ::= VECTOR <(> <simplex> , <simplex> <)>", rdexpr::vec},
    {"<vprimary> ::= VECTOR <(> <simplex> , <simplex> , <simplex> <)>", rdexpr::vec},
    {"<vprimary> ::= UNORMAL", rdexpr::unormal},
    {"<vprimary> ::= <table.ref> <)>", tables::tablex},
    {"<vprimary> ::= <tablemod> <table.ref> <)>", tables::tablex},

    // Plain expressions (from 509).
    {"<=simplex> ::= <simplex>"},
    {"<=simplex> ::= <equal> <simplex>", rdexpr::groupex},
    {"<,simplex> ::= , <simplex>", rdexpr::groupex},
    {"<conditional> ::= <simplex>"},
    {"<conditional> ::= <if.clause>"},
    {"<simplex> ::= <signed.term>"},
    {"<simplex> ::= <simplex> <plus> <term>", rdexpr::plus},
    {"<simplex> ::= <simplex> <minus> <term>", rdexpr::minus},
    {"<usimplex> ::= <term>"},
    {"<usimplex> ::= <usimplex> <plus> <term>", rdexpr::plus},
    {"<usimplex> ::= <usimplex> <minus> <term>", rdexpr::minus},
    {"<signed.term> ::= <term>"},
    {"<signed.term> ::= <plus> <term>", rdexpr::groupex},
    {"<signed.term> ::= <minus> <term>", rdexpr::minusterm},
    {"<term> ::= <factor>"},
    {"<term> ::= <term> <times> <factor>", rdexpr::times},
    {"<term> ::= <term> <divide> <factor>", rdexpr::divide},
    {"<factor> ::= <primary>"},
    {"<factor> ::= <factor> <power> <(primary)>", rdexpr::power},
    {"<factor> ::= <factor> ^ <(primary)>", rdexpr::power},
    {"<factor> ::= <(> <simplex> <)>", rdexpr::groupex},
    {"<factor> ::= <(> <if.clause> <)>", rdexpr::groupex},
    {"<(primary)> ::= <primary>"},
    {"<(primary)> ::= <(> <simplex> <)>", rdexpr::groupex},

    // Primaries (from 533).
    {"<primary> ::= <ident>", rdexpr::variable},
    {"<primary> ::= <ident> <sharp> <literal>", rdexpr::oldvar},
    {"<primary> ::= <array.ident> <(> <simplex> <)>", rdexpr::indexed},
    {"<primary> ::= <literal>", rdexpr::literal},
    {"<primary> ::= @LAMBDA", rdexpr::lambdavar},
    {"<primary> ::= @MODE", rdexpr::modevar},
    {"<primary> ::= STAGE", rdexpr::stagevar},
    {"<primary> ::= DELTAT", rdexpr::dtvar},
    {"<primary> ::= DELTAT <sharp> <literal>", rdexpr::olddtvar},
    {"<primary> ::= @VOLJ", rdexpr::voljvar},
    {"<primary> ::= @CELL_SIZE", rdexpr::gridsizevar},
    {"<primary> ::= JUMP <(> <ident> <)>", rdexpr::jumper},
    {"<primary> ::= SIZEOF <(> <array.ident> <)>", rdexpr::arraylength},
    {"<primary> ::= CONST <(> <vconditional> <)>", rdexpr::constfun},
    {"<primary> ::= <func.ident> <(> <string.term> <)>", rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> <)>", rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <vconditional> <)>", rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <string.term> <)>", rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <vconditional> , <vconditional> <)>",
     rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <string.term> , <string.term> <)>",
     rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <vconditional> , <string.term> <)>",
     rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <string.term> , <vconditional> <)>",
     rdexpr::fcall},
    {"<primary> ::= VAL <(> <vexpression> , <bare.point> <)>", rdexpr::valpt},
    {"<primary> ::= <func.ident> <(> <vconditional> , <string.term> , <string.term> , "
     "<string.term> <)>",
     rdexpr::fcall},
    {"<primary> ::= <func.ident> <(> <vconditional> , <vconditional> , <string.term> , "
     "<string.term> <)>",
     rdexpr::fcall},
    {"<primary> ::= <sum.header> <vconditional> <)>", rdexpr::sumend},
    {"<primary> ::= <func.ident> <(> <vconditional> , <vconditional> , <vconditional> , "
     "<vconditional> <)>",
     rdexpr::fcall},
    {"<sum.header> ::= SUM <(> <ident> , <simplex> , <simplex> ,", rdexpr::sumheader},

    // Tables and transfers (from 561).
    {"<table.ref> ::= TABLE <(> <string.term>", tables::table1},
    {"<table.ref> ::= SPLINETABLE <(> <string.term>", tables::splinetable1},
    {"<table.ref> ::= <table.ref> , <ident>", tables::table2},
    {"<table.ref> ::= TABLE <(> <ident>", transfer::needfilename},
    {"<table.ref> ::= SPLINETABLE <(> <ident>", transfer::needfilename},
    {"<tablemod> ::= SMOOTH <(> <simplex> <)>", tables::smoothmod},
    {"<tablemod> ::= BLOCK", tables::blockmod},
    {"<tablemod> ::= BLOCK <(> <simplex> <)>", tables::blockmod2},
    {"<tablemod> ::= SPLINE", tables::splinemod},
    {"<tablemod> ::= SYNCHRONIZE", tables::synchronize},
    {"<tablemod> ::= SIMPLEX", tables::simplextable},
    {"<tabledef.ref> ::= TABLEDEF <(> <string.term>", tables::tabledef1},
    {"<tabledef.ref> ::= SPLINETABLEDEF <(> <string.term>", tables::splinetabledef1},
    {"<tabledef.ref> ::= <tabledef.ref> , <ident>", tables::tabledef2},
    {"<tabledef.ref> ::= TABLEDEF <(> <ident>", transfer::needfilename},
    {"<tabledef.ref> ::= SPLINETABLEDEF <(> <ident>", transfer::needfilename},
    {"<transfer.ref> ::= TRANSFER <(> <string.term>", transfer::transfer1},
    {"<transfer.ref> ::= TRANSFERMESH <(> <string.term>", transfer::transfermesh1},
    {"<transfer.ref> ::= <transfer.ref> , <ident>", transfer::transfer2},
    {"<transfer.ref> ::= TRANSFER <(> <ident>", transfer::needfilename},
    {"<transfer.ref> ::= TRANSFERMESH <(> <ident>", transfer::needfilename},

    // Literals, conditionals and comparisons (from 582).
    {"<literal> ::= <integer>", rdexpr::litint},
    {"<literal> ::= <float>"},
    {"<vif.clause> ::= <vif.expression> THEN <vconditional>", rdexpr::ifthenex},
    {"<vif.clause> ::= <vif.expression> THEN <vconditional> ELSE <vconditional>",
     rdexpr::ifthenelse},
    {"<vif.expression> ::= IF <vcomparison>", rdexpr::ifex},
    {"<vcomparison> ::= <vcomparison1>"},
    {"<vcomparison> ::= <vcomparison> AND <vcomparison1>", rdexpr::reland},
    {"<vcomparison> ::= <vcomparison> OR <vcomparison1>", rdexpr::relor},
    {"<vcomparison1> ::= <vexpression> <relation> <vexpression>", rdexpr::relation1},
    {"<vcomparison1> ::= NOT <vcomparison1>", rdexpr::relnot},
    {"<vcomparison1> ::= <(> <vcomparison> <)>", rdexpr::groupex},
    {"<if.clause> ::= <if.simplex> THEN <conditional>", rdexpr::ifthenex},
    {"<if.clause> ::= <if.simplex> THEN <conditional> ELSE <conditional>", rdexpr::ifthenelse},
    {"<if.simplex> ::= IF <comparison>", rdexpr::ifex},
    {"<comparison> ::= <comparison1>"},
    {"<comparison> ::= <comparison> AND <comparison1>", rdexpr::reland},
    {"<comparison> ::= <comparison> OR <comparison1>", rdexpr::relor},
    {"<comparison1> ::= <simplex> <relation> <simplex>", rdexpr::relation1},
    {"<comparison1> ::= NOT <comparison1>", rdexpr::relnot},
    {"<comparison1> ::= <(> <comparison> <)>", rdexpr::groupex},

    // REPEAT (from 602).
    {"<repeater> ::= REPEAT <ident> <equal> <simplex> TO <simplex>", rdexpr::repeater},
    {"<repeater> ::= REPEAT <ident> <equal> <simplex> BY <simplex> TO <simplex>",
     rdexpr::repeatbyto},
    {"<repeater> ::= REPEAT <ident> <equal> <simplex> TO <simplex> BY <simplex>",
     rdexpr::repeattoby},
    {"<end.repeat> ::= ENDREPEAT", rdexpr::endrepeat},
};
// clang-format on

/// The routines in the order of their first use; action 0 is none.
const std::vector<reduce_action*>& actions() {
    // The lambda is called on the spot and its result initializes the static, so the search
    // through the table happens once, at the first call of `actions()`, however many rows or
    // reductions ask for it later. `productions` is a compile-time constant, so this also works
    // when the first call comes from the initializer of a global in another source file. Being
    // const afterwards, the list can be read from several threads without a lock.
    static const auto list = [] {
        // The braces make a list of one element, the null pointer, at index 0. This is what gives
        // rows without a routine the number 0: their null action is found here and is not added
        // again. Without this first element `rdomain::endup` would take 0, and null would land at
        // 4, where the first row without a routine, `<end_key> ::= <end_key> END`, comes after
        // four different routines. A test for 0 would then no longer mean that there is nothing to
        // call.
        std::vector<reduce_action*> found{nullptr};
        // Goes through the table from the top, so a routine's number is settled by the first row
        // that names it. The first ones are `rdomain::endup` 1, `rdomain::eof_end` 2,
        // `rdbatch::batch` 3, `rdomain::uncoded_end` 4 and `rdbatch::batchlist1` 5. A row added
        // near the top with a new routine moves up the numbers of all routines first used below
        // it. That does no harm inside one run, since both directions of the translation use this
        // list, but an action number must not be written into other code as a constant or kept
        // from one build to the next.
        for (const production& row : productions) {
            // Routines are compared by address, so one that serves several rows is listed once.
            // `rdplot::nextvalue`, for example, belongs to the further values of elevations,
            // exports and histories, and `rdexpr::fcall` to calls with one, two, three or four
            // arguments. An action number therefore tells which routine to run but not which
            // production was matched, and a shared routine has to learn the shape of the right
            // side in some other way. The search is linear for each of some six hundred rows,
            // which is acceptable because it is done once. `push_back` may move the elements, but
            // no iterator is kept from one row to the next.
            if (std::ranges::find(found, row.action) == found.end()) found.push_back(row.action);
        }
        // Leaves the lambda by value, so the static owns the finished vector. A reference to
        // `found` would refer to a local that is gone as soon as the lambda ends.
        return found;
    }();
    // A reference to the one static vector, not a copy. `build_grammar` calls this function twice
    // in a single expression and subtracts the two iterators, which is defined only when both
    // point into the same vector. Returning by value would break that, and would also copy the
    // whole list for each row and each lookup by number.
    return list;
}

// Turns the table into the object that the parser works from, giving each routine as a number. A
// new production needs only its row in `productions`, plus its words in the symbol lists if they
// are new; nothing has to be registered here, because `actions()` picks up the routine by itself.
// The row does shift the numbers of all productions after it, so the "from" numbers in the section
// comments below it have to be raised as well. This must not call `pde_grammar()`, whose static is
// still being initialized while this runs: entering that initialization again is undefined
// behavior.
grammar build_grammar() {
    // Filled in table order with one entry for each row. The section comments count productions
    // from 1 while the vector counts from 0, so `<batchlist> ::= BATCH`, which is production 12,
    // sits at index 11.
    std::vector<grammar_rule> rules;
    // Rows without a routine are copied too. They are still part of the language, and leaving one
    // out would also shift the production numbers after it.
    for (const production& row : productions) {
        // The distance from the start of the list is the action number. The search cannot fail,
        // because `actions()` was collected from these same rows and starts with null; a miss
        // would yield the size of the list, one past the last valid number. For the first twelve
        // rows the result is 1, 1, 2, 3, 3, 4, then 0 for the five rows that have no routine, and
        // 5 for `BATCH`. The first pass through here also builds the list if nothing has asked for
        // it before.
        const auto number = std::ranges::find(actions(), row.action) - actions().begin();
        // The subtraction gives a signed type that is usually wider than `int`, and braces do not
        // accept an implicit narrowing, hence the cast. It loses nothing, since the number is at
        // most the count of rows. `row.text` views a string literal, which lives as long as the
        // program, so it stays valid whether the rule keeps the view or copies the characters.
        rules.push_back({row.text, static_cast<int>(number)});
    }
    // Both symbol lists are handed over as single strings, line breaks and indentation included,
    // and have to be split at white space. They view literals, so they outlive this call. `rules`
    // does not: it is a local that ends with the return, so the grammar needs its own copy of the
    // entries and must not keep a reference to this vector. The two lists are of the same type,
    // and the compiler would not notice if they were swapped.
    return {"pde", terminals, nonterminals, rules};
}

}  // namespace

// Gives the one grammar object of the program, built at the first call. That first call does all
// the work of going through the table, and later ones only return the reference. If building
// throws, the static counts as not initialized, the exception reaches the caller, and the next
// call tries again from the start.
const grammar& pde_grammar() {
    // Initialization of a local static is guarded by the language, so when several threads arrive
    // together one builds and the others wait for it. `actions()` is called during the build, so
    // its list is complete before this object is. Statics are destroyed in the reverse order,
    // which means that the list of routines outlives the grammar that holds numbers into it. The
    // variable does not clash with the namespace `tables` used in the productions, because the
    // lookup of a name before `::` ignores variables.
    static const grammar tables = build_grammar();
    // Callers may keep this reference or the object's address until the program ends; the object
    // is neither rebuilt nor moved. It is const, so whatever changes during a parse has to be kept
    // elsewhere.
    return tables;
}

// The way back from the number stored with a rule to the routine itself. It works without a prior
// call of `pde_grammar()`, since `actions()` builds its list on demand. For 5 it returns
// `rdbatch::batchlist1`; for 0 it returns null, so the caller has to test the number or the
// pointer before calling through it. The index is not checked: `number` must be an action number
// that came from this grammar, not the number of a production. Production 12, for instance, has
// action 5, while action 12 is `switches::startselect`, which belongs to production 39.
reduce_action* pde_action(int number) { return actions()[number]; }
