/*
 * Builds the main window and connects its commands to the jobs. One table makes the actions, which
 * the menus, the tool bar and the keyboard shortcuts then share, so enabling or disabling an
 * action takes effect in all of them. A triggered action runs its handler through run_guarded(),
 * and the handler calls a window method or acts on the editor or stored plot that is in use at
 * that moment. Jobs hand their widgets over through adopt(), which puts them hidden into the
 * frames built here.
 */
#include "app/main_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "app/about.h"
#include "app/edit_window.h"
#include "app/icons.h"
#include "app/views.h"
#include "graphics/program/verdat.h"
#include "graphics/widgets/font.h"
#include "graphics/widgets/pad_widget.h"
#include "graphics/widgets/panel_window.h"
#include "graphics/widgets/qt_interface.h"
#include "graphics/widgets/rotate_window.h"

namespace {

constexpr int left_column_width = 190;
constexpr int margin = 5;
/// The status pad keeps room for these lines however low the screen: those of a time run.
constexpr int fewest_status_lines = 14;

constexpr const char* hint_text =
    "In Plot Window:\nDouble-click to maximize\nRight-click for menu\n\n"
    "In Status Window:\nClick to select font";

/// Gives a frame a layout in which the one visible child takes all the room.
void hold_children(QWidget& frame, int frame_margin) {
    // The frame owns a layout constructed on it, and adopt() later finds it again through
    // frame.layout(). Hidden children take no room in it.
    auto* layout = new QVBoxLayout{&frame};
    layout->setContentsMargins(frame_margin, frame_margin, frame_margin, frame_margin);
}

/// The toolkit does not tell a menu's button that the pointer has left it while the menu was open:
/// the button would stay drawn raised until the pointer next crossed it.
void leave_unless_pointed_at(QToolButton& button) {
    // While the pointer is still over the button, the raised look is right and nothing is sent.
    if (button.rect().contains(button.mapFromGlobal(QCursor::pos()))) return;
    button.setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave{QEvent::Leave};
    // sendEvent() delivers the event before it returns, so the event may live on the stack.
    QCoreApplication::sendEvent(&button, &leave);
    button.update();
}

// The bar takes ownership of the button, but the button does not own the menu. That is why two
// buttons can open the same menu, as the two Stop buttons do.
QToolButton* add_menu_button(QToolBar& bar, const char* name, QMenu* menu, const char* tip) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolTip(tip);
    button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
        // aboutToHide comes while the menu is still open, so the check waits for the event loop's
        // next turn. With the button as context, the call is dropped if the button has been
        // deleted meanwhile.
        QTimer::singleShot(0, button, [button] { leave_unless_pointed_at(*button); });
    });
    bar.addWidget(button);
    return button;
}

}  // namespace

void NewTabBar::mousePressEvent(QMouseEvent* event) {
    // A right click is not passed to the base class; it reports the tab under the pointer and
    // leaves the current tab alone. Beside the tabs tabAt() gives -1 and no signal is sent.
    if (event->button() != Qt::RightButton) return QTabBar::mousePressEvent(event);
    if (const int slot = tabAt(event->pos()); slot >= 0) Q_EMIT rightclick(slot);
}

MainWindow::MainWindow() {
    setWindowTitle(verdat::product_name);
    setWindowIcon(icons::icon(icons::picture::logo));
    // Otherwise a right click on a bar would open the toolkit's own menu, in which the user can
    // hide the tool bars.
    setContextMenuPolicy(Qt::NoContextMenu);
    move(3, 5);
    resize(screen()->size() - QSize{10, 30});
    // The order matters: the menus and the tool bar are filled from the actions, and the tool
    // bar's Stop button needs the Stop menu. apply_status_font() needs the hint and the status
    // frame of the central area, and setbuttonstate() needs the actions and the Stop button.
    build_actions();
    build_menus();
    build_tool_bar();
    build_central_area();
    about_ = new About{this};
    apply_status_font();
    setbuttonstate(buttons::none);
}

