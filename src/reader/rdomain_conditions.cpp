// What a script says of its boundaries: conditions, mesh spacing and periodic maps.
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "graphics/dialog.h"
#include "graphics/program/modes.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdomain {
namespace {

constexpr const char* use_natural =
    "This function is not currently supported\nUse an appropriate NATURAL instead.";

/// keyword ( variable )
void begin_condition(reader_state& reader, right_side item, bc_kind kind) {
    // The kind, variable and place wait here because the value has not been read yet. `applybc`
    // supplies it later, and `setbc` reports a misplaced condition at the location kept here.
    reader.boundary.condition = {kind, rdexpr::varnum(item[3]), item[1].loc};
}

// Any nonzero `mover_coordinate` marks the variable as a mesh mover.
bool is_mover(const reader_state& reader, const parse_item& name) {
    return reader.run.variables[rdexpr::varnum(name)].mover_coordinate != 0;
}

void require_mover(const reader_state& reader, const parse_item& name) {
    if (!is_mover(reader, name)) parse_error(name.loc, "Variable is not a Mesh Mover");
}

/// Puts a BC index in force for the pending condition's variable, wherever is being addressed.
void setbc(reader_state& reader, int index) {
    // The order of the tests matters. A named surface comes first because surface conditions are
    // legal outside a path. The other two cases write to the path's lists, so they need a loop,
    // and loop 0 means that no START has been read.
    boundary_state& boundary = reader.boundary;
    const int variable = boundary.condition.variable;
    if (reader.surface != 0) {
        boundary.surface_bcs[reader.surface][variable] = index;
    } else if (boundary.loop == 0) {
        parse_error(boundary.condition.loc,
                    "Boundary conditions must be placed\ninside the boundary path\n(after START)");
    } else if (reader.layer != 0) {
        boundary.path_bcs[reader.layer][variable] = index;
    } else {
        // With no layer named, the variable's entry is replaced in every layer's list. This also
        // overrides what an earlier condition set for one layer alone, while the other variables
        // keep theirs.
        for (nvector& list : boundary.path_bcs) list[variable] = index;
    }
}

// Takes over the value tree and joins it with the pending kind and variable. From here on the
// condition is known only by its index in the table.
void finish_condition(reader_state& reader, tree_ptr value) {
    const pending_condition& condition = reader.boundary.condition;
    setbc(reader, bcs::define_bc(reader.formulas.boundary_conditions, std::move(value),
                                 condition.kind, condition.variable));
}

/// POINT kind ( variable ) = value
void point_condition(reader_state& reader, right_side item, bc_kind kind) {
    // POINT, the kind and the bracket come first, so the variable is item 4 and the value, after
    // the closing bracket and the equals sign, is item 7. The index stays in `point_bcs` until
    // `pointbcs` gives it to a joint.
    const int variable = rdexpr::varnum(item[4]);
    reader.boundary.point_bcs[variable] =
        bcs::define_bc(reader.formulas.boundary_conditions, item.take(7), kind, variable);
}

/// Outside paths, spacings accumulate in a list for the place that is being addressed.
lvector& spacing_list(reader_state& reader) {
    domainspec& domain = reader.domain;
    const int region = reader.region, layer = reader.layer, surface = reader.surface;
    // Region 0 stands for the text before the first region block. `meshspace` has already dealt
    // with region 0 when neither a layer nor a surface is named, so one of the two is nonzero
    // here.
    if (region == 0) {
        return layer != 0 ? domain.layer_spacing.edit(layer) : domain.surface_spacing.edit(surface);
    }
    if (layer != 0) return domain.layer_region_spacing.edit(layer).edit(region);
    if (surface != 0) return domain.surface_region_spacing.edit(surface).edit(region);
    return domain.region_spacing.edit(region);
}

/// Along a path, a spacing replaces the one in force.
int& spacing_in_force(reader_state& reader) {
    // A zero in the layer and surface lists means that no spacing was given there;
    // `tag_layered_edge` then falls back on `path_spacing`.
    boundary_state& path = reader.boundary;
    if (reader.layer != 0) return path.layer_spacings[reader.layer];
    return reader.surface != 0 ? path.surface_spacings[reader.surface] : path.path_spacing;
}

}  // namespace

