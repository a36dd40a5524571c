// The one top-level window: tabs, status column and plot area, and every command of the program.
//
// Commands never compute. They change job records, or throw `stopcode` or `closecode`, which reach
// the control loop through the event pump.
#pragma once

#include <QMainWindow>
#include <QTabBar>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "app/job.h"

class About;
class QLabel;
class QPrinter;
class QToolButton;
class RotateWindow;

/// A tab bar on which the right button asks for a menu instead of selecting.
class NewTabBar : public QTabBar {
    Q_OBJECT

Q_SIGNALS:
    void rightclick(int slot);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// clang-format off
enum class command {
    import_dxf, new_script, open, save, save_as, close,
    undo, cut, copy, paste, erase, find, font, print,
    stop_now, stop_1, stop_2, stop_3, pause,
    domain_review, run, show_editor, show_plots,
    next, back, restart, last, movie, export_movie, frame_delay, stop_movie,
    view_file, exit, help, about, close_tab,
    separator  ///< In menus; also the number of commands.
};
// clang-format on

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    job_table jobs{*this};

    QAction& action(command which) const { return *actions_[static_cast<int>(which)]; }
    QTabBar& tab_bar() const { return *tabs_; }
    QWidget& mesh_frame() const { return *mesh_frame_; }
    QMenu& edit_menu() const { return *edit_menu_; }
    QMenu& stop_menu() const { return *stop_menu_; }

    /// Gives a new job's widgets their places, hidden.
    void adopt(PanelWindow& panel, EditWindow& editor, DisplayPad& pad);

    /// Enables the groups of commands named by bits of `buttons`, and notes them in the current
    /// job.
    void setbuttonstate(int code);

    void apply_status_font();
    void show_hint(bool shown);
    void hide_about();

    /// Offers to save a job's modified text. False when the user cancels or the saving fails.
    bool asksave(PDE& job);
    void save_current();

    /// Carries out the rotation that the user has asked for, unless the run is at a point where
    /// its pictures cannot be drawn: the request then waits. True when there was a rotation.
    bool start_rotation();

    void aboutbutton();
    void exitbutton();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_actions();
    void build_menus();
    void build_tool_bar();
    void build_central_area();
    QWidget* build_left_column();
    void fill(QWidget& menu, std::initializer_list<command> entries) const;
    QMenu* addmenupopup(QToolBar& bar, const char* text, const char* tip);
    QPrinter& printer();

    /// Hides the About box and ends a rotation.
    void begin_command();

    // file_commands.cpp
    void newfile();
    void openfile() { open_with_filter(open_filter_); }
    void importdxf();
    void viewfile();
    void open_with_filter(int filter);
    /// A file that a tab holds is never written over by New Script or a DXF import: that tab
    /// comes to the front and the user is told to close it first. True when a tab holds it.
    bool keeps_open_file(const std::string& path);
    void savefile();
    void saveasfile();
    void closefile();

    // run_commands.cpp
    bool start_run();
    void runbutton() { start_run(); }
    void domainbutton();
    void modifybutton();
    void showbutton();
    pdedat* active_run() const;
    void buildstopmenu();
    void stop0button();
    void request_stop(command entry);
    void pausebutton();
    void helpbutton();
    void pickjob(int slot);
    void tabpopup(int slot);
    void closejob();

    // plot_commands.cpp
    void plotmenu(int pane, QPoint global_position);
    bool can_rotate(const PDE& job, int pane) const;
    void rotate(PDE& job, int pane);
    void exmoviebutton(plot_view& view);
    void framedelaybutton();

    /// The editor on view, or null.
    EditWindow* current_editor() const;
    void buildeditmenu();

    std::array<QAction*, static_cast<int>(command::separator)> actions_{};
    QMenu* edit_menu_ = nullptr;
    QMenu* stop_menu_ = nullptr;
    QToolButton* stop_button_ = nullptr;
    NewTabBar* tabs_ = nullptr;
    QWidget* status_group_ = nullptr;
    QWidget* mesh_frame_ = nullptr;
    RotateWindow* rotate_window_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* plot_area_ = nullptr;
    About* about_ = nullptr;
    std::unique_ptr<QPrinter> printer_;  ///< Made on first use: finding printers takes time.
    std::optional<int> pane_to_rotate_;
    int open_filter_ = 0;
    int menu_tab_ = -1;  ///< The tab that was last clicked with the right button.
};
