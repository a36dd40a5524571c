// A position in a script.
#pragma once

#include "baselib/containers/vector1.h"

class textfile;

/// Lines count from 1. The column is the number of characters of the line that lie before the
/// position, so after a token it is the column of the token's last character.
struct textloc {
    const textfile* file = nullptr;  ///< null: no position
    int column = 0;
    int line = 0;

    explicit operator bool() const { return file != nullptr; }
    bool operator==(const textloc&) const = default;
};

using textlocvector = vector1<textloc>;
