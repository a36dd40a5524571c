// The source S(x) of an eigenvalue problem, which every pass needs twice for each subspace vector.
#pragma once

#include "baselib/numeric/sparsemx.h"

struct pdedat;

/// Where S is a linear function of the mode, as it nearly always is, it is tabulated as a matrix
/// once per grid; otherwise each use integrates it anew. The run's own matrix must be assembled.
class mode_source {
public:
    explicit mode_source(pdedat& run);

    /// Makes a mode current, imposes its boundary values and fills the system's `source` from it.
    void build(int mode);
    /// `sources[k]` becomes the source of mode k, for every mode of the subspace, as `build` makes
    /// it; the modes' boundary values are imposed and the last mode stays current.
    void build_all(dvector2& sources);

private:
    /// Makes a mode current and imposes its boundary values.
    void make_current(int mode);
    void tabulate();
    bool table_agrees(int mode);

    pdedat& run_;
    sparsemx table_;
    bool tabulated_ = false;
    dvector values_;
};
