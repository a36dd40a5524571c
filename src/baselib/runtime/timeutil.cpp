/*
 * Reads the processor, steady and calendar clocks and turns calendar time into text. `cpu_msec`
 * and `wall_msec` share one pattern: a call without an argument gives a reading, which passed to a
 * later call gives the span between them. Those readings say nothing about the time of day, so
 * `append_elapsed` needs a start from `local_now`.
 */
#include "baselib/runtime/timeutil.h"

#include <algorithm>
#include <chrono>

#include "baselib/text/bstring.h"

namespace {

std::tm calendar_now() {
    const std::time_t now = timeutil::local_now();
    std::tm fields{};
    localtime_r(&now, &fields);
    return fields;
}

}  // namespace

std::uint32_t timeutil::cpu_msec(std::uint32_t start) {
    // The subtraction is unsigned, so a span stays right when the 32-bit count wraps between the
    // readings.
    return static_cast<std::uint32_t>(std::clock() / (CLOCKS_PER_SEC / 1000)) - start;
}

std::int64_t timeutil::wall_msec(std::int64_t start) {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() - start;
}

std::time_t timeutil::local_now() { return std::time(nullptr); }

void timeutil::append_elapsed(std::string& text, std::time_t start) {
    // A system clock that was set back gives 0, not a negative time.
    const int seconds = static_cast<int>(std::max<std::time_t>(local_now() - start, 0));
    const int minutes = seconds / 60;
    // 3,725 seconds make 62 minutes, hence "1:02:05".
    text += minutes < 60 ? strformat("%d:%02d", minutes, seconds % 60)
                         : strformat("%d:%02d:%02d", minutes / 60, minutes % 60, seconds % 60);
}

std::string timeutil::time_string() {
    const std::tm t = calendar_now();
    return strformat("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

std::string timeutil::date_time_text() {
    const std::tm t = calendar_now();
    return strformat("%02d:%02d:%02d %d/%d/%02d", t.tm_hour, t.tm_min, t.tm_sec, t.tm_mon + 1,
                     t.tm_mday, t.tm_year % 100);
}
