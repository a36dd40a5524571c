#include "graphics/displaypad.h"

#include <algorithm>

#include "baselib/runtime/timeutil.h"
#include "baselib/text/bstring.h"

namespace {

/// The least processor time between two updates of a line, in milliseconds.
constexpr std::uint32_t update_interval = 200;

std::string number_text(long value) { return " " + std::to_string(value); }

std::string pair_text(long a, long b) { return number_text(a) + "," + std::to_string(b); }

std::string real_text(double value) { return bstring::assign_real(value, 5, false, true); }

}  // namespace

int displaypad::report_str(int line, std::string_view label, std::string_view text) {
    const int used = next_line(line);
    if (used == 0) return line;
    lines_[used - 1].label = label.substr(0, max_text);
    set_value(used, text);
    return used;
}

int displaypad::report_num(int line, std::string_view label, long value) {
    return report_str(line, label, number_text(value));
}

int displaypad::report_num2(int line, std::string_view label, long a, long b) {
    return report_str(line, label, pair_text(a, b));
}

int displaypad::report_real(int line, std::string_view label, double value) {
    return report_str(line, label, real_text(value));
}

void displaypad::force_str(int line, std::string_view text) {
    if (line < 1) return;
    if (const int used = next_line(line)) set_value(used, text);
}

void displaypad::force_num(int line, long value) { force_str(line, number_text(value)); }

void displaypad::force_num2(int line, long a, long b) { force_str(line, pair_text(a, b)); }

void displaypad::force_real(int line, double value) { force_str(line, real_text(value)); }

void displaypad::update_str(int line, std::string_view text) {
    if (is_due(line)) force_str(line, text);
}

void displaypad::update_num(int line, long value) {
    if (is_due(line)) force_num(line, value);
}

void displaypad::unreport(int line) {
    const int kept = std::clamp(line - 1, 0, used_);
    std::fill(lines_.begin() + kept, lines_.begin() + used_, entry{});
    used_ = kept;
    redisplay(0);
}

void displaypad::set_lines_that_fit(int count) {
    last_usable_ = std::clamp(count - 1, 0, max_lines);
}

/// The line that stands for the one asked for, or 0 when the pad has no room.
int displaypad::next_line(int line) {
    const int chosen = std::min(line < 1 ? used_ + 1 : line, last_usable_);
    used_ = std::max(used_, chosen);
    return chosen;
}

bool displaypad::is_due(int line) const {
    const int chosen = std::min(line, last_usable_);
    return chosen > 0 && timeutil::cpu_msec(lines_[chosen - 1].set_time) >= update_interval;
}

void displaypad::set_value(int line, std::string_view text) {
    lines_[line - 1].value = text.substr(0, max_text);
    lines_[line - 1].set_time = timeutil::cpu_msec();
    redisplay(line);
}
