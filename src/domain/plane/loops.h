// Loops: chains of edges, as the paths of a script or the rims of faces give them.
#pragma once

#include <cstdio>
#include <string>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"

struct looprec {
    int number = 0;
    std::string name;
    lvector edges;  ///< signed, in path order

    void print(std::FILE* out) const;
};

class loopvec : public record_list<looprec> {
public:
    int new_loop();
    int copy_loop(const looprec& source);

    /// Appends a signed edge number, unless it is 0 or the loop has it already.
    void add_to_loop(int loop, int edge);

    /// The first loop of that name, ignoring case; 0 when none.
    int find_loop_name(const std::string& name) const;
};
