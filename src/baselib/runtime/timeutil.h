// Processor time, wall-clock time and their texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace timeutil {

/// Processor time of the process in milliseconds, minus `start`. This is a system call: keep it
/// out of per-cell loops.
std::uint32_t cpu_msec(std::uint32_t start = 0);

/// Milliseconds on a steady wall clock, minus `start`. Cheap.
std::int64_t wall_msec(std::int64_t start = 0);

std::time_t local_now();

/// Appends the time since `start` as "m:ss", or "h:mm:ss" from one hour.
void append_elapsed(std::string& text, std::time_t start);

/// The local time, "14:05:09".
std::string time_string();

/// The local time and date, "14:05:09 3/27/25".
std::string date_time_text();

}  // namespace timeutil
