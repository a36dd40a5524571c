// The part of the extruded domain that stands between two surfaces.
#pragma once

#include "domain/layered/domainspec.h"

struct treecontext;

/// Adds the vertical edges, sidewalls and bricks of one layer, once both its surfaces are in the
/// extruded domain. Where the two surfaces meet, the layer has no vertical edge and no sidewall.
class layer_solids {
public:
    layer_solids(domainspec& spec, int layer);

    void sidewalls(treecontext& context);
    void find_bricks();

private:
    /// The surface below or above the layer.
    struct lid {
        int number;
        const domain& shape;
        const lvector& joints;  ///< from its own numbers to those of the extruded domain
        const lvector& edges;
        const lvector& faces;
    };

    lid lid_of(int surface) const;
    int solid_joint(const lid& surface, int layer_joint) const;
    void make_vertical_edge(int joint);
    void pair_vertical_edges();
    lvector list_fragments(const lid& surface, int edge) const;
    void make_sidewall(int edge, treecontext& context);
    void face_tags(const lvector& rim, int face);
    int make_brick(regionrec& region);
    void bound_brick(int brick, int face, bool gradient_points_out);
    void face_patches(const lid& surface);
    void link_sidewall(int edge);

    domainspec& spec_;
    domain& solid_;
    int layer_;
    domain& plan_;  ///< the layer's plane domain
    lid bottom_, top_;
    lvector& vedges_;
    lvector& walls_;
    lvector& bricks_;
};
