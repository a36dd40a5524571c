/*
 * Ties the evaluation context to a run by plain pointers, so the run must outlive its use; the
 * time alone is copied.
 */
#include "expr/evaluator.h"

#include "expr/cell_quadrature.h"
#include "expr/evaluation.h"
#include "solve/pdedat.h"

evaluator::evaluator()
    : cell_points{std::make_unique<cell_quadrature>()},
      state{std::make_unique<evaluation_state>()} {}

// Defined here because deleting the `unique_ptr` members needs their complete types.
evaluator::~evaluator() = default;

void evaluator::init(pdedat& root) {
    run = &root;
    formulas = root.formulas.get();
    time = root.time.current_time;
    solution = &root.state.solution;
    udot = &root.state.time_history.udot;
    point = nullptr;
}

void evaluator::set_rules(int dimension, int order) {
    volume_rule = quadrature::volume_rule(dimension, order);
    surface_rule = quadrature::surface_rule(dimension, order);
}
