// What the script and the equation analysis say about each unknown.
#pragma once

#include <string>

#include "baselib/text/textloc.h"

struct variable_info {
    std::string name;
    textloc position;  ///< of the declaration
    double threshold = 0;
    double errweight = 1;
    bool is_global = false;
    bool has_equation = false;
    bool time_dependent_equation = false;  ///< its equation holds a time derivative
    bool point_equation = false;           ///< no derivative terms: imposed node by node
    bool upwind = false;
    bool velocity_condition = false;  ///< a VELOCITY boundary condition names it
    int mover_coordinate = 0;         ///< 1, 2 or 3 when it carries the node's x, y or z (MOVE)
    bool mover_equation = false;      ///< mesh smoothing: integrated on the start-of-step mesh
};
