// A search tree for numbered boxes of the plane that come, go and differ widely in size.
#pragma once

#include <array>
#include <vector>

#include "baselib/numeric/box.h"

/// A loose quadtree: a box is filed in the smallest square that holds its centre and is no smaller
/// than the box, so it never reaches beyond that square doubled.
class quadtree {
public:
    /// Empties the tree. Boxes outside `bounds` are allowed, but are tested by every search.
    void reset(const dbox& bounds);
    /// Files an item, taking it from where it was before.
    void file(int item, const dbox& box);
    void remove(int item);

    /// Calls `visit` with every item whose box meets `range`.
    template <class Visitor>
    void for_each_in(const dbox& range, Visitor visit) const {
        search(0, range, visit);
    }

private:
    static constexpr int none = -1;

    struct square {
        point2 centre;
        double half = 0;  ///< Half its side.
        int parent = none;
        std::array<int, 4> quarters{};  ///< 0 where there is none yet.
        int first_item = none;
        int population = 0;  ///< Items in it and below it.
    };
    struct entry {
        dbox box;
        int home = none;
        int next = none;
    };

    template <class Visitor>
    void search(int at, const dbox& range, Visitor& visit) const {
        const square& here = squares_[at];
        for (int item = here.first_item; item != none; item = entries_[item].next)
            if (entries_[item].box.overlaps(range)) visit(item);
        for (const int quarter : here.quarters) {
            const square& part = squares_[quarter];
            if (quarter != 0 && part.population > 0 &&
                dbox{part.centre, part.centre}.widened(2 * part.half).overlaps(range))
                search(quarter, range, visit);
        }
    }

    std::vector<square> squares_{1};
    std::vector<entry> entries_;
};
