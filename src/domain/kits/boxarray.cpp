#include "domain/kits/boxarray.h"

#include <algorithm>
#include <cmath>

namespace {

/// The grid reaches this fraction of a cube beyond its bounds.
constexpr double margin = 0.001;

}  // namespace

double boxarray::create(const dbox3& given, double size, int search_layers, int axis_limit) {
    // Bounds that hold nothing, as of a front without nodes, get one cube at the origin.
    const bool holds_nothing =
        given.min.x > given.max.x || given.min.y > given.max.y || given.min.z > given.max.z;
    const dbox3 bounds = holds_nothing ? dbox3{} : given;
    const point3 extent = bounds.max - bounds.min;
    const auto count = [&](double length) {
        return std::trunc((length + 2 * margin * size) / size) + 1;
    };
    const double longest = std::max({extent.x, extent.y, extent.z});
    while (count(longest) > axis_limit) size = size * count(longest) / axis_limit;

    layers_ = search_layers;
    delta_ = size;
    origin_ = bounds.min - margin * size * point3{1, 1, 1};
    counts_ = {int(count(extent.x)), int(count(extent.y)), int(count(extent.z))};
    boxes_.assign(slot(counts_) + 1, {});
    found_in_.assign(boxes_.size(), 0);
    found_.clear();
    found_cubes_.clear();
    return delta_;
}

cube_index boxarray::box_index(point3 p) const {
    const auto place = [&](double offset, int count) {
        const double cubes = offset / delta_;
        return cubes >= count ? count : cubes > 0 ? int(cubes) + 1 : 1;
    };
    const point3 offset = p - origin_;
    return {place(offset.x, counts_.i), place(offset.y, counts_.j), place(offset.z, counts_.k)};
}

cube_index boxarray::insert(int item, point3 p) {
    const cube_index at = box_index(p);
    items(at).push_back(item);
    return at;
}

cube_index boxarray::move_item(int item, cube_index from, point3 p) {
    if (box_index(p) == from) return from;
    std::vector<int>& old = items(from);
    if (const auto place = std::ranges::find(old, item); place != old.end()) old.erase(place);
    return insert(item, p);
}

void boxarray::renumber(const lvector& map) {
    for (std::vector<int>& box : boxes_) {
        for (int& item : box) item = map[item];
        std::erase_if(box, [](int item) { return item <= 0; });
    }
}

cube_index boxarray::near_items(point3 p, bool clear, const dbox3* within) {
    if (clear) {
        found_.clear();
        found_cubes_.clear();
        ++search_;
    }
    // Most cubes round a front hold nothing: those are passed over first.
    const auto add = [&](std::size_t s, cube_index cube) {
        if (boxes_[s].empty() || found_in_[s] == search_) return;
        found_in_[s] = search_;
        found_.push_back(&boxes_[s]);
        found_cubes_.push_back(cube);
    };
    const cube_index at = box_index(p);
    const cube_index low = within ? box_index(within->min) : cube_index{1, 1, 1};
    const cube_index high = within ? box_index(within->max) : counts_;
    add(slot(at), at);
    // Cubes that follow along z lie next to each other.
    const int first_k = std::max(at.k - layers_, low.k), last_k = std::min(at.k + layers_, high.k);
    for (int i = std::max(at.i - layers_, low.i); i <= std::min(at.i + layers_, high.i); ++i)
        for (int j = std::max(at.j - layers_, low.j); j <= std::min(at.j + layers_, high.j); ++j) {
            if (first_k > last_k) continue;
            std::size_t s = slot({i, j, first_k});
            for (int k = first_k; k <= last_k; ++k, ++s) add(s, {i, j, k});
        }
    return at;
}

void boxarray::print_indices(std::span<const cube_index> indices, std::FILE* stream,
                             const char* caption) {
    std::fputs(caption, stream);
    for (int n = 0; const cube_index& at : indices) {
        if (n % 10 == 0) std::fprintf(stream, "\n %d|", n + 1);
        std::fprintf(stream, " (%d,%d,%d)", at.i, at.j, at.k);
        ++n;
    }
    std::fputc('\n', stream);
}
