// Periodic maps, which tie one part of the boundary to another.
#pragma once

#include <cstdio>
#include <memory>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/drotation.h"

struct tree;

enum class map_kind { path = 0, extrusion = 1 };

/// One side of the boundary carries the map (the top, of a periodic extrusion); the other side is
/// its image.
struct periodicrec {
    periodicrec();
    ~periodicrec();

    map_kind kind = map_kind::path;
    int sign = 0;      ///< +1 periodic, −1 antiperiodic
    lvector fromedge;  ///< the image of each edge of `toedge`
    lvector toedge;    ///< the edges that carry the map
    lvector fromface;
    lvector toface;
    /// The script's coordinate map, a vector of three components. That of an extrusion leads from
    /// the bottom to the top, against the sense of `warpto`.
    std::unique_ptr<tree> pmap;
    vector1<std::unique_ptr<tree>> vmap;  ///< by variable: its MAP expression, or null
    drotation warpfrom;                   ///< takes an image to the carrying side
    drotation warpto;                     ///< takes the carrying side to its image
};

class periodic : public record_list<periodicrec> {
public:
    /// Appends an empty map and returns its number.
    int one_more();

    /// Becomes a deep copy of `source`, without the transforms. Unless `renumber` is empty it gives
    /// each edge's new number, 0 to drop it.
    void copy(const periodic& source, const lvector& renumber);

    void print(std::FILE* out, const char* caption) const;
};