MainWindow::~MainWindow() = default;

void MainWindow::build_actions() {
    using enum command;
    using icons::picture;
    using handler = std::function<void()>;
    const auto call = [this](void (MainWindow::*member)()) -> handler {
        return [this, member] { (this->*member)(); };
    };
    // The editor is looked up when the command is triggered, since no job exists yet while the
    // table is built. Without a visible editor the command does nothing.
    const auto on_editor = [this](std::function<void(EditWindow&)> edit) -> handler {
        return [this, edit] {
            if (EditWindow* const editor = current_editor()) edit(*editor);
        };
    };
    // Works like on_editor, but on the global current_view. The handlers mostly just raise a
    // counter or set a state, which the view's later steps act on.
    const auto on_view = [](std::function<void(plot_view&)> play) -> handler {
        return [play] {
            if (current_view) play(*current_view);
        };
    };

    const struct {
        command id;
        const char* text;
        const char* shortcut;
        handler act;
        std::optional<picture> icon = {};
    } table[] = {
        // clang-format off
        {import_dxf, "&DXF", "", call(&MainWindow::importdxf)},
        {new_script, "&New Script", "Ctrl+N", call(&MainWindow::newfile), picture::new_script},
        {open, "&Open File", "Ctrl+O", call(&MainWindow::openfile), picture::open},
        {save, "&Save Script", "Ctrl+S", call(&MainWindow::savefile), picture::save},
        {save_as, "Save &As...", "Ctrl+A", call(&MainWindow::saveasfile)},
        {command::close, "&Close", "Ctrl+W", call(&MainWindow::closefile)},
        {undo, "&Undo", "Ctrl+Z", on_editor(&EditWindow::undo)},
        {cut, "Cu&t", "Ctrl+X", on_editor(&EditWindow::cut)},
        {copy, "&Copy", "Ctrl+C", on_editor(&EditWindow::copy)},
        {paste, "&Paste", "Ctrl+V", on_editor(&EditWindow::paste)},
        {erase, "&Delete", "Del", on_editor(&EditWindow::delete_selection)},
        {command::find, "&Find", "Ctrl+F", on_editor(&EditWindow::finder)},
        {command::font, "Font", "", on_editor(&EditWindow::setfont)},
        {print, "&Print Script", "Ctrl+P",
         on_editor([this](EditWindow& editor) { editor.printout(printer()); }), picture::print},
        {stop_now, "Stop Now!", "", call(&MainWindow::stop0button)},
        {stop_1, "Stop Step Cuts", "", [this] { request_stop(stop_1); }},
        {stop_2, "Stop Iteration", "", [this] { request_stop(stop_2); }},
        {stop_3, "Stop Grids", "", [this] { request_stop(stop_3); }},
        {pause, "Pause", "", call(&MainWindow::pausebutton)},
        {domain_review, "&Domain Review", "Ctrl+D", call(&MainWindow::domainbutton),
         picture::domain},
        {run, "&Run Script", "Ctrl+R", call(&MainWindow::runbutton), picture::run},
        {show_editor, "Show &Editor", "Ctrl+E", call(&MainWindow::modifybutton), picture::editor},
        {show_plots, "Show &Plots", "Ctrl+L", call(&MainWindow::showbutton), picture::plots},
        {next, "&Next", "Ctrl+Shift+N", on_view([](plot_view& v) { ++v.forward_steps; })},
        {back, "&Back", "Ctrl+Shift+B", on_view([](plot_view& v) { ++v.back_steps; })},
        {restart, "&Restart", "Ctrl+Shift+R",
         on_view([](plot_view& v) { v.state = view_state::restart; })},
        {last, "&Last", "Ctrl+Shift+L", on_view([](plot_view& v) { v.state = view_state::last; })},
        {movie, "&Movie", "Ctrl+Shift+M", on_view(&plot_view::start_movie)},
        {export_movie, "&Export Movie", "Ctrl+Shift+E",
         on_view([this](plot_view& v) { exmoviebutton(v); })},
        {frame_delay, "Frame &Delay", "", on_view([this](plot_view&) { framedelaybutton(); })},
        {stop_movie, "&Stop", "Ctrl+Shift+S", on_view(&plot_view::stop)},
        {view_file, "&View File", "Ctrl+Shift+V", call(&MainWindow::viewfile)},
        {exit, "E&xit", "", call(&MainWindow::exitbutton)},
        {help, "&Help", "Ctrl+H", call(&MainWindow::helpbutton), picture::help},
        {about, "About", "", call(&MainWindow::aboutbutton)},
        {close_tab, "&Close", "", call(&MainWindow::closejob)},
        // clang-format on
    };
    for (const auto& row : table) {
        auto* made = new QAction{row.text, this};
        // An empty string gives an empty key sequence, which means no shortcut.
        made->setShortcut(QKeySequence{row.shortcut});
        if (row.icon) made->setIcon(icons::icon(*row.icon));
        // The handler is copied into the connection, because the table is gone when this method
        // returns.
        connect(made, &QAction::triggered, this, [act = row.act] { run_guarded(act); });
        // Attached to the window itself, the action keeps its shortcut working whether or not a
        // menu or bar also holds it.
        addAction(made);
        // The enum value is the index under which the action is stored, so a command needs a row
        // in the table before it can be looked up. The separator has none, and fill() treats it
        // apart.
        actions_[static_cast<int>(row.id)] = made;
    }
}

