/*
 * Sorts the sources into a binary tree of boxes, each branch noting the bounds and smallest size
 * of its range of `order_`. Points stay put once the tree is built, so a lowered size alters only
 * the minima from the root to one leaf.
 */
#include "mesh/generate/size_field.h"

#include <numeric>

namespace {

constexpr int leaf_size = 8;

}  // namespace

size_field::size_field(std::vector<source> sources, double growth)
    : sources_{std::move(sources)},
      order_(sources_.size()),
      place_(sources_.size()),
      growth_{growth} {
    const int count = static_cast<int>(sources_.size());
    std::iota(order_.begin(), order_.end(), 0);
    if (count > 0) build(0, count);
    for (int i = 0; i < count; ++i) place_[order_[i]] = i;
}

int size_field::build(int first, int last) {
    branch whole{.first = first, .last = last};
    for (int i = first; i < last; ++i) {
        whole.box.extend(sources_[order_[i]].point);
        whole.smallest = std::min(whole.smallest, sources_[order_[i]].size);
    }
    // Kept as an index, since the recursive calls may reallocate `branches_`.
    const int at = static_cast<int>(branches_.size());
    branches_.push_back(whole);
    if (last - first <= leaf_size) return at;

    const point3 extent = whole.box.size();
    const int axis = extent.x >= std::max(extent.y, extent.z) ? 1 : extent.y >= extent.z ? 2 : 3;
    const int middle = (first + last) / 2;
    // Halving by count, not by position, ends the recursion even when points coincide: 20 sources
    // give 10 and 10, then four leaves of 5.
    std::nth_element(
        order_.begin() + first, order_.begin() + middle, order_.begin() + last,
        [&](int a, int b) { return sources_[a].point[axis] < sources_[b].point[axis]; });
    build(first, middle);
    const int second_half = build(middle, last);
    branches_[at].second_half = second_half;
    return at;
}

void size_field::lower(int index, double size) {
    sources_[index].size = std::min(sources_[index].size, size);
    for (int at = 0;;) {
        branch& here = branches_[at];
        here.smallest = std::min(here.smallest, size);
        if (here.second_half == 0) return;
        // `place_` tells the half without comparing coordinates, which may tie at the median.
        at = place_[index] < branches_[here.second_half].first ? at + 1 : here.second_half;
    }
}
