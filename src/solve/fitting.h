// Creation, analysis and validation of global-operator records (see fitrec.h).
#pragma once

#include <memory>
#include <string>

#include "solve/fitrec.h"

struct constraintrec;

namespace fitting {

// Creation. Each returns the number of the last equal record, or else of a new one.

int make_fit(fit_table& table, std::unique_ptr<tree> argument, std::unique_ptr<tree> second,
             fit_kind kind);
int make_fit_selectors(fit_table& table, std::unique_ptr<tree> argument, int selector1,
                       int selector2, const bstringvector& names, fit_kind kind);
int make_fit_named(fit_table& table, std::unique_ptr<tree> argument, int selector,
                   const std::string& name, fit_kind kind);
int make_fit_valued(fit_table& table, std::unique_ptr<tree> argument, int integer, double value,
                    fit_kind kind);

// Analysis. The record's `run` must be set, and its domain and mesh built.

/// Fills the region mask of a volume integral.
void map_fit_regions(fitrec& fit);
/// Fills the region and face masks of a surface operator in three dimensions.
void map_fit_faces(fitrec& fit);
/// Fills the region and edge masks of a boundary operator in two dimensions.
void map_fit_boundaries(fitrec& fit);
/// Builds the weak forms of FIT's mass matrix and smoothing terms.
void make_fitrees(fitrec& fit, basis_id basis);
/// The argument as the region (and layer, when positive) defines it, else as it was written.
tree* find_fit_tree(const fit_table& table, int number, int region, int layer);
/// Extends the list by every record that its records depend on.
void fit_closure(pdedat& run, nvector& list);
/// Raises a script error when the list holds a TIME_INTEGRAL.
void notints(pdedat& run, const nvector& list);
/// Marks in the constraint's masks where the integrals of its expression act.
void map_constraint_fits(pdedat& run, constraintrec& constraint);

// Values.

/// Evaluates the listed records that are not valid.
void validate_fits(pdedat& run, const nvector& list, const dvector2& solution, double time);
/// Evaluates one record, after those that it depends on.
void validate_fit(pdedat& run, int number, const dvector2& solution, double time);
/// Invalidates the records of this level (see fit_level) and above, and all that depend on time.
void invalidate_fits(pdedat& run, int level);
/// Invalidates and evaluates the listed records that depend on the solution.
void refresh_fits(pdedat& run, const nvector& list, const dvector2& solution, double time);
/// Lets every TIME_MIN and TIME_MAX see an accepted time level.
void sample_time_extrema(pdedat& run, const dvector2& solution, double time);
/// Advances the listed TIME_INTEGRALs from t0 to t1 by the trapezoidal rule.
void time_integrals(pdedat& run, const nvector& list, double t0, double t1,
                    const dvector2& solution);

}  // namespace fitting
