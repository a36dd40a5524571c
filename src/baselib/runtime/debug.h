// The debug stream: standard output, or a debug file once one has been created.
#pragma once

#include <cstdio>
#include <string>

std::FILE* debug_stream();

[[gnu::format(printf, 1, 2)]] void debug_print(const char* format, ...);

/// Sends the debug stream to a stream that the caller owns (null: back to standard output) and
/// returns the one it replaces. A debug file takes precedence while it is open.
std::FILE* redirect_debug(std::FILE* stream);

namespace MB {

/// Makes a new file the debug stream; does nothing while a debug file is open.
void create_debug(const std::string& path);

/// Flushes the debug stream and closes the debug file, if there is one.
void close_debug();

bool debug_file_open();

}  // namespace MB