// Adds the shared actions themselves, not copies, so one command may appear in several places. A
// separator is a new action made for the menu or bar that it divides.
void MainWindow::fill(QWidget& menu, std::initializer_list<command> entries) const {
    for (const command entry : entries) {
        if (entry == command::separator)
            menu.addAction(QString{})->setSeparator(true);
        else
            menu.addAction(&action(entry));
    }
}

// The text serves both as the button's label and as its object name. The window is the menu's
// parent and so deletes it.
QMenu* MainWindow::addmenupopup(QToolBar& bar, const char* text, const char* tip) {
    auto* menu = new QMenu{this};
    add_menu_button(bar, text, menu, tip)->setText(text);
    return menu;
}

void MainWindow::build_menus() {
    using enum command;
    QToolBar& bar = *addToolBar("Menu");
    bar.setObjectName("actions");

    QMenu& file_menu = *addmenupopup(bar, "&File", "Open Script");
    // Entries appear in the order in which they are added, so the File menu is filled in two parts
    // with the Import submenu made between them.
    fill(file_menu, {new_script, open, save, save_as, command::close, separator});
    fill(*file_menu.addMenu("&Import..."), {import_dxf});
    fill(file_menu, {view_file, separator, exit});
    fill(*addmenupopup(bar, "&Controls", "Controls"),
         {domain_review, run, show_editor, show_plots});
    fill(*addmenupopup(bar, "&View", "View Stored Graphics"),
         {next, back, restart, last, separator, movie, export_movie, frame_delay, stop_movie,
          separator, view_file});
    stop_menu_ = addmenupopup(bar, "&Stop", " Stop Execution");
    fill(*stop_menu_, {stop_now, stop_1, stop_2, stop_3, pause});
    edit_menu_ = addmenupopup(bar, "&Edit", "Edit Controls");
    fill(*edit_menu_, {undo, separator, cut, copy, paste, erase, separator, command::find,
                       separator, command::font, print});
    fill(*addmenupopup(bar, "Help", "Help"), {help, separator, about});

    // Both menus are brought up to date just before they open, so a change of selection or undo
    // history need not be followed in between.
    connect(stop_menu_, &QMenu::aboutToShow, this, &MainWindow::buildstopmenu);
    connect(edit_menu_, &QMenu::aboutToShow, this, &MainWindow::buildeditmenu);
}

