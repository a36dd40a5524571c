/*
 * Wraps a C stream so that a lost write surfaces at the next flush or close instead of at each
 * print. `print` and `write` ignore their results and rely on the stream's sticky error flag,
 * which `flush` tests and `close` tests through it. `replace_file` builds on this: it renames its
 * draft over the target only after `close` has succeeded.
 */
#include "baselib/runtime/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <filesystem>

#include "baselib/text/bstring.h"

bool output_file::open(const std::string& path, mode how) {
    path_ = path;
    stream_.reset();
    stream_.reset(std::fopen(path.c_str(), how == mode::append ? "a" : "w"));
    return is_open();
}

void output_file::print(const char* format, ...) {
    if (!stream_) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream(), format, arguments);
    va_end(arguments);
}

void output_file::write(std::string_view text) {
    if (stream_ && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream());
}

bool output_file::flush() {
    if (!stream_) return true;
    if (std::fflush(stream()) != 0) return false;
    // An earlier write may have failed while this flush succeeds; the sticky flag still tells of
    // it.
    if (!std::ferror(stream())) return true;
    if (errno == 0) errno = EIO;
    return false;
}

bool output_file::close() {
    if (!stream_) return true;
    // `fclose` does not report an error flag set earlier, so the flush has to ask first.
    const bool whole = flush();
    return std::fclose(stream_.release()) == 0 && whole;
}

bool replace_file(const std::string& path, std::string_view contents) {
    std::error_code unresolved;
    // `canonical` fails for a file that does not exist yet; the path is then used as given.
    std::string target = std::filesystem::canonical(path, unresolved);
    if (unresolved) target = path;

    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (exists && access(target.c_str(), W_OK) != 0) return false;

    // A device or a pipe cannot be replaced, only written to.
    const bool in_place = exists && !S_ISREG(old.st_mode);
    const std::string draft = in_place ? target : strformat("%s.%d.tmp", target.c_str(), getpid());
    output_file file;
    if (!file.open(draft)) return false;
    file.write(contents);
    if (in_place) return file.close();

    if (exists) fchmod(fileno(file.stream()), old.st_mode & 07777);
    if (file.close() && std::rename(draft.c_str(), target.c_str()) == 0) return true;
    // `remove` may overwrite `errno`, and the caller needs the first cause.
    const int reason = errno;
    std::remove(draft.c_str());
    errno = reason;
    return false;
}
