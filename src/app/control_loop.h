// The control loop, which takes the place of Qt's event loop.
//
// The interface and all computation share one thread. Each turn makes one step of the current job
// and then handles the waiting events. Commands never compute: they change a job's state, or throw
// `stopcode` or `closecode` out of the event pump that a long step keeps calling.
#pragma once

#include <string>

#include "app/job.h"
#include "graphics/widgets/qt_interface.h"

struct parserror;
struct start_params;
struct stopcode;

class ccontrol : public qt_interface {
public:
    ccontrol(MainWindow& window, const start_params& params);

    /// Runs until the last job has closed and the program is to end; returns the exit status.
    int control_loop();

    /// One turn of the loop. False when it was the last.
    bool turn(bool may_wait = true);

    /// Reports a run-time error and sends the current job back to its editor, or closes it.
    void rt_except(const std::string& message);

    void pump_events(bool wait) override;
    void save_current() override;
    void log_unshown(const std::string& text) override;

private:
    void guarded_turn(bool may_wait);
    void advance();
    void next_batch_file();
    void end_batch();

    // The steps of the jobs, in job_steps.cpp.
    void runphase(PDE& job);
    void editphase(PDE& job);
    void viewphase(PDE& job);
    run_state run_step(PDE& job);
    run_state loadup(PDE& job, const std::string& extension);
    run_state convert_dxf(const PDE& job);
    run_state show_script(PDE& job);
    run_state prepare(PDE& job);
    run_state parse(PDE& job);
    run_state gridgen(PDE& job);
    run_state next_stage(PDE& job);
    void close(PDE& job);

    void report_script_error(const parserror& error);
    void report_interrupt(const stopcode& stop);
    void abandon_run(const std::string& log_text);
    /// Counts a failure of the current job, and tells a caller that is a script or a pipeline.
    void record_failure(const std::string& message);
    void log_report(const std::string& text) const;

    MainWindow& window_;
    job_table& jobs_;
    bool auto_run_;
    bool dxf_named_;  ///< The drawing was named on the command line, so nothing is asked about it.
    bool keep_running_ = true;
    bool batch_has_run_ = false;
    int runtime_errors_ = 0;  ///< Since a job was last made current.
};
