// Curved cells that would fold over in a layer thinner than the sag of its surfaces.
#include <gmock/gmock.h>

#include <stdexcept>

#include "baselib/text/bstring.h"
#include "mesh/core/compmesh.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

TEST(CurvedCells, AThinBentSheetKeepsItsVolumeOrIsRefused) {
    // Over a cell of the coarse grids the surfaces sag by more than the sheet is thick. Unfolding
    // those cells once took their boundary nodes off the surfaces, and the mesh was 3% too large.
    constexpr double thickness = 0.02, volume = 4 * thickness;
    for (const int ngrid : {4, 8, 12, 16}) {
        SCOPED_TRACE(ngrid);
        script_run job{strformat(
            "coordinates cartesian3 select ngrid=%d\nvariables u equations u: div(grad(u)) = 0\n"
            "extrusion z = 0.15*sin(3*x+y), 0.15*sin(3*x+y) + %g\n"
            "boundaries region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to close\nend\n",
            ngrid, thickness)};
        job.ui.reply = answer::yes;
        try {
            compmesh& mesh = *job.run_until(run_state::analyze).mesh;
            // Placing the inner side nodes of the folded cells saves the grid of 8, not that of 4.
            EXPECT_GE(ngrid, 8) << "too coarse a grid was meshed";
            EXPECT_EQ(mesh_fault(mesh), "");
            EXPECT_NEAR(mesh_measure(mesh), volume, 2e-3 * volume);
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "the mesh could not be built");
            EXPECT_THAT(
                job.ui.messages,
                testing::Contains(testing::HasSubstr("Curved Cells Cannot Follow the Boundary")));
            EXPECT_LT(ngrid, 8) << "a fine enough grid was refused";
        }
    }
}

}  // namespace
