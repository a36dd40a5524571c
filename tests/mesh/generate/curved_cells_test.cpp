// Curved cells that would fold over in a layer thinner than the sag of its surfaces.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/compmesh.h"
#include "support/mesh_validity.h"
#include "support/script_run.h"

namespace {

TEST(CurvedCells, AThinBentSheetKeepsItsVolumeOnEveryGrid) {
    // Over a cell of the coarse grids the surfaces sag by more than the sheet is thick. Unfolding
    // those cells once took their boundary nodes off the surfaces, and the mesh was 3% too large;
    // later the grids of 2 and 4 were refused. The surfaces' cells are now split where they sag
    // too far into the sheet, and every grid meshes with the sheet's volume, quietly.
    constexpr double thickness = 0.02, volume = 4 * thickness;
    for (const int order : {2, 3})
        for (const int ngrid : {2, 4, 8, 16}) {
            SCOPED_TRACE(strformat("order %d ngrid %d", order, ngrid));
            script_run job{
                strformat("coordinates cartesian3 select ngrid=%d order=%d\n"
                          "variables u equations u: div(grad(u)) = 0\n"
                          "extrusion z = 0.15*sin(3*x+y), 0.15*sin(3*x+y) + %g\n"
                          "boundaries region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to "
                          "close\nend\n",
                          ngrid, order, thickness)};
            job.ui.reply = answer::yes;
            compmesh& mesh = *job.run_until(run_state::analyze).mesh;
            EXPECT_EQ(mesh_fault(mesh), "");
            EXPECT_NEAR(mesh_measure(mesh), volume, 2e-3 * volume);
            EXPECT_THAT(job.ui.messages,
                        testing::Not(testing::Contains(testing::HasSubstr("Curved Cells"))));
        }
}

TEST(CurvedCells, AThinLayerBetweenOthersKeepsItsVolumeOrSaysSo) {
    // Unfolding pulls nodes of the thin layer's bent faces back towards their chords. That moves
    // volume between the layers and keeps the whole: once a layer could gain a fifth, unreported.
    const double exact[] = {2, 0.2, 3.8};
    for (const int order : {2, 3})
        for (const int ngrid : {3, 6}) {
            SCOPED_TRACE(strformat("order %d ngrid %d", order, ngrid));
            script_run job{
                strformat("coordinates cartesian3 select ngrid=%d order=%d regrid=off\n"
                          "variables u equations u: div(grad(u)) = 0\n"
                          "extrusion z = -0.5, 0.3*sin(3*x), 0.3*sin(3*x) + 0.05, 1\n"
                          "boundaries region 1 start(-1,-1) line to (1,-1) to (1,1) to (-1,1) to "
                          "close\nend\n",
                          ngrid, order)};
            job.ui.reply = answer::yes;
            const auto told = [&](const char* text) {
                return std::ranges::any_of(job.ui.messages, [&](const std::string& message) {
                    return message.find(text) != std::string::npos;
                });
            };
            try {
                compmesh& mesh = *job.run_until(run_state::analyze).mesh;
                EXPECT_EQ(mesh_fault(mesh), "");
                double volumes[3] = {};
                for (int cell = 1; cell <= mesh.cell_count(); ++cell)
                    volumes[mesh.domain->regionlist[mesh.CELLREG[cell]].layer - 1] +=
                        mesh.cell_area(cell);
                for (int layer = 1; layer <= 3; ++layer) {
                    const double share = std::abs(volumes[layer - 1] / exact[layer - 1] - 1);
                    EXPECT_LT(share, 1e-2) << layer;
                    if (share > 2.5e-3) {
                        EXPECT_TRUE(told(strformat("of Region 1 in Layer %d by", layer).c_str()))
                            << layer;
                        EXPECT_THAT(job.log(), testing::HasSubstr("Curved Cells Change"));
                    }
                }
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "the mesh could not be built");
                EXPECT_TRUE(told("Curved Cells Cannot Follow the Boundary"));
                EXPECT_EQ(ngrid, 3) << "a fine enough grid was refused";
            }
        }
}

TEST(CurvedCells, AWedgeUnderATouchingLidIsAsNearAsStraightCellsMakeIt) {
    // The lid comes down to the floor along x = 0.5, and the layer below it is a wedge thinner
    // than its cells. Unfolding the cells there takes much of what bending gave the wedge, but
    // never more: the wedge is at least as near its volume as straight cells on the same grid put
    // it, and the mesh is kept without a word. Whatever the wedge keeps, the two layers together
    // fill the box: once cells beside the line where the lid touches the floor, on the floor and
    // up the walls, were drawn straight under their neighbours' bent sides, and the layers held
    // half a per cent more than the box at the coarsest grid.
    constexpr double wedge = 1.0 / 12;
    const auto layer_volumes = [](int ngrid, int order) {
        script_run job{strformat(
            "coordinates cartesian3 select ngrid=%d order=%d\n"
            "variables u equations u: div(grad(u)) = 0\nextrusion z = 0, (x-0.5)^2, 1\n"
            "boundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close\nend\n",
            ngrid, order)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        EXPECT_THAT(job.ui.messages, testing::IsEmpty());
        EXPECT_EQ(mesh_fault(mesh), "");
        std::array<double, 2> volumes{};
        for (int cell = 1; cell <= mesh.cell_count(); ++cell)
            volumes.at(mesh.domain->regionlist[mesh.CELLREG[cell]].layer - 1) +=
                mesh.cell_area(cell);
        return volumes;
    };
    for (const int ngrid : {2, 3, 4}) {
        const double straight = std::abs(layer_volumes(ngrid, 1)[0] - wedge);
        for (const int order : {2, 3}) {
            SCOPED_TRACE(strformat("ngrid %d order %d", ngrid, order));
            const std::array<double, 2> volumes = layer_volumes(ngrid, order);
            EXPECT_LE(std::abs(volumes[0] - wedge), straight);
            // Quadratic cells are measured exactly; the rule that measures cubic ones is not
            // exact for their Jacobian (1.8e-4 over the box at NGRID 2), yet well below the
            // half per cent that cells drawn straight under bent sides added.
            EXPECT_NEAR(volumes[0] + volumes[1], 1, order == 2 ? 1e-9 : 1e-3);
        }
    }
}

TEST(CurvedCells, ACubicCellIsPositiveWhereverTheSolverSamplesIt) {
    // A cubic map's Jacobian has degree six. Under a lid that touches the floor, bent edges made
    // it negative near their middles, at points of the solver's rule, while it stayed above a
    // tenth of the straight cell's at every node.
    for (const int ngrid : {3, 4, 8}) {
        SCOPED_TRACE(ngrid);
        script_run job{strformat(
            "coordinates cartesian3 select ngrid=%d order=3\n"
            "variables u equations u: div(grad(u)) = 0\nextrusion z = 0, (x-0.5)^2, 1\n"
            "boundaries region 1 start(0,0) line to (1,0) to (1,1) to (0,1) to close\nend\n",
            ngrid)};
        compmesh& mesh = *job.run_until(run_state::analyze).mesh;
        ASSERT_EQ(job.state(), run_state::analyze);
        EXPECT_EQ(sample_as_solver(mesh).folded_points, 0);
    }
}

}  // namespace
