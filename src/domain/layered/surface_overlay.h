// Divides the regions of a surface so that each has one brick below it and one above.
#pragma once

class domainspec;

/// Where LIMITED regions of two layers overlap, one region of the surface between them can lie on
/// several regions of a layer. Each further combination becomes a region of its own, with the same
/// base region and height. The surface and both its layers must have been analysed.
void overlay_layers(domainspec& spec, int surface);
