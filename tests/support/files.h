// Files and folders for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

/// A path below the top of the source tree, such as "tests/problems/steady/annulus.pde".
std::filesystem::path source_path(std::string_view relative);

/// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, std::string_view bytes);

/// A fresh folder that is the working directory while it lives, and is removed afterwards.
class scratch_folder {
public:
    scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    ~scratch_folder();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_ = std::filesystem::current_path();
    std::filesystem::path path_;
};
