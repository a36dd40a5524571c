// Jobs: every open document, with its widgets and its run, and the table that holds them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baselib/runtime/binfile.h"
#include "baselib/text/textloc.h"
#include "solve/run_state.h"

class DisplayPad;
class EditWindow;
class MainWindow;
class PanelWindow;
class parse_pde;
class plot_view;
struct pdedat;

enum class job_kind { problem = 1, view = 2, text = 3 };
enum class display_mode { nothing = 0, editor = 1, plots = 2 };

/// Which groups of commands are enabled.
namespace buttons {
inline constexpr int none = 0, run = 1, stop = 2, show_editor = 4, show_plots = 8, edit = 16,
                     view = 32;
inline constexpr int script_in_editor = run | show_plots | edit;
}  // namespace buttons

struct PDE {
    PDE(MainWindow& window, const std::string& path, job_kind of_kind);
    ~PDE();

    /// Takes folder, name and extension from a path, which may be relative.
    void setpdename(const std::string& path);
    std::string path_with(const std::string& ending) const { return folder + name + ending; }

    /// A problem that is between its loading and its editor, or between Run and its results.
    bool is_running() const;
    /// Has nothing to do until the user gives a command.
    bool is_idle() const;
    void request_close();

    void editmode(display_mode mode);

    /// Puts the script or one of its included files into the editor, with the cursor at `where`.
    /// Text that the user has changed is never replaced.
    void show_text(textfile& file, const textloc& where = {});

    /// Writes the text that the editor shows to its file, or the script under a new name, which
    /// the job then takes. A failure is reported and leaves the text marked as modified.
    bool save();
    bool save_as(const std::string& path);

    /// Makes the job's own debug file the debug stream; without `force`, only if that is a file.
    void break_debug(bool force) const;

    job_kind kind;
    run_state state = run_state::load;
    display_mode display = display_mode::nothing;
    int button_state = buttons::none;

    std::string name;       ///< Without folder and extension.
    std::string folder;     ///< Absolute, with its "/".
    std::string extension;  ///< With its point.

    int stage = 1;             ///< That the next run root starts with.
    bool domain_only = false;  ///< Started by Domain Review.

    // The run and the view use the members above them, and so are destroyed first.
    std::unique_ptr<PanelWindow> panel;
    std::unique_ptr<EditWindow> editor;
    std::unique_ptr<DisplayPad> pad;
    std::unique_ptr<parse_pde> script;
    textfile* shown_text = nullptr;  ///< One of the script's files.
    binfile plot_file;
    std::unique_ptr<plot_view> view;
    std::unique_ptr<pdedat> run;

private:
    bool write(textfile& file, const std::string& path);

    MainWindow& window_;
};

/// The open jobs, in the order of their tabs.
class job_table {
public:
    static constexpr int limit = 100;

    explicit job_table(MainWindow& window) : window_{window} {}

    /// Makes a job that will be current on the control loop's next turn. A full table is reported.
    void open(const std::string& path, job_kind kind, run_state first_state = run_state::load);

    /// The job to make current when none is: the preferred one, else the first; null without any.
    PDE* find();

    /// The job that holds this file, whatever its kind; null when none does.
    PDE* holding(const std::string& path) const;
    /// Makes an open job current at the control loop's next turn, unless another job is already
    /// waiting to be.
    void bring_to_front(PDE& job);

    /// Makes a job current: its widgets, folder, panel and run become the ones in use.
    void select(PDE& job);

    void erase(PDE& job);

    /// Gives the tabs their jobs' names and icons.
    void refresh_tabs();

    PDE* current() const { return current_; }
    PDE* at(int slot) const;
    auto begin() const { return jobs_.begin(); }
    auto end() const { return jobs_.end(); }

    PDE* pending = nullptr;
    PDE* preferred = nullptr;     ///< To return to when the current job has closed.
    bool stop_requested = false;  ///< The program, or the batch, ends when no job is left.

private:
    MainWindow& window_;
    std::vector<std::unique_ptr<PDE>> jobs_;
    PDE* current_ = nullptr;
};
