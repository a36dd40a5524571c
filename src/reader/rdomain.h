// The actions that read the coordinate system, the outline of the domain with its boundary
// conditions, the time range and the end of the descriptor.
#pragma once

#include "baselib/containers/vector1.h"
#include "reader/parse_item.h"

namespace rdomain {

/// Sets STAGEGRID when the tree depends on the stage, so that each stage builds its own domain.
void note_staging(reader_state& reader, tree_ref root);

/// Consumes an expression that shapes the domain and returns its constant value.
double stageize(reader_state& reader, parse_item& item);

/// Ends the conditions and spacings in force along the path, and restores those of the surfaces.
void clear_bc(reader_state& reader);

/// The tag of the conditions of `tag` together with those of `list`; a script error when both
/// prescribe the same variable.
int merged_tag(reader_state& reader, int tag, const nvector& list, const textloc& where);

// COORDINATES, TIME and END (rdomain.cpp).
reduce_action coordspec0, coordspec, coordnames, coordeq, coordtime, tstart, tend2, tby2, haltdt,
    haltcondition, limitdt, uncoded_end, endup, eof_end;

// BOUNDARIES and its regions (rdomain_regions.cpp).
reduce_action boundstart, globalize, startregion, startfeature, startexclude, limitregion,
    limitfeature, limitexclude, tagregion, nameregion, moreloop, endregion, endbdry;

// Points and joints (rdomain_points.cpp). A point that has become a joint carries its number.
reduce_action defpoint, usepoint, constpoint, barepoint, startpoint, namestart, fixstart, topoint,
    tofinish, tofinisherr;

// Boundary conditions, mesh spacing and periodic maps (rdomain_conditions.cpp).
reduce_action natbc, valbc, contactbc, velocitybc, dtbc, neubc, tanbc, applybc, bcoff, bcfreeze,
    pointvalue, pointload, pointbcs, meshspace, meshdens, nodespace, nodedens, perflag, aperflag,
    new_periodic, periodicmap;

// Segments (rdomain_segments.cpp).
reduce_action moreline, morespline, endspline, arcc, arcr, setradius, setdir, radangle, arcctopoint,
    arccangle, arcrtopoint, arctoptop, arcstopoint, arcrd, fillet, bevel, oldname, flushlayer;

}  // namespace rdomain
