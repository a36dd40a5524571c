// The user's preferences and the file that keeps them from one start of the program to the next.
#pragma once

#include <string>
#include <string_view>

/// A font as the preference file describes it.
struct font_spec {
    static constexpr int normal_weight = 50;
    static constexpr int bold_weight = 75;
    static constexpr std::size_t longest_family = 82;

    std::string family = "Helvetica";
    int size = 10;               ///< In points.
    int weight = normal_weight;  ///< From 0 to 99.
    bool italic = false;

    bool operator==(const font_spec&) const = default;
};

struct config {
    bool finish_notice_shown = false;  ///< That FINISH is now called CLOSE.
    bool scalar_notice_shown = false;  ///< That SCALAR VARIABLES are now GLOBAL VARIABLES.
    font_spec status_font;
    font_spec edit_font;
    std::string path;  ///< Of the file; empty until it has been read.

    /// Reads "morvane5.ini" in `folder` (which ends in "/"). A missing file leaves the defaults. A
    /// corrupt one is reported and rewritten, keeping the chapters that came before the damage.
    void read_config(std::string_view folder);

    /// Replaces the file, or reports why not through `pause_box`. Without a path it does nothing.
    void write_config() const;
    /// Replaces the file; false where it could not be written. Without a path it does nothing.
    bool save_config() const;
};

inline config preferences;
