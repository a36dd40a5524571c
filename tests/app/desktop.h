// The real window and control loop in a scratch folder, with a user whose answers a test decides.
#pragma once

#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "app/control_loop.h"
#include "app/edit_window.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "baselib/runtime/debug.h"
#include "graphics/widgets/panel_window.h"
#include "support/files.h"

/// u = x on the unit disc, followed by the given requests.
inline std::string disc_script(const std::string& plots, const std::string& select = "") {
    return "TITLE 'Disc'\nSELECT ngrid=6 " + select +
           "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
           "BOUNDARIES REGION 1 START(1,0) VALUE(u) = x ARC(CENTER=0,0) ANGLE=360 CLOSE\nPLOTS\n" +
           plots + "\nEND\n";
}

/// A decay with one contour plot at each of the times 1, 2 and 3.
inline const std::string decay_script =
    "TITLE 'Decay'\nSELECT ngrid=4\nVARIABLES u(1)\nINITIAL VALUES u = 1 + x\n"
    "EQUATIONS dt(u) = 0.01*div(grad(u)) - u\n"
    "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "TIME 0 TO 3\nPLOTS FOR T = 1, 2, 3 CONTOUR(u)\nEND\n";

class desktop : public ccontrol {
public:
    /// Takes the switches and the file of a command line.
    desktop(MainWindow& main_window, const start_params& params)
        : ccontrol{main_window, params}, window{main_window} {
        if (!silent_mode) window.show();
        if (params.file.empty()) return;
        if (params.view_file)
            window.jobs.open(params.file, job_kind::view);
        else
            window.jobs.open(params.file, job_kind::problem,
                             params.dxf_file ? run_state::convert_dxf : run_state::load);
    }

    MainWindow& window;
    std::vector<std::string> messages;  ///< Of every box and question.
    answer reply = answer::no;
    std::function<void()> on_pump;  ///< What the user does while a step computes.

    PDE& job() const { return *window.jobs.current(); }

    /// Turns the loop until nothing is left to do. False when the program has ended.
    bool settle() {
        for (int turns = 0; turns < 10000; ++turns) {
            if (!turn(false)) return false;
            if (!window.jobs.pending && window.jobs.current() && job().is_idle()) return true;
            if (!window.jobs.at(0) && !batch_mode) return turn(false);
        }
        ADD_FAILURE() << "the control loop does not come to rest";
        return false;
    }

    bool give(command which) {
        window.action(which).trigger();
        return settle();
    }

    void open(const std::string& path, job_kind kind = job_kind::problem) {
        window.jobs.open(path, kind);
        settle();
    }

    /// Has `act` work the next modal dialog or menu, once that is open.
    template <class Widget>
    static void when_open(std::function<void(Widget&)> act) {
        QTimer::singleShot(0, [act] {
            QWidget* const popup = QApplication::activePopupWidget();
            if (auto* found =
                    qobject_cast<Widget*>(popup ? popup : QApplication::activeModalWidget()))
                act(*found);
            else
                when_open(act);
        });
    }

    void pump_events(bool wait) override {
        if (on_pump) std::function{on_pump}();
        ccontrol::pump_events(wait);
    }
    void show_message(message_kind, const std::string&, const std::string& text) override {
        messages.push_back(text);
    }
    bool ask_yes_no(const std::string&, const std::string& text) override {
        return ask(text, {}) == answer::yes;
    }
    answer ask(const std::string& text, const question_buttons&) override {
        messages.push_back(text);
        return reply;
    }
};

/// One start of the program. It leaves the process-wide switches as it found them.
struct launch {
    explicit launch(const std::vector<std::string>& arguments = {})
        : params{get_params(arguments)} {
        failure_count = 0;
    }
    ~launch() {
        get_params({});
        MB::close_debug();
    }

    start_params params;
    MainWindow window;
    desktop user{window, params};
};