void MainWindow::build_tool_bar() {
    using enum command;
    QToolBar& bar = *addToolBar("Actions");
    bar.setObjectName("actions");
    fill(bar, {new_script, open, save, save_as, print, separator, domain_review, run});
    // This button opens the same menu as the Stop entry of the menu bar, which build_menus() must
    // have made already.
    stop_button_ = add_menu_button(bar, "Stop", stop_menu_, " Stop Execution");
    stop_button_->setIcon(icons::icon(icons::picture::stop));
    fill(bar, {separator, show_editor, show_plots, help});
}

QWidget* MainWindow::build_left_column() {
    auto* column = new QFrame;
    column->setFrameStyle(QFrame::Box | QFrame::Sunken);
    column->setFixedWidth(left_column_width);

    status_group_ = new QGroupBox{"Status"};
    QFont bold = QMainWindow::font();
    bold.setBold(true);
    status_group_->setFont(bold);
    hold_children(*status_group_, 2);

    mesh_frame_ = new QFrame;
    // The width left inside the column's frame and margins. With a frame 2 pixels wide it is 190 -
    // 2 * (2 + 5) = 176; the height is one line of the bold font more.
    const int side = left_column_width - 2 * (column->frameWidth() + margin);
    mesh_frame_->setFixedSize(side, side + QFontMetrics{bold}.height());
    hold_children(*mesh_frame_, 0);

    rotate_window_ = new RotateWindow;
    hint_ = new QLabel{hint_text};
    hint_->setObjectName("hint");
    hint_->setMargin(margin);
    QSizePolicy hint_policy{QSizePolicy::Ignored, QSizePolicy::Fixed};
    hint_policy.setRetainSizeWhenHidden(true);  // The mesh stays put when the editor is shown.
    hint_->setSizePolicy(hint_policy);
    hint_->setAlignment(Qt::AlignTop);

    // On a low screen the status pad gives up its last lines, so that the hint is never cut.
    auto* layout = new QVBoxLayout{column};
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin);
    layout->addWidget(status_group_, 1);
    layout->addWidget(mesh_frame_);
    layout->addWidget(rotate_window_);
    layout->addWidget(hint_);
    // Takes the height that is left once the status frame has reached the maximum set by
    // apply_status_font(), so that the other widgets stay together at the top.
    layout->addStretch();
    return column;
}

void MainWindow::build_central_area() {
    tabs_ = new NewTabBar;
    tabs_->setObjectName("Scripts");
    tabs_->setExpanding(false);
    // refresh_tabs() blocks the bar's signals while it changes the tabs, so its own changes do not
    // arrive here as choices of the user.
    connect(tabs_, &QTabBar::currentChanged, this,
            [this](int slot) { run_guarded([&] { pickjob(slot); }); });
    connect(tabs_, &NewTabBar::rightclick, this, &MainWindow::tabpopup);

    auto* area = new QFrame;
    area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    area->setMinimumSize(100, 100);
    // The editors and panels of all jobs are put into this one layout, so at most one of them
    // should be visible at a time. PDE::editmode() and job_table::select() see to that.
    hold_children(*area, margin);
    plot_area_ = area;

    auto* row = new QHBoxLayout;
    row->addWidget(build_left_column());
    row->addWidget(area, 1);
    auto* central = new QWidget;
    central->setObjectName("tabover");
    auto* column = new QVBoxLayout{central};
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    column->addWidget(tabs_);
    column->addLayout(row, 1);
    setCentralWidget(central);
}

