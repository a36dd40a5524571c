// The REPEAT loops that are open while a script is read.
#pragma once

#include <string>

#include "baselib/containers/vector1.h"
#include "baselib/text/textloc.h"

struct forloop {
    std::string name;
    double value = 0;
    double start = 0;
    double step = 0;
    double end = 0;
    textloc position;
};

/// A stack of loops, numbered from 1, outermost first.
class forloops {
public:
    /// Opens a loop at its start value and returns its number.
    int new_forloop(const std::string& name, double start, double step, double end,
                    const textloc& position) {
        loops_.push({name, start, start, step, end, position});
        return size();
    }

    /// Closes the innermost loop.
    void pop() { loops_.resize(size() - 1); }

    int size() const { return loops_.size(); }
    forloop& operator[](int number) { return loops_[number]; }
    const forloop& operator[](int number) const { return loops_[number]; }

private:
    vector1<forloop> loops_;
};
