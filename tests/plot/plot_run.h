// Scripts whose plots are looked at afterwards.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "mesh/core/compmesh.h"
#include "plot/plot_state.h"
#include "plot/plotmesh.h"
#include "support/script_run.h"

/// A script that has run to its end.
class plot_run : public script_run {
public:
    explicit plot_run(const std::string& script) : script_run{script} { run(); }

    plotrec& request(int number) const { return root().plots->plot_requests[number]; }
    const plotmesh& mesh(int number) const { return *request(number).base().pmesh; }
    double integral(int number, int k = 1) const { return request(number).integrals[k]; }

    std::vector<std::string> texts(int number) const {
        return ui.panel.texts(request(number).panes[1]);
    }
};

/// A 2 x 1 plate with a round hole of radius 1/4 about (1/2, 1/2). Its right half is a second
/// material, where k is 3 rather than 1. The solution is u = x + 2y.
inline std::string plate(const std::string& plots, const std::string& selectors = "") {
    return "select regrid = off " + selectors + R"(
        variables u
        definitions k = 1
        equations div(grad(u)) = 0
        boundaries
          region 1 start 'rim' (0,0) value(u) = x + 2*y line to (2,0) to (2,1) to (0,1) to close
            start 'hole' (0.75,0.5) value(u) = x + 2*y arc(center = 0.5,0.5) angle = -360
          region 2 'right' k = 3 start 'half' (1,0) value(u) = x + 2*y line to (2,0) to (2,1) to (1,1)
            nobc(u) line to close
        plots )" +
           plots + " end";
}

/// The unit square under the roof z = 1 + 3x/4, in two layers that meet at z = 1/2. In the upper
/// one k is 3 rather than 1. The solution is u = x + 2y + 3z.
inline std::string house(const std::string& plots, const std::string& selectors = "") {
    return "coordinates cartesian3 select regrid = off ngrid = 4 " + selectors + R"(
        variables u
        definitions k = 1  exact = x + 2*y + 3*z
        equations div(grad(u)) = 0
        extrusion z = 0, 0.5, 1 + 0.75*x
        boundaries
          surface 1 value(u) = exact
          surface 3 value(u) = exact
          region 1 layer 2 k = 3
            start 'wall' (0,0) value(u) = exact line to (1,0) to (1,1) to (0,1) to close
        plots )" +
           plots + " end";
}
