// Compiling the boundary conditions into values, residuals and Jacobians.
#include <array>
#include <cmath>

#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "expr/analysis.h"
#include "expr/metrics.h"
#include "expr/treebuild.h"
#include "expr/treeedit.h"
#include "expr/treemods.h"
#include "graphics/displaypad.h"
#include "solve/fitting.h"

using namespace treebuild;

namespace formulas {
namespace {

/// The compartments next to the boundary pieces on which a condition applies.
nvector adjacent_compartments(const domain& geometry, int condition, int variable) {
    // Region numbers of zero or less are dropped, and sorted insertion keeps the list ascending
    // whatever order edges, faces and joints are visited in.
    nvector found;
    const auto add = [&](const auto& regions) {
        for (const int region : regions)
            if (region > 0) found.insert_sorted(region);
    };
    for (int e = 1; e <= geometry.edgelist.size(); ++e)
        if (geometry.find_edge_bc(e, variable) == condition) add(geometry.edgelist[e].regions);
    for (int f = 1; f <= geometry.facelist.size(); ++f)
        if (geometry.find_face_bc(f, variable) == condition) add(geometry.facelist[f].regions);
    for (int j = 1; j <= geometry.jointlist.size(); ++j) {
        if (geometry.find_joint_bc(j, variable) != condition) continue;
        const jointrec& joint = geometry.jointlist[j];
        add(joint.regions);
        // A joint without edges takes the region that contains its point; otherwise the regions of
        // its edges count too. Edge numbers carry a sign here, so the index needs the absolute
        // value.
        if (joint.edges.empty()) add(std::array{geometry.find_region(joint.point)});
        for (const int edge : joint.edges) add(geometry.edgelist[std::abs(edge)].regions);
    }
    return found;
}

/// Whether a prescribed value makes the condition an equation between the variables.
bool couples(const analysis& work, const bcrec& record, const tree& value) {
    // Natural, jump and component conditions need no coupling even if they depend on the
    // variables: compile_entry differentiates their residual in any case.
    if (record.kind == bc_kind::fixed || !is_value_kind(record.kind)) return false;
    if (trees::contains(value, opcode::varble) || work.feeds_back(value)) return true;
    // The derivatives catch a dependence that shows no variable leaf in the tree. A velocity skips
    // this loop, so it couples only through the test above.
    for (int v = 1; record.kind != bc_kind::velocity && v <= work.run.variable_count; ++v)
        if (!trees::is_zero(work.derivative(value, v))) return true;
    return false;
}

/// What the condition is evaluated as, unless it is coupled.
tree_ptr residual(const analysis& work, const bcrec& record, const tree& value) {
    // The value is copied throughout because the record keeps its own tree in values[j]. Natural
    // and jump conditions become boundary integrands, and a component becomes the difference
    // between the component of grad(u) and the value, zero when the condition holds.
    if (record.kind == bc_kind::natural || record.kind == bc_kind::jump)
        return work.simplified(trees::insert(
            times(trees::copy(value), trees::copy(work.run.metric->boundary_factor())),
            opcode::bintegral));
    if (!is_component_kind(record.kind)) return trees::copy(value);
    tree_ptr gradient =
        trees::insert(work.variable_leaf(opcode::varble, record.variable), opcode::grad);
    const opcode component = record.kind == bc_kind::normal ? opcode::vncomp : opcode::vtcomp;
    return work.prepared(minus(trees::insert(std::move(gradient), component), trees::copy(value)));
}

// Expects the compartment to be entered, values[j] to be set and record.coupled to be final. For a
// coupled value 2*v on u the residual is u - 2*v, with derivatives 1 by u and -2 by v.
void compile_entry(analysis& work, int condition, int j) {
    bcrec& record = work.formulas.boundary_conditions.records[condition];
    const int u = record.variable;
    tree_ptr galerkin = residual(work, record, *record.values[j]);
    dbbc(work, condition, 0, galerkin, "SURFACE GALERKIN BC");

    // A coupled value is the equation u - value = 0, a coupled velocity dt(u) - value = 0, whose
    // first term enters through the time Jacobian.
    const bool moves = record.coupled && record.kind == bc_kind::velocity;
    if (record.coupled)
        galerkin = work.simplified(
            minus(moves ? nullptr : work.variable_leaf(opcode::varble, u), std::move(galerkin)));
    // Pushing in order puts the derivative by v at position v, which relies on an empty list from
    // build_bc. The loop has to run before dt(u) is added below, as that term belongs to the time
    // Jacobian alone.
    for (int v = 1; v <= work.run.variable_count; ++v) {
        tree_ptr jacobian = work.derivative(galerkin, v);
        work.check_linearity(*jacobian);
        record.jacobian[j].push(work.shared_weak_form(std::move(jacobian)));
        dbbc(work, condition, v, record.jacobian[j][v], "BC JACOBIAN");
    }
    if (moves) {
        tree_ptr rate = work.variable_leaf(opcode::vardot, u);
        galerkin = work.simplified(plus(trees::copy(rate), std::move(galerkin)));
        // The residual got its own copy of the rate, so the dots can be erased from this one to
        // differentiate it by u. Only entry u is filled; the other variables keep empty trees.
        trees::erase_alldots(rate.get());
        record.time_jacobian[j].resize(work.run.variable_count);
        record.time_jacobian[j][u] = work.derivative(rate, u);
    }
    record.galerkin[j] = work.shared_weak_form(std::move(galerkin));
    dbbc(work, condition, 0, record.galerkin[j], "CSE BC", 2);
}

// Replaces the record's lists with fresh ones, so nothing from an earlier run remains. The first
// pass prepares the formula in each compartment and settles the coupling, the second compiles the
// forms.
void build_bc(analysis& work, int condition) {
    bcrec& record = work.formulas.boundary_conditions.records[condition];
    work.note_parameters(record.formula);
    record.regions = adjacent_compartments(work.geometry, condition, record.variable);
    const int entries = record.regions.size();
    record.values = treevector{entries};
    record.galerkin = treevector{entries};
    record.jacobian = treevector2{entries};
    record.time_jacobian = treevector2{entries};

    // One form must serve all compartments, so the coupling is decided first.
    record.coupled = false;
    for (int j = 1; j <= entries; ++j) {
        // A void compartment keeps its position in the lists but gets no value, and the second
        // pass skips it by that empty tree.
        if (work.geometry.regionlist[record.regions[j]].isvoid) continue;
        work.enter(record.regions[j]);
        record.values[j] = work.prepared(record.formula);
        work.note_operators(work.run.operators.solution, record.values[j]);
        work.note_operators(work.run.operators.boundary, record.values[j]);
        if (work.feeds_back(record.values[j])) work.set_nonlin(record.values[j]);
        // One coupled compartment is enough: if the value depends on a variable only in the second
        // of two, the first is compiled as u - value as well.
        record.coupled |= couples(work, record, *record.values[j]);
    }
    for (int j = 1; j <= entries; ++j) {
        // The first pass left the last compartment current, so each must be entered again before
        // its forms are derived.
        work.enter(record.regions[j]);
        if (record.values[j]) compile_entry(work, condition, j);
    }
}

}  // namespace

void build_bcs(analysis& work) {
    const trace_scope trace{"formulas::build_bcs"};
    list_heading(work, "BOUNDARY CONDITIONS");
    const pad_line progress{work.run.pad(), "BC"};
    for (int b = 1; b <= work.formulas.boundary_conditions.records.size(); ++b) {
        progress.update_num(b);
        build_bc(work, b);
    }
    // Comes after the loop because every condition may add to the boundary operators while it is
    // built.
    fitting::fit_closure(work.run, work.run.operators.boundary);
}

}  // namespace formulas