// Runs at the start of the section, for each new region and for each periodic map, so path
// conditions and spacings do not carry over. `surface_count` must be set before, as it sizes the
// lists. The loop, the periodic map and `point_bcs` are left as they are.
void clear_bc(reader_state& reader) {
    boundary_state& boundary = reader.boundary;
    boundary.path_bcs.assign(boundary.surface_count, nvector(reader.run.variable_count));
    // Surface conditions return to the defaults rather than to nothing, which is how the ones
    // saved by `globalize` reach each region.
    boundary.surface_bcs = boundary.default_surface_bcs;
    boundary.path_spacing = 0;
    boundary.layer_spacings.assign(boundary.surface_count, 0);
    boundary.surface_spacings.assign(boundary.surface_count, 0);
}

// Tag 0 means that the joint or edge has no conditions yet, so the list becomes a tag as it
// stands. Otherwise the old and new lists are combined under a tag that the caller must store
// back, since no joint or edge is changed here.
int merged_tag(reader_state& reader, int tag, const nvector& list, const textloc& where) {
    bctable& table = reader.formulas.boundary_conditions;
    if (tag == 0) return bcs::make_bctag(table, list);
    nvector merged = table.tags[tag];
    // A positive result means that both lists define the same variable in ways that cannot be
    // combined.
    if (bcs::merge_bctags(table, merged, list) > 0) {
        parse_error(where,
                    "Boundary Condition Conflict!\nMore than one definition of the BC\n"
                    "for a variable at a point or on a boundary.");
    }
    return bcs::make_bctag(table, merged);
}

void natbc(reader_state& reader, right_side item) {
    begin_condition(reader, item, bc_kind::natural);
}

void valbc(reader_state& reader, right_side item) { begin_condition(reader, item, bc_kind::value); }

void contactbc(reader_state& reader, right_side item) {
    begin_condition(reader, item, bc_kind::jump);
    run_settings& settings = reader.run.settings;
    // Only a 3D run with regridding on and not forced goes further. Once regridding is off, a
    // later contact condition returns here, so the notice does not appear again.
    if (reader.run.dimension != 3 || !settings.regrid || settings.forceregrid) return;
    const char* notice =
        "Due to implementation restrictions at Contact boundaries,\n"
        "Adaptive regrid is being turned off.\nUse manual methods to increase mesh density.\n"
        "(This restriction will be removed in future versions.)";
    // The notice lets the run go on. Unattended, the pause box would answer Edit and end every
    // such run, so the notice goes to the log instead.
    if (unattended())
        warningmsg("Pause", notice);
    else
        pause_box(notice);
    settings.regrid = false;
}

void velocitybc(reader_state& reader, right_side item) {
    require_mover(reader, item[3]);
    begin_condition(reader, item, bc_kind::velocity);
    // The variable number is read back from the pending condition, so `begin_condition` has to run
    // first. The flag is set before the value of the velocity is known.
    reader.run.variables[reader.boundary.condition.variable].velocity_condition = true;
}

/// DT ( mover ) is another way to write VELOCITY ( mover ).
void dtbc(reader_state& reader, right_side item) {
    const idrec& function = *item[1].id;
    // The symbol must be a derivative, taken in time, of a mesh mover. For an ordinary variable
    // the error is therefore "Illegal Symbol", not the message of `require_mover`.
    if (function.code != opcode::deriv || function.tag1 != tag_t || !is_mover(reader, item[3])) {
        parse_error(item[1].loc, "Illegal Symbol");
    }
    velocitybc(reader, item);
}

void neubc(reader_state&, right_side item) {
    debug_print("-- NEUBC\n");
    parse_error(item[1].loc, use_natural);
}

void tanbc(reader_state&, right_side item) { parse_error(item[1].loc, use_natural); }

// One of the actions that begin a condition must have run just before, because the kind and
// variable come from the pending condition and not from this production.
void applybc(reader_state& reader, right_side item) { finish_condition(reader, item.take(3)); }

void bcoff(reader_state& reader, right_side item) {
    begin_condition(reader, item, bc_kind::none);
    // Index 0 stands for no condition, so nothing is added to the table. The pending condition is
    // filled in only because `setbc` reads the variable and location from it.
    setbc(reader, 0);
}

void bcfreeze(reader_state& reader, right_side item) {
    require_mover(reader, item[3]);
    begin_condition(reader, item, bc_kind::fixed);
    // The value is known to be zero, so the condition is finished at once and does not wait for
    // `applybc`.
    finish_condition(reader, trees::constant(0, item[1].loc));
}

