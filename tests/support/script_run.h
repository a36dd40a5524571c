// Runs a script in-process, as the control loop would, in a scratch folder and without a display.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "baselib/numeric/point.h"
#include "baselib/runtime/binfile.h"
#include "baselib/runtime/output_file.h"
#include "reader/parse_pde.h"
#include "solve/pdedat.h"
#include "support/files.h"
#include "support/recording_ui.h"

/// The script is "case.pde" in the working directory, beside its log and its exports:
///
///     script_run job{"variables u ... end"};
///     job.run_until(run_state::analyze);   // parsed and meshed
///     job.run();                           // to the end; errors pass out as exceptions
class script_run {
public:
    explicit script_run(std::string_view script);
    ~script_run();

    /// Takes job steps until `goal` is the next one, or the run has ended. Returns the run root.
    pdedat& run_until(run_state goal);
    pdedat& run() { return run_until(run_state::finished); }
    /// Runs to the end and returns the text of the error that stops it; empty when none does.
    std::string failure();
    /// As `failure`, or, where an unattended run stops at a pause, the text of that pause.
    std::string ending();
    /// Goes back to the first step, as the Run command does after a run has ended or was halted.
    void restart();

    [[nodiscard]] run_state state() const { return state_; }
    [[nodiscard]] pdedat& root() const { return *root_; }
    /// The present value of a name of the DEFINITIONS section, at a point of the mesh.
    double value(const std::string& name, point3 at = {});
    [[nodiscard]] std::string log() const;
    /// What has gone to the debug stream, which is kept off the terminal.
    [[nodiscard]] std::string debug_output() const;

    scratch_folder folder;
    recording_ui ui;

private:
    run_state step();

    output_file debug_file_;
    std::FILE* previous_debug_stream_ = nullptr;
    binfile plot_file_;
    parse_pde script_;
    std::unique_ptr<pdedat> root_;
    run_state state_ = run_state::parse;
};
