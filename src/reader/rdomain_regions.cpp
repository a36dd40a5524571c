// The BOUNDARIES section and its region blocks.
#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/formularec.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdomain {
namespace {

/// A limited region exists only in the layers and on the surfaces that its block goes on to name.
enum class reach { everywhere, limited };

// The leading LAYER blocks come before any region exists, so their layers are kept in lists and
// applied to each included region as it is made. Excluded and feature regions do not get them.
void apply_leading_layer_blocks(reader_state& reader, int region) {
    domainspec& domain = reader.domain;
    for (const int layer : reader.boundary.void_layers)
        domain.void_regions.edit(layer).push(region);
    for (const int layer : reader.boundary.aligned_layers)
        domain.aligned_regions.edit(layer).push(region);
}

void nextregion(reader_state& reader, right_side item, region_kind kind, reach extent) {
    domainspec& domain = reader.domain;
    const int region = domain.regionlist.new_region(kind, 0, 1);
    if (kind == region_kind::excludereg) domain.excluded.push(region);
    if (kind == region_kind::includereg) apply_leading_layer_blocks(reader, region);
    // The region begins with the default spacing, and `meshspace` adds to the same list.
    domain.regionlist[region].spaces.push_unique(domain.spacetree);
    // `nameregion` writes to this list by region number, so the entry must exist even if the
    // region is never named.
    domain.regionnames.grow_to(region);

    bitvector presence;
    // One flag for each surface number. A limited region starts with all of them clear.
    presence.resize(reader.boundary.surface_count);
    presence.fill(extent == reach::everywhere);
    // Each region pushes exactly one entry to both lists, which keeps them in step with the region
    // numbers used to read them.
    domain.region_layers.push(presence);
    domain.region_surfaces.push(presence);

    reader.enter_region(region);
    reader.boundary.region_loc = item.last().loc;
    // No path is open yet. Until START, `setbc` refuses path conditions and `meshspace` adds
    // spacings to the region instead of the path.
    reader.boundary.loop = 0;
    clear_bc(reader);
}

/// Refuses the region unless it gives a value to a parameter that DEFINITIONS only declared.
/// In a layer where the region is void or absent, the value is zero.
void require_value(reader_state& reader, int parameter) {
    const domainspec& domain = reader.domain;
    paramtable& parameters = reader.formulas.parameters;
    const int region = reader.region;
    const textloc& where = reader.boundary.region_loc;
    const char* name = parameters[parameter].name.c_str();
    const auto has_value = [&](int layer) {
        const tree* value = params::find_param_def(parameters, parameter, region, layer);
        // A parameter that was only declared can still have an entry, marked `undef`, and that
        // counts as no value.
        return value && !value->is(opcode::undef);
    };

    // With a single surface there are no layers and the loop below does not run, so the value is
    // looked up under layer 0.
    if (reader.boundary.surface_count == 1 && !has_value(0)) {
        parse_error(where, strformat("%s is undefined in region %d\nProvide a definition in that "
                                     "region,or declare a default value in Definitions",
                                     name, region));
    }
    // Layers lie between surfaces, so there is one fewer: 4 surfaces give layers 1, 2 and 3.
    for (int layer = 1; layer < reader.boundary.surface_count; ++layer) {
        if (domain.void_regions[layer].contains(region) ||
            !domain.region_layers[region].test(layer)) {
            // A zero is defined here instead of reporting an error, so the script need not give
            // values where the region has no material.
            params::define_param(parameters, parameter, region, layer,
                                 rdexpr::settle(reader, trees::constant(0, where)));
        } else if (!has_value(layer)) {
            parse_error(where, strformat("%s is undefined in %s\nProvide a definition in that "
                                         "region/layer,or declare a default value in Definitions",
                                         name, domain.regionid_layer(region, layer).c_str()));
        }
    }
}

}  // namespace

