// Turns a DXF drawing into a problem descriptor with one REGION for each layer.
#pragma once

#include <functional>
#include <string>

namespace rddxf {

/// The questions of a conversion; one that is not set is not asked.
struct questions {
    /// Given the suggested distance below which points are joined and its limits, the one to use.
    std::function<double(double suggested, double least, double most)> merge_distance;
    /// Whether an existing script may be replaced.
    std::function<bool(const std::string& path)> may_replace;
};

/// Converts `folder` + `name` + ".dxf" into `folder` + `name` + ".pde". A drawing that cannot be
/// read is reported by `warningmsg`. False, with any old script intact, when nothing was written.
bool scan_dxf(const std::string& name, const std::string& folder, const questions& ask = {});

}  // namespace rddxf
