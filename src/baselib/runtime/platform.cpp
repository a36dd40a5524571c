/*
 * Wraps system calls for folders, errors, heap size, sleep and signals. The signal part turns a
 * fault into a jump: `set_signals` points the caught signals at `jump_back`, which leaves through
 * `signal_jump`, so `sigsetjmp` must have filled that buffer before a fault arrives.
 * `unset_signals` restores the default actions but leaves the alternate stack in place.
 */
#include "baselib/runtime/platform.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "baselib/runtime/debug.h"

sigjmp_buf platform::signal_jump;

namespace {

constexpr std::array caught_signals{SIGSEGV, SIGBUS, SIGFPE};

/// The handler needs a stack of its own when the fault is an overflow of the main one.
std::array<char, 256 * 1024> handler_stack;

void jump_back(int signal) {
    if (signal != SIGFPE) debug_print("SEGV SIGNAL %d\n", signal);
    // Returning normally would run the faulting instruction again. The signal's number is never 0,
    // so the code after `sigsetjmp` can tell this arrival from the direct call.
    siglongjmp(platform::signal_jump, signal);
}

void handle_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // Without this flag the handler would run on the main stack, even when that has overflowed.
    action.sa_flags = SA_ONSTACK;
    for (const int signal : caught_signals) sigaction(signal, &action, nullptr);
}

std::string as_folder(std::string path) { return path.ends_with('/') ? path : path + '/'; }

}  // namespace

std::string platform::getmorvanehome() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts like a missing one: the folder then goes below the working directory.
    const std::string folder = (home && *home ? as_folder(home) : getdirectory()) + "morvane5user/";
    mkdir(folder.c_str(), 0755);
    return folder;
}

std::string platform::getdirectory() {
    std::error_code failed;
    const auto folder = std::filesystem::current_path(failed);
    return as_folder(failed ? "." : folder.string());
}

bool platform::setdirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

int platform::get_errno() { return errno; }

std::string platform::error_text() { return std::strerror(errno); }

std::int64_t platform::allocated_bytes() {
    const struct mallinfo2 heap = mallinfo2();
    // Large blocks that malloc maps directly are not part of `uordblks`, so `hblkhd` is added.
    return static_cast<std::int64_t>(heap.uordblks + heap.hblkhd);
}

void platform::sleep_msec(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds{milliseconds});
}

void platform::set_signals() {
    stack_t stack{};
    // A stack that this thread already has is kept, so repeated calls change nothing here.
    if (sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE)) {
        stack = {.ss_sp = handler_stack.data(), .ss_flags = 0, .ss_size = handler_stack.size()};
        sigaltstack(&stack, nullptr);
    }
    handle_signals(jump_back);
}

void platform::unset_signals() { handle_signals(SIG_DFL); }

const char* platform::signal_text(int signal) {
    if (signal == SIGSEGV || signal == SIGBUS) return "Memory Protection Fault";
    return signal == SIGFPE ? "Floating-Point Error" : "Unknown Signal";
}
