/*
 * Converts a drawing in stages: read it completely, settle the questions, assign boundary
 * conditions, join points, then write the script. Every early return comes before the write.
 */
#include "reader/rddxf.h"

#include <filesystem>

#include "baselib/runtime/binfile.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/program/verdat.h"
#include "reader/dxf/drawing.h"

bool rddxf::scan_dxf(const std::string& name, const std::string& folder, const questions& ask) {
    const trace_scope trace{"rddxf::scan_dxf"};
    const std::string source = folder + name + ".dxf";
    const std::string target = folder + name + '.' + verdat::script_extension;
    binfile file;
    if (!file.open(source)) {
        warningmsg("Can't open file", source);
        return false;
    }
    drawing picture;
    try {
        picture = read_drawing(file);
    } catch (const dxf_error& error) {
        warningmsg("DXF ERROR", strformat("%s\nat line %d", error.message.c_str(), error.line));
        return false;
    }

    std::error_code unknown;
    // With no `may_replace` set, an existing script is replaced unasked. If the existence test
    // itself fails, it yields false and no question is put.
    if (ask.may_replace && std::filesystem::exists(target, unknown) && !ask.may_replace(target))
        return false;
    double merge_distance = picture.default_merge_distance();
    // The answer is used as given, so the callback must keep to the limits it receives.
    if (ask.merge_distance)
        merge_distance = ask.merge_distance(merge_distance, picture.least_merge_distance(),
                                            picture.most_merge_distance());
    assign_bcs(picture);
    // Joining and writing must use the same distance.
    linkup(picture, merge_distance);
    if (!replace_file(target, write_descriptor(picture, merge_distance)))
        exec_err("Can't Open PDE Output File");
    return true;
}
