// Regions: the compartments of a domain. Those of an extruded domain are called bricks.
#pragma once

#include <cstdio>
#include <string>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"

enum class region_kind {
    includereg = 0,
    excludereg = 1,
    featurereg = 2,
    voidreg = 3,
    pinchedreg = 4
};

struct regionrec {
    std::string name;
    int number = 0;
    int tag = 0;   ///< the number that the script gave it, else `number`
    int base = 0;  ///< the script's region that it derives from
    int layer = 0;
    int lowerreg = 0;  ///< on a surface: the region below whose mesh it is to copy
    region_kind kind = region_kind::includereg;
    bool isvoid = false;  ///< a VOID brick, or the layer region it was made from
    dbox3 box{};
    lvector loops;
    lvector faces;   ///< of a brick: positive when the face's gradient points out of it
    lvector spaces;  ///< mesh-spacing expressions that apply in it

    bool included() const { return kind == region_kind::includereg; }
    void print(std::FILE* out) const;
};

class regionvec : public record_list<regionrec> {
public:
    /// A `base` of 0 makes the region its own base.
    int new_region(region_kind kind, int base, int layer);

    /// Appends a copy without the name.
    int copy_region(const regionrec& source);

    /// The first region that derives from the script's region `base`; 0 when none.
    int match_region(int base) const;
};
