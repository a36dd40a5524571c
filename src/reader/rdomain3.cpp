/*
 * Reads the extrusion of a three-dimensional domain and the later references to its layers and
 * surfaces. An extrusion keyword empties the lists in the domain, after which surfaces and layer
 * names are added from bottom to top, and endextrud adds a periodic map when one was asked for.
 * Once BOUNDARIES has fixed the number of surfaces, the LAYER and SURFACE tags choose what the
 * following statements apply to. That choice is kept in the reader as a layer or a surface number,
 * one of which is zero, and together with the current region it decides where voids and aligned
 * meshes are recorded.
 */
#include "reader/rdomain3.h"

#include <string>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "expr/treesimp.h"
#include "reader/rdexpr.h"
#include "reader/rdomain.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdomain3 {
namespace {

// Starts a new extrusion. The sign is 0 for a plain one, 1 for a periodic and -1 for an
// antiperiodic one, and endextrud reads it when all surfaces are known.
void extrux(reader_state& reader, const parse_item& keyword, int periodic_sign) {
    if (reader.run.dimension != 3) parse_error(keyword.loc, "Illegal in 2D Geometry");
    // Regions and their conditions are laid out for the layers known at BOUNDARIES.
    if (reader.boundary.surface_count > 0) parse_error(keyword.loc, "SECTION OUT OF ORDER");
    domainspec& domain = reader.domain;
    // The lists run in parallel by surface or layer number, so they are emptied together.
    domain.surface_trees.clear();
    domain.surface_locs.clear();
    domain.surfnames.clear();
    domain.layernames.clear();
    domain.void_regions.clear();
    domain.aligned_regions.clear();
    domain.periodic_extrusion = periodic_sign;
}

/// Adds the surface z = height, kept as z - height, above a layer that may have been named already.
void addsheet(reader_state& reader, parse_item& height, const std::string& name) {
    domainspec& domain = reader.domain;
    // The list is brought up to the number of surfaces so far, so an unnamed layer keeps an empty
    // place and later names stay with their own layers. This must come before the new surface is
    // added.
    domain.layernames.grow_to(domain.surface_count());
    tree_ptr surface = trees::join(
        opcode::subop, rdexpr::coordinate_leaf(reader, tag_z, height.loc), std::move(height.node));
    // The check needs the finished tree, which the push below moves away.
    rdomain::note_staging(reader, surface);
    domain.surface_trees.push(std::move(surface));
    domain.surfnames.push(name);
    domain.surface_locs.push(height.loc);
}

/// (x, y, z + thickness), which takes the bottom surface to the top.
tree_ptr bottom_to_top(reader_state& reader, const textloc& where) {
    const treevector& surfaces = reader.domain.surface_trees;
    // Surfaces are kept as z - height, so the difference of top and bottom is the negative
    // thickness. For heights 1 and 4 it is (z-4)-(z-1) = -3, and the map's third component becomes
    // z-(-3) = z+3. Copies are used because the domain keeps its own trees.
    tree_ptr minus_thickness = treesimp::simplify(
        reader.context,
        trees::join(opcode::subop, trees::copy(surfaces.back()), trees::copy(surfaces.front())));
    const auto coordinate = [&](int k) { return rdexpr::coordinate_leaf(reader, k, where); };
    return trees::join(opcode::vector, coordinate(tag_x), coordinate(tag_y),
                       trees::join(opcode::subop, coordinate(tag_z), std::move(minus_thickness)));
}

/// What follows is addressed to the layer; naming it makes a limited region present there.
void select_layer(reader_state& reader, int layer) {
    reader.layer = layer;
    // Clearing the other number keeps a layer and a surface from being selected at the same time.
    reader.surface = 0;
    // Region 0 means that no region is current, and then no presence is recorded.
    if (reader.region != 0) reader.domain.region_layers[reader.region].set_bit(layer);
}

void select_surface(reader_state& reader, int surface) {
    reader.surface = surface;
    reader.layer = 0;
    if (reader.region != 0) reader.domain.region_surfaces[reader.region].set_bit(surface);
}

int number_up_to(const parse_item& number, int count) {
    // Numbers start at 1, and count itself is still allowed.
    if (number.integer < 1 || number.integer > count) parse_error(number.loc, "Bad Layer Number");
    return number.integer;
}

}  // namespace

void extrusion(reader_state& reader, right_side item) { extrux(reader, item.last(), 0); }
void pextrusion(reader_state& reader, right_side item) { extrux(reader, item.last(), 1); }
void apextrusion(reader_state& reader, right_side item) { extrux(reader, item.last(), -1); }

void zsurface(reader_state& reader, right_side item) { addsheet(reader, item.last(), ""); }

/// SURFACE name z = height
void named_zsurface(reader_state& reader, right_side item) {
    addsheet(reader, item.last(), item[2].text);
}

/// LAYER name
void named_layer(reader_state& reader, right_side item) {
    // The name is added before the surface that closes the layer, which is the order addsheet
    // expects.
    reader.domain.layernames.push(item[2].text);
}

/// The short form: the name of a layer, then the height of the surface above it.
void labelayer(reader_state& reader, right_side item) {
    named_layer(reader, item);
    zsurface(reader, item);
}

void endextrud(reader_state& reader, right_side item) {
    domainspec& domain = reader.domain;
    // A plain extrusion needs no map between its bottom and top.
    if (domain.periodic_extrusion == 0) return;
    periodicrec& map = domain.maplist[domain.maplist.one_more()];
    map.kind = map_kind::extrusion;
    // The sign of the extrusion passes to the map, so an antiperiodic one carries -1.
    map.sign = domain.periodic_extrusion;
    map.pmap = bottom_to_top(reader, item[1].end);
}

void layertag(reader_state& reader, right_side item) {
    // Layers lie between surfaces, so there is one fewer: 4 surfaces allow layers 1 to 3.
    select_layer(reader, number_up_to(item[2], reader.boundary.surface_count - 1));
}

void layername(reader_state& reader, right_side item) {
    const int layer = reader.domain.find_layer_name(item[2].text);
    // A search that finds nothing returns 0, which is no valid layer number.
    if (layer == 0) parse_error(item[2].loc, "Unknown Layer Name");
    select_layer(reader, layer);
}

void surfacetag(reader_state& reader, right_side item) {
    select_surface(reader, number_up_to(item[2], reader.boundary.surface_count));
}

void surfacename(reader_state& reader, right_side item) {
    const int surface = reader.domain.find_sheet_name(item[2].text);
    if (surface == 0) parse_error(item[2].loc, "Unknown Surface Name");
    select_surface(reader, surface);
}

void voidlayer(reader_state& reader, right_side) {
    // Outside a region the layer is void throughout the domain; inside one, the region is added to
    // the list kept for that layer. Repeating the statement adds no second entry.
    if (reader.region == 0) {
        reader.boundary.void_layers.push_unique(reader.layer);
    } else {
        reader.domain.void_regions.edit(reader.layer).push_unique(reader.region);
    }
}

void alignmesh(reader_state& reader, right_side) {
    // With a surface selected, or nothing at all, there is no layer to align and the statement has
    // no effect.
    if (reader.layer == 0) return;
    if (reader.region == 0) {
        reader.boundary.aligned_layers.push_unique(reader.layer);
    } else {
        reader.domain.aligned_regions.edit(reader.layer).push_unique(reader.region);
    }
}

}  // namespace rdomain3
