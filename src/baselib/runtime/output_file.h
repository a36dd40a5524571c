// Text output whose failures cannot pass unnoticed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

struct file_closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

/// A text file being written. A failed write is remembered and reported by `flush` and `close`;
/// the destructor closes quietly, for the ways out that report an error of their own.
class output_file {
public:
    enum class mode { create, append };

    /// False, with `errno` set, when the file cannot be opened.
    [[nodiscard]] bool open(const std::string& path, mode how = mode::create);
    bool is_open() const { return stream_ != nullptr; }
    const std::string& path() const { return path_; }
    /// Null while the file is closed.
    std::FILE* stream() const { return stream_.get(); }

    /// These write nothing while the file is closed.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);
    void write(std::string_view text);

    /// False, with `errno` set, when anything written so far has been lost.
    [[nodiscard]] bool flush();
    [[nodiscard]] bool close();

private:
    file_handle stream_;
    std::string path_;
};

/// Gives a file new contents by writing a temporary beside it and renaming that, so a failure
/// (false, with `errno` set) leaves the old contents. Follows a link and keeps the permissions.
[[nodiscard]] bool replace_file(const std::string& path, std::string_view contents);
