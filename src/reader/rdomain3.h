// The actions that read the EXTRUSION section, and what BOUNDARIES says of its layers and surfaces.
#pragma once

#include "reader/parse_item.h"

namespace rdomain3 {

// EXTRUSION.
reduce_action extrusion, pextrusion, apextrusion, zsurface, named_zsurface, named_layer, labelayer,
    endextrud;

// LAYER and SURFACE blocks.
reduce_action layertag, layername, surfacetag, surfacename, voidlayer, alignmesh;

}  // namespace rdomain3
