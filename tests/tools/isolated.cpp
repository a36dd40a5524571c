/*
 * Forks a child that does the work and sends its text back through a pipe, while the parent
 * collects the text, then the exit status and resource usage. The parent must empty the pipe
 * before it waits, or a child with more text than the pipe holds would block and neither would
 * finish.
 */
#include "isolated.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void be_child(const std::function<std::string()>& work, int cpu_seconds,
                           int pipe_end) noexcept {
    // At the soft limit SIGXCPU ends the child by default; the hard limit, a second later, stops
    // one that outlives the signal.
    const rlimit limit{static_cast<rlim_t>(cpu_seconds), static_cast<rlim_t>(cpu_seconds) + 1};
    setrlimit(RLIMIT_CPU, &limit);
    const std::string text = work();
    _exit(write(pipe_end, text.data(), text.size()) == std::ssize(text) ? 0 : 1);
}

}  // namespace

isolated_result run_isolated(const std::function<std::string()>& work, int cpu_seconds) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) throw std::runtime_error{"cannot make a pipe"};
    // Output still buffered here would be copied into the child and could appear twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error{"cannot start a process"};
    if (child == 0) be_child(work, cpu_seconds, ends[1]);

    // While the parent holds a write end open, its read would never see the end of the pipe.
    close(ends[1]);
    isolated_result result;
    std::array<char, 4096> block{};
    for (ssize_t count = 0; (count = read(ends[0], block.data(), block.size())) > 0;)
        result.text.append(block.data(), count);
    close(ends[0]);

    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.megabytes = static_cast<double>(usage.ru_maxrss) / 1024;
    for (const timeval& part : {usage.ru_utime, usage.ru_stime})
        result.cpu_seconds +=
            static_cast<double>(part.tv_sec) + 1e-6 * static_cast<double>(part.tv_usec);
    if (WIFSIGNALED(status))
        result.fault = strsignal(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        result.fault = "exit status " + std::to_string(WEXITSTATUS(status));
    return result;
}
