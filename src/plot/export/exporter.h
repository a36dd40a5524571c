// The export writers, and the PRINT output of plots.
//
// A file that cannot be opened or written is reported by `pause_box`, and the export is skipped.
#pragma once

#include <string>
#include <string_view>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"
#include "plot/export/export_file.h"

struct plotrec;

namespace exporter {

// One write of an export request, at the run's time and solution.
void table_export(plotrec& request);
void vtk_export(plotrec& request);
void vtklin_export(plotrec& request);
void tecp_export(plotrec& request);
void transfer_export(plotrec& request);
void cdf_export(plotrec& request);

/// Closes the run's netCDF files; harmless when they are closed.
void close_exports(pdedat& run);

/// The PRINT output of a plot over an area, from one or two sets of values at the nodes of its plot
/// mesh.
void print_2dplot(plotrec& request, const dvector& first, const dvector* second = nullptr);
void print_2dplot(plotrec& request, const dpointvector& vectors);

/// The PRINT output of an ELEVATION, from each expression's values at the nodes of its plot mesh
/// and, with INTEGRATE, its integral.
void print_lineout(plotrec& request, const dvector2& values, const dvector& integrals);

}  // namespace exporter