void pointvalue(reader_state& reader, right_side item) {
    point_condition(reader, item, bc_kind::point_value);
}

void pointload(reader_state& reader, right_side item) {
    point_condition(reader, item, bc_kind::point_load);
}

void pointbcs(reader_state& reader, right_side item) {
    // A joint can be given conditions more than once; they are merged, and a conflict is reported
    // at the end of item 2.
    jointrec& joint = reader.domain.jointlist[item[1].integer];
    joint.bctag = merged_tag(reader, joint.bctag, reader.boundary.point_bcs, item[2].end);
    // `clear_bc` does not touch this list, so without this line the next point would inherit the
    // conditions.
    reader.boundary.point_bcs.fill(0);
}

void meshspace(reader_state& reader, right_side item) {
    // The expression goes into a table, and the lists below hold only its number.
    const int spacing = reader.formulas.mesh_sizes.push(item.take(3));
    const bool all_layers = reader.layer == 0 && reader.surface == 0;
    if (reader.region == 0 && all_layers) {
        // A spacing given before the first region, with no layer or surface named, becomes the
        // default that `nextregion` hands to the regions begun after it.
        reader.domain.spacetree = spacing;
    } else if (reader.region != 0 && reader.boundary.loop != 0) {
        spacing_in_force(reader) = spacing;
    } else {
        spacing_list(reader).push(spacing);
        // Region 0 with no layer or surface was handled above, so `reader.region` is nonzero
        // whenever this test holds.
        if (all_layers) reader.domain.regionlist[reader.region].spaces.push(spacing);
    }
}

void meshdens(reader_state& reader, right_side item) {
    // A density is stored as the spacing that is its reciprocal: a density of 4 becomes 1/4. The
    // tree is put back in item 3, where `meshspace` takes it.
    item[3].node = trees::insert(item.take(3), opcode::recipop);
    meshspace(reader, item);
}

void nodespace(reader_state&, right_side item) {
    parse_error(item[1].loc, "NODE_SPACING has been renamed.\nUse MESH_SPACING inside a path.");
}

void nodedens(reader_state&, right_side item) {
    parse_error(item[1].loc, "NODE_DENSITY has been renamed.\nUse MESH_DENSITY inside a path.");
}

// The result is the sign that `new_periodic` stores in the map: 1 for periodic, -1 for
// antiperiodic.
void perflag(reader_state&, right_side item) { item.result().integer = 1; }

void aperflag(reader_state&, right_side item) { item.result().integer = -1; }

/// flag ( x [, y [, z]] ) -- a coordinate that is not given maps to itself.
void new_periodic(reader_state& reader, right_side item) {
    // Earlier conditions are dropped before the map comes into force. The map then applies to each
    // edge that `log_seg` adds, until `flushlayer` sets it back to 0.
    clear_bc(reader);
    reader.boundary.periodic_map = reader.domain.maplist.one_more();
    periodicrec& map = reader.domain.maplist[reader.boundary.periodic_map];
    map.kind = map_kind::path;
    map.sign = item[1].integer;
    map.pmap = trees::new_node(opcode::vector, 0, item[1].loc);
    map.pmap->arity = reader.run.dimension;
    // Brackets and commas count as items. For flag ( x , y ) there are 6, so 6 / 2 - 1 = 2
    // coordinates are given, at items 3 and 5. With z there are 8 items, and z is item 7.
    const int given = item.size() / 2 - 1;
    for (int k = 1; k <= 3; ++k) {
        map.pmap->child(k) =
            k <= given ? item.take(2 * k + 1) : rdexpr::coordinate_leaf(reader, k, item[1].loc);
    }
    // One empty slot per variable; a slot stays empty unless a MAP statement fills it.
    map.vmap.resize(reader.run.variable_count);
}

/// MAP ( variable ) = value
void periodicmap(reader_state& reader, right_side item) {
    // `new_periodic` must have run first, as it makes the current map and sizes `vmap`. A slot
    // that already holds a tree means a second MAP for the same variable.
    tree_ptr& image =
        reader.domain.maplist[reader.boundary.periodic_map].vmap[rdexpr::varnum(item[3])];
    if (image) parse_error(item[3].loc, "Duplicate Periodic Map");
    image = item.take(5);
}

}  // namespace rdomain
