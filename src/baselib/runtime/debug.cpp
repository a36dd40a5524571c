/*
 * Keeps one debug stream for the whole program, chosen anew at each print: the debug file if open,
 * else the borrowed stream, else standard output.
 */
#include "baselib/runtime/debug.h"

#include <cstdarg>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/text/bstring.h"

namespace {

std::FILE* debug_file = nullptr;
std::FILE* borrowed_stream = nullptr;

}  // namespace

std::FILE* debug_stream() {
    return debug_file ? debug_file : borrowed_stream ? borrowed_stream : stdout;
}

void debug_print(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(debug_stream(), format, arguments);
    va_end(arguments);
}

std::FILE* redirect_debug(std::FILE* stream) { return std::exchange(borrowed_stream, stream); }

void MB::create_debug(const std::string& path) {
    if (debug_file) return;
    debug_file = std::fopen(path.c_str(), "w");
    // `debug_file` is null here, so the report itself goes to the borrowed stream or standard
    // output.
    if (!debug_file)
        uncle(strformat("Creating %s:\n%s", path.c_str(), platform::error_text().c_str()));
}

void MB::close_debug() {
    std::fflush(debug_stream());
    // The pointer is cleared before the close, so later prints fall back to the other streams.
    if (debug_file) std::fclose(std::exchange(debug_file, nullptr));
}

bool MB::debug_file_open() { return debug_file != nullptr; }
