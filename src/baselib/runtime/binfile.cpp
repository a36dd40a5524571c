/*
 * Wraps a stdio stream in a small state machine: a file is opened for reading or writing, passes
 * its bytes through the matching calls, and must be closed before it is opened again. Transfers
 * check the state before they touch the stream. Running out of input is a state and not an error,
 * which a seek or a close ends.
 */
#include "baselib/runtime/binfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "baselib/runtime/errors.h"
#include "baselib/runtime/platform.h"
#include "baselib/runtime/worker.h"
#include "baselib/text/bstring.h"

namespace {

constexpr int control_z = 26;

struct stat file_status(std::FILE* stream) {
    struct stat status {};
    fstat(fileno(stream), &status);
    return status;
}

}  // namespace

void binfile::require(state wanted) const {
    if (state_ != wanted) MB::uncle(strformat("Illegal file state (%d)", static_cast<int>(state_)));
}

void binfile::fail(const char* operation) const {
    MB::uncle(strformat("%s: %s\n%s", operation, path_.c_str(), platform::error_text().c_str()));
}

void binfile::create(const std::string& path) {
    require(state::closed);
    path_ = path;
    stream_.reset(std::fopen(path.c_str(), "wb"));
    if (!stream_) fail("Create");
    swap = false;
    state_ = state::writing;
}

bool binfile::open(const std::string& path) {
    require(state::closed);
    path_ = path;
    stream_.reset(std::fopen(path.c_str(), "rb"));
    // fopen can succeed on a directory, whose reads would only fail later, so it is refused here.
    // errno is set after the reset, because closing may change it.
    if (stream_ && S_ISDIR(file_status(stream_.get()).st_mode)) {
        stream_.reset();
        errno = EISDIR;
    }
    if (!stream_) return false;
    swap = false;
    state_ = state::reading;
    return true;
}

void binfile::close_write() {
    if (!is_open()) return;
    // The state changes first and the stream is released, so a failed close still leaves the
    // object closed and fclose is not repeated.
    state_ = state::closed;
    if (std::fclose(stream_.release()) != 0) fail("Close");
}

void binfile::close_read() {
    stream_.reset();
    state_ = state::closed;
}

std::int64_t binfile::tell() const { return stream_ ? ftello(stream_.get()) : 0; }

void binfile::seek(std::int64_t offset) {
    if (state_ != state::writing && !at_end()) require(state::reading);
    if (fseeko(stream_.get(), offset, SEEK_SET) != 0) fail("Seek");
    if (at_end()) state_ = state::reading;
}

void binfile::flush() {
    if (state_ == state::writing && std::fflush(stream_.get()) != 0) fail("Write");
}

void binfile::write(const void* bytes, std::size_t count) {
    require(state::writing);
    if (count > 0 && fwrite_unlocked(bytes, 1, count, stream_.get()) != count) fail("Write");
}

void binfile::write_ticking(const void* bytes, std::size_t count,
                            const std::function<void()>& tick) {
    require(state::writing);
    std::FILE* const stream = stream_.get();
    struct outcome {
        std::size_t written;
        int error;
    };
    // errno belongs to each thread, so the lambda carries its value back from the writing thread.
    const outcome done = worker::while_ticking(
        [=] {
            const std::size_t written = fwrite_unlocked(bytes, 1, count, stream);
            return outcome{written, errno};
        },
        tick);
    errno = done.error;  // the writer's reason, for the report
    if (done.written != count) fail("Write");
}

void binfile::put_string(std::string_view text) {
    text = text.substr(0, UINT16_MAX);
    put_ushort(static_cast<std::uint16_t>(text.size()));
    write(text.data(), text.size());
}

std::size_t binfile::read(void* bytes, std::size_t count) {
    if (count == 0) return 0;
    std::size_t got = 0;
    if (!at_end()) {
        require(state::reading);
        got = fread_unlocked(bytes, 1, count, stream_.get());
        if (std::ferror(stream_.get())) fail("Read");
    }
    // With 2 bytes left, a 4-byte read returns 2, zeroes the rest and ends the input. A read that
    // takes exactly the last bytes stays in the reading state.
    if (got < count) {
        std::memset(static_cast<char*>(bytes) + got, 0, count - got);
        state_ = state::end_of_input;
    }
    return got;
}

std::string binfile::get_string() {
    std::string text(get_ushort(), '\0');
    text.resize(read(text.data(), text.size()));
    return text;
}

bool binfile::read_line(std::string& line) {
    line.clear();
    if (at_end()) return false;
    require(state::reading);
    std::FILE* in = stream_.get();
    for (;;) {
        const int c = getc_unlocked(in);
        // An unterminated last line still counts: `ab` then ^Z returns true, and the next call
        // returns false.
        if (c == EOF || c == control_z) {
            if (std::ferror(in)) fail("Read");
            state_ = state::end_of_input;
            return !line.empty();
        }
        // CR LF is one ending; any other byte goes back for the next line. ungetc ignores EOF, so
        // a CR as the last byte works too.
        if (c == '\r')
            if (const int next = getc_unlocked(in); next != '\n') std::ungetc(next, in);
        if (c == '\r' || c == '\n' || c == '\0') return true;
        line += static_cast<char>(c);
    }
}
