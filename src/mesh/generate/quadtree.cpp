/*
 * Keeps numbered boxes in a tree of squares that grows on demand, with the items of each square in
 * a linked list threaded through their entries. Filing and removal update the population of the
 * squares from the root to the item's home. Removal deletes no square, so a search relies on these
 * counts to pass over emptied branches.
 */
#include "mesh/generate/quadtree.h"

#include <algorithm>

namespace {

/// Ends the descent for a box without extent.
constexpr int max_depth = 40;
/// A square is at least this many times as wide as its boxes; a shallower tree is faster.
constexpr double roominess = 2;

double longer_side(const dbox& box) { return std::max(box.size().x, box.size().y); }

}  // namespace

void quadtree::reset(const dbox& bounds) {
    squares_.assign(1, {.centre = bounds.centre(), .half = longer_side(bounds) / 2});
    entries_.clear();
}

void quadtree::file(int item, const dbox& box) {
    if (item >= std::ssize(entries_)) entries_.resize(item + 1);
    if (entries_[item].home != none && entries_[item].box == box) return;
    remove(item);

    const point2 centre = box.centre(), root = squares_[0].centre;
    const bool inside = dbox{root, root}.widened(squares_[0].half).contains(centre);
    const double room = roominess * longer_side(box);
    int at = 0;
    // With a root half of 8 and a box 1 wide, `room` is 2: the descent passes halves 8, 4 and 2
    // and stops at 1. A box centred outside the root stays there.
    for (int depth = 0; inside && depth < max_depth && room <= squares_[at].half; ++depth) {
        // A copy, because push_back below may move the squares.
        const square here = squares_[at];
        const bool east = centre.x >= here.centre.x, north = centre.y >= here.centre.y;
        const int which = east + 2 * north;
        if (here.quarters[which] == 0) {
            const double half = here.half / 2;
            const point2 offset{east ? half : -half, north ? half : -half};
            squares_[at].quarters[which] = static_cast<int>(squares_.size());
            squares_.push_back({.centre = here.centre + offset, .half = half, .parent = at});
        }
        ++squares_[at].population;
        at = squares_[at].quarters[which];
    }
    ++squares_[at].population;
    entries_[item] = {box, at, squares_[at].first_item};
    squares_[at].first_item = item;
}

void quadtree::remove(int item) {
    if (item >= std::ssize(entries_) || entries_[item].home == none) return;
    entry& leaving = entries_[item];
    // Following the links themselves lets the first item be unlinked like any other.
    int* link = &squares_[leaving.home].first_item;
    while (*link != item) link = &entries_[*link].next;
    *link = leaving.next;
    for (int at = leaving.home; at != none; at = squares_[at].parent) --squares_[at].population;
    leaving.home = none;
}
