// A user interface for tests: it shows nothing, answers as told and remembers what it was given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "graphics/displaypad.h"
#include "graphics/plotpanel.h"
#include "graphics/user_interface.h"

/// A status pad that remembers every state its lines have had, as the label and then the value.
class recording_pad : public displaypad {
public:
    std::vector<std::string> history;

protected:
    void redisplay(int line) override {
        if (line > 0) history.push_back(label(line) + value(line));
    }
};

/// A plot panel that notes the names of the bitmaps it is asked for. PostScript is really written.
class recording_panel : public plotpanel {
public:
    std::vector<std::string> bitmaps;
    std::function<void(int pane)> on_repaint;  ///< Sees each pane as it would be shown.

    /// Every text drawn in a pane, layer by layer.
    std::vector<std::string> texts(int pane) const {
        std::vector<std::string> found;
        for (const drawlist& list : window(pane).lists)
            for (const drawcmd command : list)
                if (command.op == draw_op::text) found.push_back(command.text());
        return found;
    }

protected:
    void repaint_pane(int pane) override {
        if (on_repaint) on_repaint(pane);
    }
    bool save_bitmap(const plotwindow&, const picture_format&, const std::string& path) override {
        bitmaps.push_back(path);
        return true;
    }
};

/// While it lives it stands behind the dialogs, and its panel is the current one.
class recording_ui : public user_interface {
public:
    recording_ui() = default;
    recording_ui(const recording_ui&) = delete;
    recording_ui& operator=(const recording_ui&) = delete;
    ~recording_ui() override {
        set_current_panel(previous_panel_);
        set_user_interface(previous_interface_);
    }

    recording_pad pad;
    recording_panel panel;
    std::vector<std::string> messages;  ///< The text of every box and question, shown or not.
    answer reply = answer::no;          ///< To every question; Yes is a pause box's "Continue".
    std::function<void()> on_pump;      ///< Stands for a user's command, and may throw.
    std::function<void(const std::string&)> on_ask;  ///< Sees each question as it is put.

    void pump_events(bool) override {
        if (on_pump) on_pump();
    }
    void show_message(message_kind, const std::string&, const std::string& text) override {
        messages.push_back(text);
    }
    bool ask_yes_no(const std::string&, const std::string& text) override {
        return ask(text, {}) == answer::yes;
    }
    answer ask(const std::string& text, const question_buttons&) override {
        messages.push_back(text);
        if (on_ask) on_ask(text);
        return reply;
    }
    void log_unshown(const std::string& text) override { messages.push_back(text); }
    void show_busy(bool busy) override { busy_states.push_back(busy); }

    std::vector<bool> busy_states;  ///< Each showing and taking away of the wait cursor.

private:
    user_interface* previous_interface_ = set_user_interface(this);
    plotpanel* previous_panel_ = set_current_panel(&panel);
};
