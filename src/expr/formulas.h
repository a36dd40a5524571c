// The equation analysis: compiles a parsed problem into the trees that assembly, the global
// operators and the plots evaluate.
#pragma once

struct pdedat;

namespace formulas {

/// Compiles the run's formula record for the current stage, replacing what an earlier stage left,
/// and notes in the run what it finds: nonlinearity, point and upwind equations, and the global
/// operators each step needs. The domain must be prepared. Writes summaries to the debug stream.
void analyze_eq(pdedat& run);

}  // namespace formulas
