// A stop asked for while the solid front grows ends it at once, however large the front.
#include <gtest/gtest.h>

#include <string>

#include "graphics/displaypad.h"
#include "mesh/core/compmesh.h"
#include "solve/pdedat.h"
#include "support/script_run.h"

namespace {

bool shows(const displaypad& pad, const std::string& label) {
    for (int line = 1; line <= pad.lines_used(); ++line)
        if (pad.label(line) == label) return true;
    return false;
}

TEST(FrontStop, EndsTheSolidFrontAtTheNextClosure) {
    // The front fills this box with some 25,000 cells in passes of thousands of closures each.
    script_run job{
        "coordinates cartesian3 select ngrid=20\nvariables u\nequations u: div(grad(u)) = 0\n"
        "extrusion z = 0, 1\nboundaries\n"
        "region 1 start(0,0) line to (2,0) to (2,2) to (0,2) to close\nend\n"};
    int at_stop = 0;
    job.ui.on_pump = [&] {
        const pdedat& run = job.root();
        if (at_stop || !shows(job.ui.pad, "Total Cells ") || !run.mesh) return;
        if (run.mesh->cell_count() < 300) return;
        at_stop = run.mesh->cell_count();
        job.root().stop_level = stop_request::finish_grid;
    };
    EXPECT_NE(job.failure(), "");
    ASSERT_GT(at_stop, 0);
    EXPECT_LT(at_stop, 5000);
    EXPECT_EQ(job.root().mesh->cell_count(), at_stop);
}

}  // namespace
