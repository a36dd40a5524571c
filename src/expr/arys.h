// The ARRAY definitions of a script.
#pragma once

#include <string>

#include "expr/tree.h"

struct arrayrec {
    std::string name;
    treevector elements;
};

using arrayvector = vector1<arrayrec>;

namespace arys {

/// Appends an array without elements and returns its number.
int new_array(arrayvector& list, std::string name);

/// Makes the tree the array's first and only element.
void define_array(arrayvector& list, int number, tree_ptr first);

/// Appends an element and returns the new length.
int next_array(arrayvector& list, int number, tree_ptr element);

const treevector& find_array_def(const arrayvector& list, int number);

}  // namespace arys
