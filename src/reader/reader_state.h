// What the actions of the descriptor grammar remember from one reduction to the next.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "expr/bcs.h"
#include "expr/treecontext.h"
#include "reader/idtable.h"
#include "reader/lexer.h"
#include "reader/tables.h"

class domainspec;
class parser;
class plotbase;
struct plotrec;

/// The sections whose actions depend on where they stand.
enum class section {
    none = 0,
    select = 1,
    definitions = 2,
    variables = 3,
    global_variables = 4,
    equations = 5,
    constraints = 8,
    initial_values = 9,
    boundaries = 11
};

/// A word of the script and its place.
struct placed_name {
    std::string name;
    textloc loc;
};

struct staged_series {
    int length = 0;
    textloc loc;
};

/// The definition being read.
struct definition_state {
    int argument_count = 0;
    treevector staged_values;
    table_request table;
    std::vector<placed_name> table_names;  ///< of a TABLEDEF
};

/// The left side of a boundary condition, waiting for its value.
struct pending_condition {
    bc_kind kind = bc_kind::none;
    int variable = 0;
    textloc loc;
};

/// The BOUNDARIES section so far. A BC list holds a BC index for each variable; a plane domain has
/// one surface, whose slot then serves its edges.
struct boundary_state {
    int surface_count = 0;
    textloc region_loc;
    int loop = 0;           ///< of the open path; 0 without one
    int start_joint = 0;    ///< where that path began
    int joint = 0;          ///< where it has got to
    int periodic_map = 0;   ///< for the next segment; 0 for none
    lvector spline_joints;  ///< of the SPLINE being read
    lvector spline_edges;

    // The layers given VOID or ALIGN_MESH before the first region, and so in every region.
    lvector void_layers;
    lvector aligned_layers;

    pending_condition condition;
    nvector2 path_bcs;             ///< by layer: in force along the path
    nvector2 surface_bcs;          ///< by surface: in force within the region
    nvector2 default_surface_bcs;  ///< by surface: stated before the first region
    nvector point_bcs;             ///< for the point just read

    // The mesh-spacing expressions in force along the path; 0 for none.
    int path_spacing = 0;
    lvector layer_spacings;
    lvector surface_spacings;
};

/// The output sections so far. Modifiers apply to the latest request.
struct output_state {
    bool monitors = false;  ///< the section is MONITORS
    plotrec* request = nullptr;
    plotbase* base = nullptr;  ///< valid until the request is packed
    int time_selector = 0;     ///< the latest FOR clause; 0 before the first
};

/// Lives for one parse.
struct reader_state {
    reader_state(pdedat& root, descriptor_lexer& source, parser& running);

    pdedat& run;
    formularec& formulas;
    domainspec& domain;
    descriptor_lexer& lexer;
    parser& engine;
    treecontext context;
    bool require_end = true;

    section current_section = section::none;
    // The part of the domain that definitions and conditions are addressed to; 0 for all.
    int region = 0;
    int layer = 0;
    int surface = 0;

    bool time_range_given = false;
    // The parameters that STARTTIME and ENDTIME became by a use before the time range was read;
    // 0 for none.
    int starttime_parameter = 0;
    int endtime_parameter = 0;
    /// The parameters that XERRLIM and TERRLIM became by a use before ERRLIM was set.
    std::vector<int> unlinked_error_limits;
    bool variable_used = false;        ///< in any expression so far
    bool has_time_derivative = false;  ///< in the equation being read
    std::vector<staged_series> series;
    definition_state definition;
    boundary_state boundary;
    output_state output;

    /// The scope that lasts to the end of the script, and the one that new names go into.
    idtable& outermost_scope() const;
    idtable& innermost_scope() const;

    /// What the name of an item means now, which reductions since it was read may have changed.
    id_kind kind_of(const parse_item& name) const;

    /// Addresses what follows to a region, or with 0 to the whole domain.
    void enter_region(int number);

    /// The script from the start of one item to the end of another.
    std::string source_text(const parse_item& first, const parse_item& last) const {
        return lexer.extract_left(first.begin, last.end);
    }
};
