// Services of the operating system.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>

namespace platform {

/// The user directory, ending in "/"; it is created when missing.
std::string getmorvanehome();

/// The working directory, ending in "/".
std::string getdirectory();

/// Changes the working directory; false when that fails.
bool setdirectory(const std::string& path);

/// The number and the text of the last system error.
int get_errno();
std::string error_text();

/// The bytes that the program has allocated, by the C library's count.
std::int64_t allocated_bytes();
/// The same in whole kilobytes, as the status panel and the logs show it.
inline long allocated_kilobytes() { return static_cast<long>(allocated_bytes() / 1024); }

void sleep_msec(int milliseconds);

/// Where a caught signal continues: set it with `sigsetjmp(signal_jump, 1)`, which then returns
/// the signal's number.
extern sigjmp_buf signal_jump;

/// Installs and removes the handlers of SIGSEGV, SIGBUS and SIGFPE.
void set_signals();
void unset_signals();

const char* signal_text(int signal);

}  // namespace platform