// The job's unique_ptrs go on owning the three widgets although the frames become their parents. A
// widget that is deleted leaves its parent, so a job may go at any time while the window stands,
// but it must go before the frames, which would delete the widgets a second time.
void MainWindow::adopt(PanelWindow& panel, EditWindow& editor, DisplayPad& pad) {
    const auto place = [](QWidget& widget, QWidget& frame) {
        widget.setParent(&frame);
        // A new job stays out of sight until select() shows its pad and editmode() its editor or
        // panel.
        widget.hide();
        frame.layout()->addWidget(&widget);
    };
    place(panel, *plot_area_);
    place(editor, *plot_area_);
    place(pad, *status_group_);
    connect(&panel, &PanelWindow::touched, this, &MainWindow::hide_about);
    connect(&panel, &PanelWindow::menu_requested, this,
            [this](int pane, QPoint at) { run_guarded([&] { plotmenu(pane, at); }); });
    connect(&pad, &DisplayPad::font_chosen, this, &MainWindow::apply_status_font);
}

void MainWindow::apply_status_font() {
    const QFont status_font = Fonts::to_qt(preferences.status_font);
    hint_->setFont(status_font);
    const int line = QFontMetrics{status_font}.height();
    const int frame = status_group_->contentsMargins().top() + 2 * margin;
    status_group_->setMinimumHeight(fewest_status_lines * line + frame);
    status_group_->setMaximumHeight((displaypad::max_lines + 1) * line + frame);
}

// Enables the commands whose bit is set in `code` and disables the others in the list. For
// script_in_editor, 1 + 8 + 16 = 25, these are Run, Domain Review, Show Plots, Save and Print,
// while Show Editor and Stop go grey. The view bit belongs to no group here, so buttons::view
// alone disables them all.
void MainWindow::setbuttonstate(int code) {
    constexpr std::pair<command, int> groups[] = {{command::run, buttons::run},
                                                  {command::domain_review, buttons::run},
                                                  {command::show_editor, buttons::show_editor},
                                                  {command::show_plots, buttons::show_plots},
                                                  {command::save, buttons::edit},
                                                  {command::print, buttons::edit}};
    for (const auto& [which, bit] : groups) action(which).setEnabled(code & bit);
    stop_button_->setEnabled(code & buttons::stop);
    // Remembered in the job, so that select() can restore the same state when the user comes back
    // to it.
    if (jobs.current()) jobs.current()->button_state = code;
}

QPrinter& MainWindow::printer() {
    // Made on first use and then kept, so settings made for one printout are still there for the
    // next.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    return *printer_;
}

EditWindow* MainWindow::current_editor() const {
    const PDE* const job = jobs.current();
    // A job that shows its plots has an editor too, but a hidden one; null keeps the edit commands
    // from changing text that the user cannot see.
    return job && job->display == display_mode::editor ? job->editor.get() : nullptr;
}

void MainWindow::buildeditmenu() {
    const EditWindow* const editor = current_editor();
    // Without a visible editor the entries stay as they were, and on_editor makes them do nothing.
    if (!editor) return;
    action(command::undo).setEnabled(editor->document()->isUndoAvailable());
    for (const command which : {command::cut, command::copy, command::erase})
        action(which).setEnabled(editor->textCursor().hasSelection());
}

void MainWindow::show_hint(bool shown) { hint_->setVisible(shown); }

void MainWindow::hide_about() { about_->hide(); }

void MainWindow::aboutbutton() {
    about_->set_texts();
    about_->centre_on(*plot_area_);
    about_->show();
    about_->raise();
}

// Drops what an earlier command left open: the About box and a rotation under way. pane_to_rotate_
// is already empty when cancelbutton() runs.
void MainWindow::begin_command() {
    hide_about();
    pane_to_rotate_.reset();
    rotate_window_->cancelbutton();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The box is centred by hand, so it has to follow the plot area when the window changes size.
    about_->centre_on(*plot_area_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window never closes by itself here. The request is refused, and the Exit action is
    // queued in its place, so the close button and the menu entry take the same path.
    event->ignore();
    // A question cannot be asked from inside the close event: Qt would drop later ones.
    QMetaObject::invokeMethod(&action(command::exit), &QAction::trigger, Qt::QueuedConnection);
}
