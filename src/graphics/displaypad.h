// The status pad: numbered lines of a label and a value, on which a run reports its progress.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// Lines are numbered from 1. The `report` family labels a line (0 means the next free one), sets
/// its value and returns the line it used. `force` changes a line's value; `update` does so at most
/// once in 200 ms of processor time. Both ignore line 0.
///
/// This class keeps the lines; the widget that derives from it shows them.
class displaypad {
public:
    static constexpr int max_lines = 20;
    static constexpr std::size_t max_text = 29;  ///< Longer labels and values are cut.

    virtual ~displaypad() = default;

    int report(int line, std::string_view label) { return report_str(line, label, ""); }
    int report_str(int line, std::string_view label, std::string_view text);
    int report_num(int line, std::string_view label, long value);
    int report_num2(int line, std::string_view label, long a, long b);
    int report_real(int line, std::string_view label, double value);

    void force_str(int line, std::string_view text);
    void force_num(int line, long value);
    void force_num2(int line, long a, long b);
    void force_real(int line, double value);

    void update_str(int line, std::string_view text);
    void update_num(int line, long value);

    /// Removes this line and all below it; 0 removes every line.
    void unreport(int line);

    int lines_used() const { return used_; }
    const std::string& label(int line) const { return lines_[line - 1].label; }
    const std::string& value(int line) const { return lines_[line - 1].value; }

protected:
    /// The last line that fits is never handed out.
    void set_lines_that_fit(int count);

    /// Called after a line has changed or, with 0, after lines were removed. Must not throw.
    virtual void redisplay(int /*line*/) {}

private:
    struct entry {
        std::string label;
        std::string value;
        std::uint32_t set_time = 0;  ///< Processor milliseconds.
    };

    int next_line(int line);
    bool is_due(int line) const;
    void set_value(int line, std::string_view text);

    std::array<entry, max_lines> lines_;
    int used_ = 0;
    int last_usable_ = max_lines;
};

/// A status line that lasts as long as a scope. Lines reported after it go with it.
class pad_line {
public:
    pad_line(displaypad& pad, std::string_view label) : pad_{pad}, line_{pad.report(0, label)} {}
    pad_line(displaypad& pad, std::string_view label, long count)
        : pad_{pad}, line_{pad.report_num(0, label, count)} {}
    pad_line(const pad_line&) = delete;
    pad_line& operator=(const pad_line&) = delete;
    ~pad_line() { pad_.unreport(line_); }

    int line() const { return line_; }
    void update_num(long value) const { pad_.update_num(line_, value); }
    void update_str(std::string_view text) const { pad_.update_str(line_, text); }
    void force_num(long value) const { pad_.force_num(line_, value); }
    void force_real(double value) const { pad_.force_real(line_, value); }
    void force_str(std::string_view text) const { pad_.force_str(line_, text); }

private:
    displaypad& pad_;
    int line_;
};
