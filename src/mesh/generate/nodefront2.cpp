// The two-dimensional front: its size field, its surface and the loading of a boundary.
#include "mesh/generate/nodefront2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "expr/evaluator.h"
#include "expr/tree.h"
#include "expr/treeval.h"
#include "mesh/core/compmesh.h"
#include "solve/pdedat.h"

nodefront2::nodefront2(pdedat& run, compmesh& target, ::domain* shape, double largest_size)
    : nodefront{run, target, shape, largest_size} {
    if (!shape) return;
    regions_.resize(shape->regionlist.size());
    for (int r = 1; r <= regions_.size(); ++r) {
        region_data& region = regions_[r];
        region.spaces = shape->regionlist[r].spaces;
        region.spaces.push_unique(shape->spacetree);
        const tree* function = shape->regsurf.has(r) ? shape->regsurf[r].get() : nullptr;
        if (function && !function->is(opcode::zcoord)) {
            region.function = function;
            region.gradient = shape->regsurfgrad[r].get();
        }
    }
}

void nodefront2::set_wall(const tree& function, const tree& gradient, const lvector& spaces,
                          const lvector& boundary, const std::string& caption) {
    regions_ = {{&function, &gradient, spaces, boundary, {}}};
    caption_ = caption;
    select_region(1);
}

void nodefront2::select_region(int region) { region_ = std::max(region, 1); }

size_field& nodefront2::sizes() {
    region_data& region = regions_[region_];
    if (!region.sizes) {
        std::vector<size_field::source> sources;
        for (const int node : region.boundary)
            sources.push_back({target_.POS[node], target_.SCALE[node]});
        region.sizes.emplace(std::move(sources), run_.settings.grow2);
    }
    return *region.sizes;
}

double nodefront2::bspace_feature(point3 p) {
    double size = largest_size_;
    if (const lvector& spaces = regions_[region_].spaces; !spaces.empty()) {
        const ::domain& owner = domain_ ? *domain_ : *run_.domain;
        size = std::min(size, owner.user_spacing(p, spaces));
    }
    if (plan_ceiling_) size = plan_ceiling_->at({p.x, p.y, 0}, size);
    size = sizes().at(p, size);
    return on_surface_ && regions_[region_].steep ? domain_->steep_surface_size(region_, p, size)
                                                  : size;
}

// A plane mesh lifted onto a steep surface, or one sized for the plane and then split where the
// surface bends, has needles and creases along its crests, and the front of a solid may not close
// against them. When asked, the front sizes a steep surface by the surface itself from the start,
// and its advances follow the surface, so that the curvature splits have nothing left to do.
void nodefront2::find_steep_regions() {
    if (!run_.domain || !on_surface_) return;
    for (int r = 1; r <= regions_.size(); ++r) {
        const bool steep =
            regions_[r].function && domain_->rises_steeply(r, run_.domain->bounds.box.xy());
        regions_[r].steep = steep && run_.domain->shape_steep_surfaces;
        regions_[r].lifted_steep = steep && !run_.domain->shape_steep_surfaces;
    }
}

/// Whether advances from the node follow the surface: where a steep surface slopes.
bool nodefront2::walks(const vertex& node) const {
    return regions_[region_].steep && domain_->is_sloping(region_, node.at);
}

/// The point of the surface reached from `p` by short steps along `direction`, each put back onto
/// the surface, once it lies `length` away. A single step along the tangent can leave a steep,
/// bent surface so far that putting it back lands across a crest.
point3 nodefront2::walk(point3 p, point3 direction, double length) const {
    constexpr double stride = 0.05;
    constexpr int max_strides = 200;
    point3 q = p;
    for (int count = 0; count < max_strides && distance(q, p) < length; ++count)
        q = on_surface(q + stride * length * direction, region_, length);
    return q;
}

void nodefront2::size_boundary() {
    for (int index = 0; const int node : regions_[region_].boundary) {
        target_.SCALE[node] = bspace_feature(target_.POS[node]);
        sizes().lower(index++, target_.SCALE[node]);
    }
}

point3 nodefront2::on_surface(point3 p, int region, double size) const {
    const region_data& data = regions_[region];
    if (!data.function) return lift(p.xy());
    domain::push_to_surface(p, *data.function, *data.gradient, size,
                            run_.evaluator_for(eval_role::assembly));
    return p;
}

point3 nodefront2::surface_gradient(point3 p, int region) const {
    point3 gradient{0, 0, 1};
    if (const tree* formula = regions_[region].gradient)
        treeval::eval_vec(run_.evaluator_for(eval_role::assembly), gradient, formula, p);
    return gradient;
}

/// The length of a step that equals the mean of the size field along it; 0 when the walk gets
/// nowhere.
double nodefront2::integrate_scale(point3 p, point3 direction, double size) {
    constexpr double stride = 0.05;
    constexpr int max_strides = 2000;
    point3 q = p;
    double sum = size;
    for (int count = 2; count <= max_strides; ++count) {
        q += stride * size * direction;
        size = bspace_feature(q);
        sum += size;
        q = on_surface(q, region_, size);
        const double mean = sum / count;
        if (distance(q, p) >= mean) return mean;
    }
    return 0;
}

int nodefront2::new_frontnode(int target) {
    const int v = front_.push({});
    stand_for(v, target);
    return v;
}

void nodefront2::activate(int from, int to) {
    if (from == to) return;
    const auto front_node = [&](int target) {
        int& v = front_node_of_[target];
        if (v == 0) v = new_frontnode(target);
        return v;
    };
    const int start = front_node(from);
    segments_.emplace_back(start, front_node(to));
}

/// Ranks the turn at `node`: the smaller the angle on the left, the greater, from 1 down to −3.
double nodefront2::legangle2(int from, int node, int to) const {
    const point2 u = unit(mapped_point(front_[from].at - front_[node].at));
    const point2 w = unit(mapped_point(front_[to].at - front_[node].at));
    if (front_[from].target == front_[to].target) return -3;
    return cross(w, u) >= 0 ? dot(u, w) : -(dot(u, w) + 2);
}

bool nodefront2::bifurcate() {
    const int loaded = front_.size();
    lvector2 arriving(loaded), leaving(loaded);
    for (int s = 0; s < std::ssize(segments_); ++s) {
        leaving[segments_[s].first].push(s);
        arriving[segments_[s].second].push(s);
    }
    for (int v = 1; v <= loaded; ++v) {
        if (arriving[v].size() != leaving[v].size()) {
            const point3 p = front_[v].at;
            pause_at(
                p, false,
                strformat("Region %d Boundary is broken at (%g,%g,%g)",
                          domain_ ? domain_->regionlist[region_].base : region_, p.x, p.y, p.z));
            clear_front();
            return false;
        }
        for (int copy = v; const int in : arriving[v]) {
            const int* out = std::ranges::max_element(leaving[v], {}, [&](int s) {
                return legangle2(segments_[in].first, v, segments_[s].second);
            });
            if (copy == 0) copy = new_frontnode(front_[v].target);
            segments_[in].second = segments_[*out].first = std::exchange(copy, 0);
            leaving[v].remove(int{*out});
        }
    }

    dbox bounds = dbox::empty();
    for (const vertex& v : front_) bounds.extend(mapped_point(v.at));
    segment_tree_.reset(bounds);
    for (const auto& [from, to] : segments_) join(from, to);
    segments_.clear();
    front_node_of_.clear();
    return true;
}

void nodefront2::clear_front() {
    front_.clear();
    segments_.clear();
    front_node_of_.clear();
    segment_tree_ = {};
    candidates_ = {};
}
