// A mesh taken from a transfer file in place of a generated one.
#include <gmock/gmock.h>

#include <regex>
#include <string>

#include "mesh/core/compmesh.h"
#include "support/script_run.h"

using testing::HasSubstr;

namespace {

/// A square whose left and right sides are images of each other, unless `periodic` is false.
std::string square(bool periodic, const std::string& definitions, const std::string& plots) {
    return "select ngrid=4 regrid=off variables u definitions " + definitions +
           " equations u: del2(u) = 1 boundaries region 1 start(0,0) value(u)=0 line to (1,0) " +
           (periodic ? "periodic(x-1,y) " : "nobc(u) ") +
           "line to (1,1) value(u)=0 line to (0,1) nobc(u) line to close plots " + plots + " end";
}

TEST(MeshImport, KeepsThePeriodicImagesThatTheLocalDomainHas) {
    lvector images;
    std::string file;
    {
        script_run writer{square(true, "", "transfer(u)")};
        images = writer.run().mesh->IMAGE;
        file = read_file("case_01.dat");
    }
    int paired = 0;
    for (int node = 1; node <= images.size(); ++node) paired += images[node] > 0;
    ASSERT_GT(paired, 0);
    for (const bool periodic : {true, false}) {
        SCOPED_TRACE(periodic);
        script_run reader{square(periodic, "transfermesh('in.dat', a)", "")};
        write_file("in.dat", file);
        const compmesh& mesh = *reader.run().mesh;
        // Both sides of the map know their partners; a domain without the map keeps none.
        EXPECT_EQ(mesh.periodic, true);
        for (int node = 1; node <= mesh.node_count(); ++node) {
            EXPECT_EQ(mesh.IMAGE.get(node), periodic ? images.get(node) : 0) << node;
            if (const int image = mesh.IMAGE.get(node); image > 0) {
                EXPECT_EQ(mesh.IMAGE[image], node);
            }
        }
    }
}

TEST(MeshImport, ImagesThatDoNotPointBackAreAnInternalError) {
    std::string file;
    {
        script_run writer{square(true, "", "transfer(u)")};
        writer.run();
        file = read_file("case_01.dat");
    }
    script_run reader{square(true, "transfermesh('in.dat', a)", "")};
    // The first node with an image gets one that has no image of its own.
    write_file("in.dat", std::regex_replace(file, std::regex{R"(( : \d+ \d+ \d+ )[1-9]\d*)"},
                                            "$0199999", std::regex_constants::format_first_only));
    const std::string failure = reader.failure();
    EXPECT_THAT(failure, HasSubstr("Image nodes don't match"));
    EXPECT_THAT(failure, testing::Not(HasSubstr("does not match local domain")));
}

}  // namespace
