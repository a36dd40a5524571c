// Takes the BOUNDARIES section of a script as far as the cell sizes, without meshing it.
#pragma once

#include <string>

#include "baselib/runtime/errors.h"
#include "domain/layered/domainspec.h"
#include "solve/control.h"
#include "support/script_run.h"

class prepared_outline {
public:
    /// `head` stands before VARIABLES. The definition `s` holds the scale.
    explicit prepared_outline(const std::string& boundaries, const std::string& head = {},
                              const std::string& scale = "1")
        : job{head + "\nvariables u\ndefinitions s = " + scale +
              " k = 1\nequations div(k*grad(u)) = 0\nboundaries\n" + boundaries + "\nend\n"},
          run{job.run_until(run_state::gridgen)},
          shape{*run.domain} {
        control::sizes(run);
        shape.phoney_sheets();
        if (run.dimension == 1)
            shape.build_1d_domain();
        else
            shape.build_2d_domain();
        shape.build_features(run.settings.ngrid);
    }

    /// The live edge that passes through `p`.
    const edgerec& edge_at(point2 p) const {
        for (const edgerec& edge : shape.edgelist)
            if (edge.live && edge.edge_distance(shape.jointlist, lift(p), 0) < 1e-5) return edge;
        throw std::invalid_argument{"no edge there"};
    }
    double size_at(point2 p) const { return edge_at(p).interp_feature(shape.jointlist, lift(p)); }

    script_run job;
    pdedat& run;
    domainspec& shape;
};