void boundstart(reader_state& reader, right_side item) {
    const pdedat& run = reader.run;
    if (run.field_count != reader.formulas.equations.size()) {
        parse_error(item[1].loc, "The Number of Equations\ndoes not match the number of Variables");
    }
    rdexpr::build_coords(reader);
    domainspec& domain = reader.domain;
    // Without an extrusion, one surface at zero is supplied so that the lists kept for each
    // surface are not empty. A 3D run still fails the next test, as one surface bounds no layer.
    if (domain.surface_trees.empty()) domain.surface_trees.push(trees::constant(0));
    const int surfaces = domain.surface_count();
    if (run.dimension == 3 && surfaces < 2) {
        parse_error(item[1].loc, "3D Requires at least two surfaces\nin the EXTRUSION section");
    }

    // Everything left in the boundary state is dropped. The order below matters: `clear_bc` sizes
    // its lists by `surface_count` and copies the default surface conditions, so both must be set
    // before it runs.
    boundary_state& boundary = reader.boundary = {};
    boundary.surface_count = surfaces;
    boundary.point_bcs.resize(run.variable_count);
    boundary.default_surface_bcs.assign(surfaces, boundary.point_bcs);
    clear_bc(reader);
    // Region 0 makes statements before the first region block apply to the whole domain.
    reader.enter_region(0);
    reader.current_section = section::boundaries;
}

/// The conditions that the leading SURFACE blocks state hold in every region that states none.
void globalize(reader_state& reader, right_side) {
    // This has to run before the first region starts, because `nextregion` calls `clear_bc`, which
    // overwrites `surface_bcs` with the defaults.
    reader.boundary.default_surface_bcs = reader.boundary.surface_bcs;
}

void startregion(reader_state& reader, right_side item) {
    nextregion(reader, item, region_kind::includereg, reach::everywhere);
}

void startfeature(reader_state& reader, right_side item) {
    nextregion(reader, item, region_kind::featurereg, reach::everywhere);
}

void startexclude(reader_state& reader, right_side item) {
    nextregion(reader, item, region_kind::excludereg, reach::everywhere);
}

void limitregion(reader_state& reader, right_side item) {
    nextregion(reader, item, region_kind::includereg, reach::limited);
}

void limitfeature(reader_state& reader, right_side item) {
    nextregion(reader, item, region_kind::featurereg, reach::limited);
}

void limitexclude(reader_state& reader, right_side item) {
    nextregion(reader, item, region_kind::excludereg, reach::limited);
}

void tagregion(reader_state& reader, right_side item) {
    reader.domain.regionlist[reader.region].tag = item[2].integer;
}

void nameregion(reader_state& reader, right_side item) {
    // The name is stored in two places that must agree. `startpoint` reads this one for the loops
    // of a feature region, so a name given after START does not reach that loop.
    reader.domain.regionlist[reader.region].name = item[2].text;
    reader.domain.regionnames[reader.region] = item[2].text;
}

void moreloop(reader_state& reader, right_side) {
    // A loop is listed once, however often this runs for it.
    reader.domain.regionlist[reader.region].loops.push_unique(reader.boundary.loop);
}

void endregion(reader_state& reader, right_side) {
    // The surface conditions become tags now, since the next region's `clear_bc` would replace
    // them. Unlike those of a path, they can be stated anywhere in the block, and the last one for
    // a variable holds.
    for (int s = 1; s <= reader.boundary.surface_count; ++s) {
        reader.domain.surface_region_bc.edit(s).edit(reader.region) =
            bcs::make_bctag(reader.formulas.boundary_conditions, reader.boundary.surface_bcs[s]);
    }
    if (!reader.domain.regionlist[reader.region].included()) return;
    // The check waits for the end of the block, when the region's own definitions and the layers
    // it names have all been read.
    for (const int parameter : reader.run.undefined_parameters) require_value(reader, parameter);
}

void endbdry(reader_state& reader, right_side) {
    // Corners come first: `bevlet` left them as edges of no length, and `filletize` opens them.
    // The joints are quantized only afterwards, in the state that this leaves them.
    reader.domain.filletize();
    reader.domain.jointlist.quantize(reader.domain.bounds);
}

}  // namespace rdomain
