// Divides the regions of a surface so that each has one brick below it and one above.
#pragma once

#include "baselib/containers/vector1.h"

class domainspec;

/// The regions of the layer below and the layer above that a region of a surface lies between;
/// 0 where there is none.
struct layers_beside {
    int below = 0, above = 0;
};

/// Where LIMITED regions of two layers overlap, one region of the surface between them can lie on
/// several regions of a layer. Each further combination becomes a region of its own, with the same
/// base region and height. The surface and both its layers must have been analysed. Returns, by
/// region of the divided surface, the layer regions it lies between (both 0 for a region that no
/// live edge borders).
vector1<layers_beside> overlay_layers(domainspec& spec, int surface);
