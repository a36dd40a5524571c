#include "reader/rdbatch.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "baselib/runtime/errors.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "reader/reader_state.h"
#include "solve/pdedat.h"

namespace rdbatch {

void batchlist1(reader_state& reader, right_side item) {
    if (batch_mode) parse_error(item[1].loc, "A BATCH list may not reference another Batch file");
    batch_files = {};
    batch_files.folder = reader.run.problem_folder;
    batch_files.pad_line = reader.run.pad().report_num(0, "Checking Files", 0);
}

/// The name becomes a path to a script, whatever extension it was given.
void batchname(reader_state&, right_side item) {
    std::string& name = item.result().text;
    std::ranges::replace(name, '\\', '/');
    const auto parts = bstring::split_path(name);
    name = parts.folder + parts.name + ".pde";
}

/// A script beside the list is preferred to one in the current folder.
void batcheck(reader_state& reader, right_side item) {
    reader.run.pad().force_num(batch_files.pad_line, std::ssize(batch_files.names) + 1);
    const std::string& path = item.last().text;
    for (const std::string& candidate : {batch_files.folder + path, path}) {
        if (std::ifstream{candidate}) return batch_files.names.push_back(candidate);
    }
    parse_error(item.last().loc, strformat("Missing File:\n%s", path.c_str()));
}

void batch(reader_state&, right_side) {
    dialog::save_current();
    batch_mode = true;
    close_run();
}

}  // namespace rdbatch
