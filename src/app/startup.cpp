/*
 * Turns the command line into start parameters and process-wide switches, builds the application,
 * window and control loop, and hands back the loop's status. The order is strict: the arguments
 * come first, because silent mode must choose Qt's platform before the application object exists.
 * The window and control loop come before the user's files, whose run-time errors are reported
 * through the control loop. Such a failure does not end the start-up, and the first job is opened
 * after it all the same.
 */
#include "app/startup.h"

#include <QApplication>

#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>

#include "app/control_loop.h"
#include "app/main_window.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/trace.h"
#include "graphics/program/config.h"
#include "graphics/program/verdat.h"
#include "mesh/locate/locator.h"

namespace {

/// "/R" and "/Run" are switches, but "/home/a.pde" and "/a.pde" are paths.
bool is_switch(const std::string& argument) {
    // A lone "-" or "/" counts as a switch here. So does "/data", which has no second slash and no
    // dot, and which then acts as "/D".
    return argument.starts_with('-') ||
           (argument.starts_with('/') && argument.find_first_of("/.", 1) == std::string::npos);
}

// Only the first letter counts, so "/Run" and "-r" are the same. Switches apply in the order
// given: "-E -R" leaves `auto_run` on, "-R -E" leaves it off.
void apply_switch(char letter, start_params& params) {
    // The cast is needed because `toupper` is undefined for negative values, which a plain char
    // can hold.
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case '5': text_echo = true; break;
    case 'B': batch_mode = true; break;
    case 'D': params.dxf_file = true; break;
    case 'E': params.auto_run = false; break;
    case 'F': params.debug_file = true; break;
    case 'M': params.minimised = true; break;
    case 'P': parse_only = true; break;
    // Silent mode includes everything that Q sets.
    case 'S': silent_mode = true; [[fallthrough]];
    case 'Q': params.minimised = params.auto_run = exit_when_done = true; break;
    case 'R': params.auto_run = true; break;
    case 'V': params.view_file = true; break;
    case 'X': exit_when_done = true; break;
    // Accepted without effect, so it is not counted as invalid.
    case 'Z': break;
    // Only counted here, since no message box can be shown until the application exists.
    default: ++params.invalid_switches;
    }
}

/// Standard error is then kept for failures, so Qt's remarks go to the debug stream.
void do_without_display() {
    // Qt reads this variable while QApplication is being constructed, so a later call would have
    // no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        std::fprintf(type == QtFatalMsg ? stderr : debug_stream(), "%s\n", qUtf8Printable(text));
    });
}

/// The steps of the start-up that can fail. The program goes on without what they would give.
void read_user_files(const start_params& params, ccontrol& control) {
    // The steps share one try block, so a failure skips those after it: without a home directory
    // neither the debug file nor the preferences are handled. Stop and close requests are
    // swallowed, as the control loop is not yet running.
    try {
        const std::string home = platform::getmorvanehome();
        if (params.debug_file) MB::create_debug(home + "morvane5.dbg");
        preferences.read_config(home);
    } catch (const rt_exception& error) {
        control.rt_except(error.what());
    } catch (const stopcode&) {
    } catch (const closecode&) {
    }
}

// Without a file the About box is shown. Stored plots take precedence over a drawing when both
// switches are given.
void open_first_job(const start_params& params, MainWindow& window) {
    if (params.file.empty())
        window.aboutbutton();
    else if (params.view_file)
        window.jobs.open(params.file, job_kind::view);
    else
        window.jobs.open(params.file, job_kind::problem,
                         params.dxf_file ? run_state::convert_dxf : run_state::load);
}

}  // namespace

start_params get_params(const std::vector<std::string>& arguments) {
    // Resets the process-wide switches, so that they depend on these arguments alone.
    exit_when_done = parse_only = batch_mode = silent_mode = false;
    start_params params;
    for (const std::string& argument : arguments) {
        if (!is_switch(argument))
            params.file = argument;
        else if (argument.size() > 1)
            apply_switch(argument[1], params);
    }
    return params;
}

int mrvnmain(int argc, char** argv, const char* build_time, const char* build_date) {
    const trace_scope trace{"mrvnmain"};
    const start_params params = get_params({argv + 1, argv + argc});
    if (silent_mode) do_without_display();
    // Qt is told of the program's name only, so it does not take any of the arguments for its own
    // options. QApplication keeps a reference to this variable, which must therefore outlive it.
    int own_name_only = 1;
    const QApplication application{own_name_only, argv};
    // Closing or hiding the last window must not end Qt's event handling by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_ALL, "C");    // Qt has just adopted the user's decimal point.
    std::signal(SIGXFSZ, SIG_IGN);  // A file that outgrows its limit is then a failed write.

    locator::init_quadratures();
    verdat::get_version(build_time, build_date);
    debug_print("%s\n", verdat::banner().c_str());

    // The window is declared before the control loop that is built on it, and so is destroyed
    // after it.
    MainWindow window;
    ccontrol control{window, params};
    for (int i = 0; i < params.invalid_switches; ++i) {
        std::puts("Invalid Switch");
        dialog::message_box(verdat::product_name, "Invalid Switch");
    }
    if (!silent_mode) params.minimised ? window.showMinimized() : window.show();
    read_user_files(params, control);
    window.apply_status_font();
    open_first_job(params, window);

    const int status = control.control_loop();
    MB::close_debug();
    return status;
}
