/*
 * Reads short scripts and checks the domain that results: edges, joints, loops, regions, surfaces,
 * layers, and the conditions and mesh spacings attached to them. A test calls read, which fills
 * run, and then looks into run->domain and run->formulas by number, counting from 1. Conditions
 * are not stored on the edges themselves: an edge, joint or surface carries a tag, and the fixture
 * turns that tag into a short text such as "value=1" that can be compared.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "plot/plot_state.h"
#include "reader/parsed_script.h"

namespace {

using std::numbers::pi;
using testing::ElementsAre;

class Boundaries : public script_test {
protected:
    domainspec& domain() const { return *run->domain; }

    /// The condition that a tag puts on the first variable, as "kind=value"; "-" for none.
    std::string condition(int tag) const {
        // Index 0 means that the tag puts nothing on the variable. Kinds other than value and
        // point value are printed as flux, which covers both NATURAL and LOAD.
        const bctable& table = run->formulas->boundary_conditions;
        const int index = bcs::bc_of_tag(table, tag, 1);
        if (index == 0) return "-";
        const bcrec& record = table.records[index];
        const char* kind = record.kind == bc_kind::value         ? "value"
                           : record.kind == bc_kind::point_value ? "point"
                                                                 : "flux";
        return strformat("%s=%g", kind, value_of(record.formula));
    }

    std::vector<std::string> edge_conditions() const {
        std::vector<std::string> found;
        for (const edgerec& edge : domain().edgelist) found.push_back(condition(edge.bctag));
        return found;
    }

    /// The ends of every edge, and the captions of every plot.
    std::string outline_and_captions() const {
        std::string text;
        for (const edgerec& edge : domain().edgelist) {
            for (const int joint : {edge.from, edge.to}) {
                const point3 p = domain().jointlist[joint].point;
                text += strformat("(%g,%g)", p.x, p.y);
            }
        }
        for (const plotrec& request : run->plots->plot_requests) {
            for (const std::string& caption : request.captions) text += caption + ";";
        }
        return text;
    }
};

TEST_F(Boundaries, PathsHaveTheirAnalyticLengths) {
    // A point equal to the current one adds no edge, so the first path has edges of length 1, 1
    // and sqrt(2). A full circle becomes four edges, while an arc of 100 degrees stays one. In the
    // last path the fillets take 0.1 from both ends of the four sides, leaving 4 * 0.8 = 3.2, and
    // add four quarter arcs of 0.1 * pi / 2 each.
    const struct {
        const char* path;
        int edges;
        double length;
    } cases[] = {
        {"(1,0) LINE TO (1,0) (2,0) TO (2,1) CLOSE", 3, 2 + std::sqrt(2)},
        {"(1,0) ARC(CENTER = 0,0) ANGLE = 360", 4, 2 * pi},
        {"(1,0) ARC(CENTER origin) ANGLE -100 DEGREES", 1, pi * 100 / 180},
        {"(1,0) ARC(CENTER = origin) ANGLE = pi RADIANS TO (0,-1)", 3, 1.5 * pi},
        {"(1,0) ARC(RADIUS = 1) TO (0,1) TO (-1,0)", 2, pi},
        {"(1,0) ARC TO (0,1) TO (-1,0) TO (0,-1)", 3, 1.5 * pi},
        {"origin SPLINE TO (1,1) TO (1,1) TO (3,3)", 2, 3 * std::sqrt(2)},
        {"origin LINE TO (1,0) FILLET 0.1 TO (1,1) FILLET 0.1 TO (0,1) FILLET 0.1 TO CLOSE FILLET "
         "0.1",
         8, 3.2 + 0.2 * pi},
    };
    for (const auto& [path, edges, length] : cases) {
        read(std::string{"DEFINITIONS origin = POINT(0,0) BOUNDARIES REGION START "} + path);
        double sum = 0;
        for (const edgerec& edge : domain().edgelist) sum += edge.length;
        EXPECT_EQ(domain().looplist[1].edges.size(), edges) << path;
        EXPECT_NEAR(sum, length, 1e-9) << path;
    }
}

TEST_F(Boundaries, ConditionsHoldUntilChangedAndMergeOnSharedEdges) {
    read(one_equation +
         "BOUNDARIES REGION START(0,0) POINT VALUE(u) = 7 LINE TO (1,0) VALUE(u) = 1 LINE TO (1,1) "
         "  NOBC(u) LINE TO (0,1) LOAD(u) = 2 LINE TO CLOSE "
         "  START(0.2,0.2) LINE TO (0.3,0.2) PERIODIC(x - 1) MAP(u) = -u LINE TO (0.3,0.3) LINE "
         "CLOSE "
         "REGION START(1,1) VALUE(u) = 1 LINE TO (1,0) NATURAL(u) = 3 LINE TO (0,0)");
    // Edges 1 to 4 form the outer loop and 5 to 7 the inner one. LOAD(u) = 2 carries over from
    // edge 4 into the next loop, until PERIODIC ends it for edges 6 and 7. Edge 1 has no condition
    // from the first region and takes flux 3 from the second; edge 2 is given value 1 by both.
    EXPECT_THAT(edge_conditions(),
                ElementsAre("flux=3", "value=1", "-", "flux=2", "flux=2", "-", "-"));
    // The second region runs along edges 2 and 1 backwards, so it reuses them, and the minus sign
    // records the direction.
    EXPECT_THAT(domain().looplist[3].edges, ElementsAre(-2, -1));
    EXPECT_THAT(domain().regionlist[1].loops, ElementsAre(1, 2));
    // A point value belongs to the joint where it is stated and does not hold on to the next one,
    // unlike a condition on edges.
    EXPECT_EQ(condition(domain().jointlist[1].bctag), "point=7");
    EXPECT_EQ(condition(domain().jointlist[2].bctag), "-");
    EXPECT_THAT(domain().maplist[1].toedge, ElementsAre(6));
    // The script maps x alone, so the second coordinate is carried over unchanged and y = 4 gives
    // 4.
    EXPECT_EQ(value_of(domain().maplist[1].pmap->child(2), {3, 4, 0}), 4);
}

TEST_F(Boundaries, LayersAndSurfacesAreAddressedSeparately) {
    read(two_layers + one_equation +
         "DEFINITIONS k c = 1 BOUNDARIES SURFACE 'low' VALUE(u) = 1 SURFACE 3 VALUE(u) = 2 LAYER "
         "'b' c = 5 "
         "REGION k = 1 SURFACE 'HIGH' NATURAL(u) = 3 "
         "  START(0,0) LAYER 2 VALUE(u) = 4 LINE TO (1,0) NATURAL(u) = 5 LINE TO (1,1) CLOSE "
         "LIMITED REGION LAYER 2 k = 6 "
         "REGION k = 7 LAYER 1 VOID");
    // The indices are surface, then region. A condition stated before the regions is the default,
    // which region 1 replaces on surface 3 and region 2 keeps.
    EXPECT_EQ(condition(domain().surface_region_bc[1][1]), "value=1");
    EXPECT_EQ(condition(domain().surface_region_bc[3][1]), "flux=3");
    EXPECT_EQ(condition(domain().surface_region_bc[3][2]), "value=2");
    // The indices are layer, then edge. LAYER 2 stays in force along the path, so NATURAL(u) = 5
    // goes to that layer although the layer is not named again.
    EXPECT_EQ(condition(domain().layer_edge_bc[1][1]), "-");
    EXPECT_EQ(condition(domain().layer_edge_bc[2][1]), "value=4");
    EXPECT_EQ(condition(domain().layer_edge_bc[2][2]), "flux=5");

    std::vector<double> k;
    for (const int region : {1, 2, 3}) {
        for (const int layer : {1, 2}) k.push_back(value_of(definition_of("K", region, layer)));
    }
    // The pairs are layers 1 and 2 of regions 1, 2 and 3. Region 2 states k for layer 2 alone, and
    // layer 1 of region 3 is void, so k reads 0 there in spite of k = 7.
    EXPECT_THAT(k, ElementsAre(1, 1, 0, 6, 0, 7));
    EXPECT_EQ(value_of(definition_of("C", 1, 1)), 1);
    EXPECT_EQ(value_of(definition_of("C", 1, 2)), 5);
}

TEST_F(Boundaries, LeadingLayerBlocksHoldInEveryRegion) {
    read(two_layers +
         "BOUNDARIES LAYER 1 ALIGN_MESH LAYER 2 VOID "
         "REGION START(0,0) LINE TO (1,0) TO (1,1) CLOSE FEATURE REGION LAYER 2 VOID");
    // The feature takes number 2 but is not listed. Region 3 repeats the VOID of layer 2 and still
    // appears once.
    EXPECT_THAT(domain().aligned_regions[1], ElementsAre(1, 3));
    EXPECT_THAT(domain().void_regions[2], ElementsAre(1, 3));
    EXPECT_TRUE(domain().void_regions[1].empty());
}

TEST_F(Boundaries, SpacingsGoWhereTheyAreStated) {
    read(
        "DEFINITIONS MESH_SPACING = 1 BOUNDARIES REGION MESH_DENSITY = 4 "
        "START(0,0) LINE TO (1,0) MESH_SPACING = 3 LINE TO (1,1) CLOSE REGION START(2,2) LINE TO "
        "(3,3)");
    // Spacings are numbered as they are read: 1 is the global one, 2 comes from the density of
    // region 1 and is stored as a size, 1/4, and 3 is stated on the path.
    EXPECT_THAT(domain().regionlist[1].spaces, ElementsAre(1, 2));
    EXPECT_THAT(domain().regionlist[2].spaces, ElementsAre(1));
    EXPECT_EQ(value_of(run->formulas->mesh_sizes[2]), 0.25);
    // Spacing 3 holds from its statement to the end of the loop, so edge 1 before it and edge 4 in
    // the next region are without it.
    for (int e = 1; e <= 4; ++e)
        EXPECT_EQ(domain().edgelist[e].spaces.contains(3), e == 2 || e == 3);
}

TEST_F(Boundaries, BothFormsOfExtrusionGiveTheSameLayers) {
    for (const char* form :
         {"z = 0, 1 'core' 2; 4",
          "SURFACE z = 0 SURFACE z = 1 LAYER 'core' SURFACE z = 2 SURFACE z = 4"}) {
        read(std::string{"COORDINATES cartesian3 ANTIPERIODIC EXTRUSION "} + form + unit_square);
        EXPECT_THAT(domain().layernames, ElementsAre("", "core", ""));
        // A surface is stored as z minus its height, which is zero on the surface itself: 5 - 2 =
        // 3.
        EXPECT_EQ(value_of(domain().surface_trees[3], {0, 0, 5}), 3);
        EXPECT_EQ(domain().maplist[1].sign, -1);
        // The periodic map shifts z by the whole height of the extrusion, 4 - 0, so 1 goes to 5.
        EXPECT_EQ(value_of(domain().maplist[1].pmap->child(3), {0, 0, 1}), 5);
    }
}

TEST_F(Boundaries, RepeatLoopsEqualTheUnrolledScript) {
    write_file("step.inc", "LINE TO (i, j)");
    // The inner limit depends on the outer index, giving j = 0 to 1 and then 0 to 2. The last loop
    // steps away from its end, yet its body runs once with k = 9, and 9/2 is captioned as 4.
    read(
        "DEFINITIONS n = ARRAY(1, 2) BOUNDARIES REGION START(0,0) "
        "REPEAT i = 1 TO 2 REPEAT j = 0 TO n(i)\n#INCLUDE 'step.inc' ENDREPEAT ENDREPEAT "
        "PLOTS REPEAT k = 5 BY -2 TO 1 CONTOUR(x) AS 'k' + $k ENDREPEAT "
        "REPEAT k = 9 TO 1 BY 1 CONTOUR(y) AS INTSTRING(k/2) ENDREPEAT");
    // The text has to be taken now, because the next read replaces the domain and the plots.
    const std::string looped = outline_and_captions();
    read(
        "BOUNDARIES REGION START(0,0) LINE (1,0) (1,1) (2,0) (2,1) (2,2) "
        "PLOTS CONTOUR(x) AS 'k5' CONTOUR(x) AS 'k3' CONTOUR(x) AS 'k1' CONTOUR(y) AS '4'");
    EXPECT_EQ(looped, outline_and_captions());
}

TEST_F(Boundaries, ContactInASolidTurnsRegriddingOffAfterANotice) {
    // The reply must be in place before read, since the notice comes up during reading.
    ui.reply = answer::yes;
    read(two_layers + one_equation +
         "BOUNDARIES SURFACE 2 CONTACT(u) = JUMP(u) REGION START(0,0) LINE (1,0)");
    EXPECT_FALSE(run->settings.regrid);
    EXPECT_THAT(ui.messages,
                ElementsAre(testing::HasSubstr("Adaptive regrid is being turned off")));
}

}  // namespace
