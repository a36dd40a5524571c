/*
 * Locates, reads and writes files for tests, and gives a test its own working directory, which the
 * destructor leaves before removing it.
 */
#include "support/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

fs::path source_path(std::string_view relative) { return fs::path{MORVANE_SOURCE_DIR} / relative; }

std::string read_file(const fs::path& path) {
    std::ostringstream bytes;
    bytes << std::ifstream{path, std::ios::binary}.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
    // The flush forces the bytes out, so that a failed write shows in the stream's state here.
    if (!(std::ofstream{path, std::ios::binary} << bytes << std::flush))
        throw std::runtime_error{"cannot write " + path.string()};
}

scratch_folder::scratch_folder() {
    std::string name = fs::temp_directory_path() / "morvane-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so name holds the real path afterwards.
    if (!mkdtemp(name.data())) throw std::runtime_error{"cannot create " + name};
    path_ = name;
    fs::current_path(path_);
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}
