/*
 * Steps a job through its run states by calling the control function for each one, which returns
 * the state to go to next. The parse step makes the run root that the later steps, root() and
 * value() use, so it has to come first. An exception leaves the state at the step that threw.
 */
#include "support/script_run.h"

#include <cstdio>
#include <stdexcept>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "expr/formularec.h"
#include "expr/treecontext.h"
#include "expr/treemods.h"
#include "solve/control.h"
#include "solve/fitting.h"
#include "solve/mesh_cursor.h"

script_run::script_run(std::string_view script) {
    write_file("case.pde", script);
    plot_file_.create("case.pg5");
    if (!debug_file_.open("case.dbg") || !script_.initialize("case.pde"))
        throw std::runtime_error{"cannot set up the scratch folder"};
    // Done after the check above, because a constructor that throws runs no destructor to put the
    // old stream back.
    previous_debug_stream_ = redirect_debug(debug_file_.stream());
    mathfn::seed_random(1);
}

// The body runs before the members are destroyed, so the stream is switched back while the debug
// file still exists.
script_run::~script_run() { redirect_debug(previous_debug_stream_); }

run_state script_run::step() {
    switch (state_) {
    case run_state::parse: {
        // Read before the old root goes: a later parse keeps its stage, and the first begins at 1.
        const int stage = root_ ? root_->stage : 1;
        root_.reset();
        root_ = std::make_unique<pdedat>("case", folder.path().string() + "/", &ui.pad, stage);
        root_->plot_file = &plot_file_;
        current_run = root_.get();
        return control::do_parse(*root_, script_);
    }
    case run_state::gridgen: return control::do_gridgen(*root_);
    case run_state::analyze: return control::do_analyze(*root_);
    case run_state::solve: return control::do_runjob(*root_);
    case run_state::final_plots: return control::do_finalplots(*root_);
    case run_state::next_stage: return control::do_nextstage(*root_);
    case run_state::stop: return control::do_stop(*root_, state_);
    default: throw std::runtime_error{"the mesh could not be built"};
    }
}

pdedat& script_run::run_until(run_state goal) {
    // The goal's own step is not taken: with analyze as goal, parsing and meshing are done and
    // analysis is still to come.
    while (state_ != goal && state_ != run_state::finished && state_ != run_state::close)
        state_ = step();
    return *root_;
}

// A stopcode is not caught here but passes on to `ending`.
std::string script_run::failure() {
    try {
        run();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

std::string script_run::ending() {
    try {
        return failure();
    } catch (const stopcode& stop) {
        return stop.unanswered;
    }
}

void script_run::restart() {
    // The root points to the plot file, so it goes first; without it the next parse starts at
    // stage 1.
    root_.reset();
    plot_file_.close_read();
    plot_file_.create("case.pg5");
    ui.messages.clear();
    mathfn::seed_random(1);
    state_ = run_state::parse;
}

double script_run::value(const std::string& name, point3 at) {
    pdedat& run = *root_;
    const int number = control::find_magic(run, bstring::upcase(name));
    if (number == 0) throw std::invalid_argument{"no definition of " + name};
    const tree_ptr leaf = trees::new_node(opcode::param, number);
    nvector operators;
    // The fits that the definition uses are brought up to the present solution and time before it
    // is evaluated.
    treemods::find_fits(treecontext{run}, operators, leaf);
    fitting::validate_fits(run, operators, run.state.solution, run.time.current_time);

    mesh_cursor cursor{run, eval_role::assembly, run.state.solution, run.time.current_time};
    cursor.at.point = at;
    cursor.mesh.finder.find_cell(cursor.at, 0.01);
    return cursor.eval(leaf);
}

std::string script_run::log() const {
    // Flushes all open output streams, so that text still in a buffer is in the file when it is
    // read.
    std::fflush(nullptr);
    return read_file(folder.path() / "case.log");
}

std::string script_run::debug_output() const {
    std::fflush(nullptr);
    return read_file(folder.path() / "case.dbg");
}
