// Long work on another thread while the calling thread keeps the window live.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <utility>

namespace worker {

/// How often the caller is let in while the work runs: well under a pause a user notices.
inline constexpr std::chrono::milliseconds tick_interval{40};
/// Work on a matrix of fewer entries than this is over sooner than a thread is woken for it.
inline constexpr std::int64_t fewest_entries = 200'000;

/// Runs `work` on another thread and returns what it returns, calling `tick` on this thread at
/// once, however fast the work, and then at every tick interval until the work ends. The work
/// does the same arithmetic as it would here; what `tick` lets in must not read what it writes.
/// If `tick` throws, the exception leaves only once the work has ended.
template <class Work, class Tick>
auto while_ticking(Work&& work, Tick&& tick) {
    auto outcome = std::async(std::launch::async, std::forward<Work>(work));
    tick();
    while (outcome.wait_for(tick_interval) != std::future_status::ready) tick();
    return outcome.get();
}

}  // namespace worker
