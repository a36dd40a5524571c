// Joints: the vertices of a domain.
#pragma once

#include <cstdio>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "baselib/text/textloc.h"
#include "domain/kits/bounds.h"

enum class joint_kind { plain = 0, fillet = 1, bevel = 2, fixpoint = 3, fixpoint3 = 4, spline = 5 };

/// An end of boundary edges, or a fixed point of the mesh.
struct jointrec {
    bool live = true;
    int number = 0;
    int bctag = 0;     ///< boundary-condition tag, 0 for none
    int base = 0;      ///< the joint of the base domain that this one was copied from
    int periodic = 0;  ///< the periodic map that the joint carries
    int pimage = 0;    ///< its image under that map
    int psource = 0;   ///< the joint whose image this one is (extruded domain only)
    joint_kind kind = joint_kind::plain;
    lvector edges;
    lvector faces;
    lvector regions;
    lvector surfaces;    ///< the extrusion surfaces that pass through the joint
    point3 point{};      ///< where it is
    double spacing = 0;  ///< target cell size
    textloc pos{};       ///< where the script gave it

    /// The given number when the joint lists that edge or face, else 0.
    int if_edge(int edge) const;
    int if_face(int face) const;

    /// Whether `p` lies within `tolerance` of the joint on every axis.
    bool lock_joint(point3 p, point3 tolerance) const;

    void print(std::FILE* out) const;
};

class jointvec : public record_list<jointrec> {
public:
    /// Appends a joint without looking for one at the same place.
    int new_joint(point3 p);

    /// The first joint, dead or alive, within `tolerance` of `p` on each axis; 0 when none.
    int find_joint(point2 p, point2 tolerance) const;
    int find_joint(point3 p, point3 tolerance) const;

    /// The joint within the merge distance of (x, y), or else a new one, which widens `bounds`.
    int make_joint(double x, double y, boundsrec& bounds);

    /// Appends a twin of `source` with empty lists.
    int copy_joint(const jointrec& source);

    /// Sets the merge distances to a power of ten near 1e-5 of the smallest joint spacing.
    void quantize(boundsrec& bounds) const;
};
