// The cell sizes that the geometry and the script ask for: one at each joint, and a sampled
// profile, the feature, along each live edge.
#include <algorithm>
#include <cmath>

#include "baselib/numeric/mathfn.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "domain/plane/domain.h"
#include "expr/formularec.h"
#include "expr/treeval.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "solve/pdedat.h"

namespace {

using mathfn::degree;
constexpr double least_user_size = 1e-6;  ///< of `basesize`
constexpr int least_intervals = 15;       ///< between the samples of an edge
constexpr double most_intervals = 1e6;
constexpr double sample_interval = 0.1;  ///< the aim, in local cell sizes along the surface
constexpr double bend_cosine = 0.5;      ///< a sharper turn between samples halves the size
constexpr int smoothing_passes = 2;
/// A lens spacing applies where the lens is at most this wide per distance from its joint, about a
/// degree: wider lenses keep the sizes of their ends, as every corner does.
constexpr double widest_lens_opening = domain::thin_lens_opening;
/// A lens spacing applies where the lens is at least this wide per distance from its joint. Nearer
/// the joint of a cusp, as where circles touch, it would ask for nodes so near the joint that the
/// two sides' nodes there stand closer together than any mesh can resolve.
constexpr double least_lens_opening = 1e-4;
/// Two edges that leave a joint within 30 degrees of opposite ways run straight on through it.
constexpr double straight_on_cosine = 0.866;
/// How far along the way a probe for the domain is taken.
constexpr double probe_fraction = 0.01;
/// GRIDARC is capped here, in degrees, at the ends of curved edges.
constexpr double most_end_arc = 90;

/// Whether the way from `p` to `q` starts through the domain, rather than across a gap in it.
bool faces(const region_index& regions, point3 p, point3 q) {
    return regions.find_region(lerp(p, q, probe_fraction)) != 0;
}

/// Lowers the sizes of `edge` to those of `partner` at the points that `warp` takes them to.
void lower_to_partner(const domain& shape, edgerec& edge, const edgerec& partner,
                      const drotation& warp) {
    if (partner.samples.empty()) return;
    for (edge_sample& sample : edge.samples)
        sample.size = std::min(sample.size,
                               partner.interp_feature(shape.jointlist, warp.rotate(sample.point)));
}

class feature_builder {
public:
    explicit feature_builder(domain& shape)
        : shape_{shape},
          lookup_{shape},
          joints_{shape.jointlist},
          run_{*shape.problem},
          growth_{run_.settings.grow2},
          flat_{run_.dimension == 2} {
        for (const jointrec& joint : joints_)
            if (joint.kind == joint_kind::fixpoint) fixed_points_.push(joint.number);
        // The rims of a steep surface that is meshed by its own shape are sized as it is.
        if (const domainspec* spec = run_.domain.get(); spec && spec->shape_steep_surfaces)
            for (int r = 1; r <= shape.regionlist.size(); ++r)
                if (shape.rises_steeply(r, spec->bounds.box.xy())) steep_regions_.push(r);
    }

    void space_joints();
    void resolve_features();
    void mix_periodics();
    void smooth_features();
    void apply_floor();

private:
    void limit_by_other_edges(jointrec& joint) const;
    void limit_by_other_joints(jointrec& joint) const;
    void limit_by_own_edges(jointrec& joint) const;
    void limit_at_end(const edgerec& edge, jointrec& joint) const;
    double user_size(const edgerec& edge, point3 p) const;

    void place_samples(edgerec& edge) const;
    void size_samples(edgerec& edge) const;
    bool refine_samples(edgerec& edge) const;

    domain& shape_;
    /// The sizes ask in which region millions of points lie, and read the features of the edges
    /// near them, on an outline that no longer changes.
    feature_lookup lookup_;
    jointvec& joints_;
    pdedat& run_;
    double growth_;
    /// A plane problem's regions lie on z = 0, where a surface's height is 0 and its slope factor
    /// 1 everywhere: at a million samples an edge, evaluating them was a tenth of the sizing.
    bool flat_;
    lvector fixed_points_;
    lvector steep_regions_;
};

void feature_builder::limit_by_other_edges(jointrec& joint) const {
    const boundsrec& bounds = shape_.bounds;
    const point3 p = joint.point;
    for (const edgerec& edge : shape_.edgelist) {
        const double reach = std::max(joint.spacing / shape_.aspect, norm(bounds.axislock));
        if (!edge.live || edge.ends_at(joint.number) || edge.box_distance(p) > reach) continue;
        point3 foot;
        const double d = shape_.edge_clearance(edge, p, foot);
        if (joint.lock_joint(foot, bounds.axislock))
            parse_error_here(
                strformat("A Boundary Joint is too close to a Boundary\n"
                          "at (%g, %g, %g)\ndist=%g\nClick 'Domain'",
                          p.x, p.y, p.z, d));
        if (d * shape_.aspect < joint.spacing && faces(lookup_.regions, p, foot))
            joint.spacing = d * shape_.aspect;
    }
}

void feature_builder::limit_by_other_joints(jointrec& joint) const {
    for (const jointrec& other : joints_) {
        const double size = distance(joint.point, other.point) * shape_.aspect;
        if (size > 0 && size < joint.spacing && faces(lookup_.regions, joint.point, other.point))
            joint.spacing = size;
    }
}

void feature_builder::limit_by_own_edges(jointrec& joint) const {
    double shortest = 1e37, second = 1e37;
    for (const int e : joint.edges) {
        const double length = shape_.edgelist[e].length;
        if (length <= 0) continue;
        second = std::min(second, std::max(shortest, length));
        shortest = std::min(shortest, length);
    }
    joint.spacing =
        std::min({joint.spacing, std::sqrt(shortest * second), shortest * shape_.aspect});
    if (joint.edges.size() == 1) joint.spacing = std::min(joint.spacing, shortest / 2);
}

double feature_builder::user_size(const edgerec& edge, point3 p) const {
    double size = no_distance;
    for (const int region : edge.regions)
        size = std::min(size, shape_.user_feature(p, region, edge.number));
    return size;
}

void feature_builder::limit_at_end(const edgerec& edge, jointrec& joint) const {
    joint.spacing = std::min(joint.spacing, user_size(edge, joint.point));
    if (edge.is_straight()) return;
    const double size =
        edge.curvature_radius(joint.point) * std::min(shape_.gridarc, most_end_arc) * degree;
    joint.spacing = std::min(joint.spacing, size);
    shape_.minspace = std::min(shape_.minspace, size);
}

void feature_builder::space_joints() {
    for (jointrec& joint : joints_) {
        joint.spacing = shape_.basesize;
        if (shape_.dim > 1) limit_by_other_edges(joint);
        limit_by_other_joints(joint);
        shape_.minspace = std::min(shape_.minspace, joint.spacing);
    }
    for (jointrec& joint : joints_) {
        if (joint.pimage == 0) continue;
        jointrec& image = joints_[joint.pimage];
        joint.spacing = image.spacing = std::min(joint.spacing, image.spacing);
    }
    for (jointrec& joint : joints_) limit_by_own_edges(joint);
    for (const edgerec& edge : shape_.edgelist)
        for (const int end : {edge.from, edge.to}) limit_at_end(edge, joints_[end]);
}

/// Spaces samples evenly, no further apart than the nearest joint is from the edge.
void feature_builder::place_samples(edgerec& edge) const {
    double interval = edge.length / least_intervals;
    for (const jointrec& joint : joints_)
        if (!edge.ends_at(joint.number) && edge.box_distance(joint.point) < interval)
            interval =
                std::min(interval, edge.edge_distance(joints_, joint.point, shape_.bounds.fuzz));
    const int count =
        edge.length > 0 ? static_cast<int>(std::min(edge.length / interval + 1e-9, most_intervals))
                        : 1;
    edge.samples.assign(count + 1, {});
    for (int i = 1; i <= count; ++i) edge.samples[i + 1].dist = edge.length * i / count;
}

void feature_builder::size_samples(edgerec& edge) const {
    const int region = std::max(edge.left, edge.right);
    vector1<edge_sample>& samples = edge.samples;
    for (auto& [point, size, dist] : samples) {
        point = edge.move_dist(joints_, dist);
        point.z = flat_ ? 0 : shape_.surface_height(region, point.xy());
        size = std::min({shape_.basesize, user_size(edge, point),
                         domain::growfun(joints_[edge.from].spacing, growth_, dist),
                         domain::growfun(joints_[edge.to].spacing, growth_, edge.length - dist)});
        if (!edge.is_straight())
            size = std::min(size, edge.curvature_radius(point) * shape_.gridarc * degree);
        for (const int r : {edge.left, edge.right})
            if (r > 0 && steep_regions_.contains(r))
                size = shape_.steep_surface_size(r, point, size);
        // A fixed point that ends the edge would ask for cells of no size.
        for (const int j : fixed_points_)
            if (!edge.ends_at(j)) size = std::min(size, distance(point, joints_[j].point));
    }
    for (int i = 2; i < samples.size(); ++i) {
        const point3 before = samples[i].point - samples[i - 1].point;
        const point3 after = samples[i + 1].point - samples[i].point;
        if (dot(before, after) < bend_cosine * norm(before) * norm(after)) samples[i].size /= 2;
    }
}

/// Inserts samples where they are far apart for the local size and slope; false when nowhere.
bool feature_builder::refine_samples(edgerec& edge) const {
    const double finest =
        edge.length / most_intervals;  // ends the halving at a step of the surface
    const auto too_far = [&](const edge_sample& a, const edge_sample& b) {
        if (distance(a.point, b.point) <= shape_.minspace || b.dist - a.dist <= finest)
            return false;
        const double slope_factor =
            flat_ ? 1
                  : shape_.threed_feature(midpoint(a.point, b.point), (b.point - a.point).xy(),
                                          edge.regions.front());
        return b.dist - a.dist > sample_interval * slope_factor * (a.size + b.size) / 2;
    };
    vector1<edge_sample> refined;
    for (const edge_sample& next : edge.samples) {
        while (!refined.empty() && too_far(refined.back(), next)) {
            const edge_sample last = refined.back();
            refined.push({midpoint(last.point, next.point), (last.size + next.size) / 2,
                          (last.dist + next.dist) / 2});
        }
        refined.push(next);
    }
    edge.samples.swap(refined);
    return edge.samples.size() > refined.size();
}

void feature_builder::resolve_features() {
    const trace_scope trace{"domain::resolve_features"};
    const pad_line progress{run_.pad(), "BREAKUP ", 1};
    for (edgerec& edge : shape_.edgelist) {
        progress.update_num(edge.number);
        if (edge.left == 0 && edge.right == 0) edge.live = false;
        if (!edge.live) continue;
        place_samples(edge);
        do {
            size_samples(edge);
            run_.cpu_tick();
        } while (refine_samples(edge));
    }
}

void feature_builder::mix_periodics() {
    for (const periodicrec& map : shape_.maplist) {
        if (map.kind != map_kind::path) continue;
        for (int k = 1; k <= map.fromedge.size(); ++k) {
            edgerec& carrier = shape_.edgelist[map.toedge[k]];
            edgerec& image = shape_.edgelist[map.fromedge[k]];
            lower_to_partner(shape_, carrier, image, map.warpto);
            lower_to_partner(shape_, image, carrier, map.warpfrom);
        }
    }
}

/// Lets the small sizes of each edge spread to the edges near it.
void feature_builder::smooth_features() {
    const pad_line progress{run_.pad(), "SEGMENT ", 1};
    bool changed = true;
    for (int pass = 0; pass < smoothing_passes && changed; ++pass) {
        changed = false;
        for (edgerec& edge : shape_.edgelist) {
            progress.update_num(edge.number);
            lookup_.look_near(shape_, edge, growth_);
            for (edge_sample& sample : edge.samples) {
                const double size =
                    shape_.bdry_feature(sample.point, edge.number, sample.size, growth_, lookup_);
                changed |= size < sample.size;
                sample.size = size;
            }
            run_.cpu_tick();
        }
        mix_periodics();
        dialog::pump_events();
    }
}

void feature_builder::apply_floor() {
    const double floor = run_.settings.min_feature;
    for (jointrec& joint : joints_) joint.spacing = std::max(joint.spacing, floor);
    for (edgerec& edge : shape_.edgelist)
        for (edge_sample& sample : edge.samples) sample.size = std::max(sample.size, floor);
}

/// The stand-in for a fillet has no length when the bounds take note of it.
double shortest_edge(const domain& shape) {
    double shortest = shape.bounds.shortseg > 0 ? shape.bounds.shortseg : no_distance;
    for (const edgerec& edge : shape.edgelist)
        if (edge.length > 0) shortest = std::min(shortest, edge.length);
    return shortest;
}

double spacing_value(const domain& shape, int number, point3 p) {
    const tree_ptr& expression = shape.problem->formulas->mesh_sizes[number];
    const double size =
        treeval::eval_at_xyz(shape.problem->evaluator_for(eval_role::assembly), expression, p);
    if (!(size >= least_user_size * shape.basesize))
        parse_error_at(expression, "Mesh Control Size is too small!");
    return size;
}

/// The spacing along a thin lens between `edge` and `other`, which leave a joint they share at a
/// small angle, at the point `p` of `edge` that lies `gap` from `foot` on `other`: no more than
/// lets the chords of either side, which sag by a spacing h squared over eight radii, take a
/// quarter of the gap. Wider spacings draw the two sides' chords across each other near the joint,
/// and no front can fill a boundary that crosses itself; these grow with the root of the gap, so
/// the cells up to the joint stay few. `no_distance` where the two do not form such a lens (wider
/// than `widest_lens_opening`, or nearer the joint than `least_lens_opening` allows, or with `foot`
/// at the joint itself) and where both are straight, since their chords are the sides.
double lens_spacing(const jointvec& joints, const edgerec& edge, point3 p, const edgerec& other,
                    point3 foot, double gap) {
    // Of the joints the two share, the one nearer to `p`.
    double along = no_distance;
    point3 joint{};
    for (const int end : {edge.from, edge.to})
        if (other.ends_at(end) && distance(p.xy(), joints[end].point.xy()) < along) {
            joint = joints[end].point;
            along = distance(p.xy(), joint.xy());
        }
    if (!(gap < widest_lens_opening * along) || !(gap > least_lens_opening * along) ||
        distance(foot.xy(), joint.xy()) < gap)
        return no_distance;
    const double radius = std::min(edge.curvature_radius(p), other.curvature_radius(foot));
    return radius < 1e30 ? std::sqrt(2 * gap * radius) : no_distance;
}

/// The spacing along a thin strip `gap` wide between `edge` at `p` and `other` at `foot`
/// (`along_strip`). In the plane, where a side is curved, its chords keep the strip's area as a
/// thin ring's do (`ring_spacing`): as far apart as in a solid, an arc's chords could sag across
/// a strip far thinner than the cells.
double strip_spacing(const domain& shape, const edgerec& edge, point3 p, const edgerec& other,
                     point3 foot, double gap) {
    const double across = gap * shape.aspect, along = along_strip(across, shape.basesize);
    if (shape.problem->dimension != 2) return along;
    const double radius = std::min(edge.curvature_radius(p), other.curvature_radius(foot));
    return radius < 1e30 ? std::min(along, ring_spacing(across, gap, radius)) : along;
}

/// Whether a solid's thin strips may be spaced farther apart along than across: not in the last
/// attempt of a solid whose bricks could not be closed so.
bool strips_stretch(const pdedat& run) {
    const domainspec* spec = run.domain.get();
    return !spec || spec->stretch_strips;
}

}  // namespace

void domain::build_features(int ngrid) {
    const trace_scope trace{"domain::build_features"};
    gridarc = problem->settings.gridarc;
    aspect = problem->settings.aspect;
    minspace = shortest_edge(*this);
    basesize = bounds.gridrange / ngrid;

    feature_builder builder{*this};
    builder.space_joints();
    problem->cpu_tick();
    builder.resolve_features();
    builder.mix_periodics();
    builder.smooth_features();
    builder.apply_floor();
}

feature_lookup::feature_lookup(const domain& shape)
    : regions{shape}, places(shape.edgelist.size(), 1) {}

void feature_lookup::look_near(const domain& shape, const edgerec& edge, double growth) {
    near.clear();
    dbox spread = dbox::empty();
    double largest = 0;
    for (const edge_sample& sample : edge.samples) {
        spread.extend(sample.point.xy());
        largest = std::max(largest, sample.size);
    }
    for (const edgerec& other : shape.edgelist) {
        if (!other.live || other.number == edge.number) continue;
        // No sample lies nearer to the other's box than `spread` does, and the distance so
        // rounded is no larger than a sample's own (`edgerec::box_distance`).
        const point2 gap{
            std::max({other.box.min.x - spread.max.x, spread.min.x - other.box.max.x, 0.0}),
            std::max({other.box.min.y - spread.max.y, spread.min.y - other.box.max.y, 0.0})};
        if (!(growth > 0 && norm(gap) * growth >= largest)) near.push(other.number);
    }
}

double domain::bdry_feature(point3 p, int edge, double size, double growth,
                            feature_lookup& lookup) const {
    for (const int number : lookup.near) {
        const edgerec& other = edgelist[number];
        if (other.box_distance(p) * growth >= size) continue;
        point3 foot;
        const double d = edge_clearance(other, p, foot);
        if (d * growth >= size) continue;
        double imposed =
            growfun(other.interp_feature(jointlist, foot, lookup.places[other.number]), growth, d);
        const bool adjoins =
            edge > 0 && (other.ends_at(edgelist[edge].from) || other.ends_at(edgelist[edge].to));
        // The cells of a long strip between two outlines need be that small across it only:
        // along it they may stretch, as along a thin wall, and the cells graded from them into
        // the domain, and in a solid through the layers, are then far fewer. In the plane an
        // outline and its copy drawn 1e-5 apart took 760,000 nodes graded from the gap.
        const bool strip =
            !adjoins && edge > 0 && strips_stretch(*problem) &&
            stretches_along(d, aspect, basesize) &&
            runs_beside(jointlist, edgelist[edge], p, other, foot, strip_stretch * aspect * d);
        // In the plane the cells along a thin ring between circles about one centre stretch as
        // far as the chords of its sides allow: graded from its width, they ran to hundreds of
        // thousands, and more the thinner it was.
        const bool ring = !adjoins && edge > 0 && problem->dimension == 2 &&
                          edgelist[edge].is_arc() && other.is_arc() &&
                          thin_ring(edgelist[edge].arc, other.arc, bounds.fuzz);
        // A thin lens's sides are kept apart so only in the plane: in a solid its lid then closes,
        // but the layers beside it were not seen to close, and took minutes longer to fail.
        if (ring) {
            const double radius = std::min(edgelist[edge].arc.r1, other.arc.r1);
            imposed = std::min(imposed, ring_spacing(d * aspect, d, radius));
        } else if (!adjoins)
            imposed =
                std::min(imposed, strip ? strip_spacing(*this, edgelist[edge], p, other, foot, d)
                                        : d * aspect);
        else if (problem->dimension == 2)
            imposed = std::min(imposed, lens_spacing(jointlist, edgelist[edge], p, other, foot, d));
        // Across a gap in the domain, as a slot cut into the outline, no cell lies, and in the
        // plane its sides keep their own sizes. In a solid the two sides of a slot far thinner
        // than the cells stand a hair apart over the whole layer, and where their faces were as
        // coarse as the rest the layer's front beside them could not be closed: they are spaced
        // as a strip's sides are.
        if (imposed < size &&
            ((strip && problem->dimension == 3) || faces(lookup.regions, p, foot)))
            size = imposed;
    }
    return size;
}

std::optional<point2> domain::thin_lens_near(point2 p, double opening) const {
    // The opening is read so near the joint that the edges' bends do not enter it.
    constexpr double reach_share = 1e-3;
    // A joint that only parts one outline in two, its edges leaving it nearly straight on either
    // side, as the joints a solid's layers give its circles, is no place where boundaries meet.
    const auto parts_one_outline = [&](int j) {
        const lvector& edges = jointlist[j].edges;
        if (edges.size() != 2) return false;
        const auto way_out = [&](int e) {
            const edgerec& edge = edgelist[e];
            const double step = reach_share * edge.length;
            return unit(
                edge.move_dist(jointlist, edge.from == j ? step : edge.length - step).xy() -
                jointlist[j].point.xy());
        };
        return edgelist[edges[1]].length > 0 && edgelist[edges[2]].length > 0 &&
               edgelist[edges[1]].from != edgelist[edges[1]].to &&
               edgelist[edges[2]].from != edgelist[edges[2]].to &&
               dot(way_out(edges[1]), way_out(edges[2])) < -straight_on_cosine;
    };
    int nearest = 0;
    for (int j = 1; j <= jointlist.size(); ++j)
        if (jointlist[j].live && !jointlist[j].edges.empty() && !parts_one_outline(j) &&
            (nearest == 0 ||
             distance(p, jointlist[j].point.xy()) < distance(p, jointlist[nearest].point.xy())))
            nearest = j;
    if (nearest == 0) return std::nullopt;
    const lvector& edges = jointlist[nearest].edges;
    for (const int e : edges) {
        const edgerec& edge = edgelist[e];
        if (!edge.live || edge.type == curve_type::vline || !(edge.length > 0)) continue;
        for (const int o : edges) {
            const edgerec& other = edgelist[o];
            if (o == e || !other.live || other.type == curve_type::vline || !(other.length > 0))
                continue;
            const double reach = reach_share * std::min(edge.length, other.length);
            // Each end of the edge at the joint in turn: both where the edge closes on itself.
            for (const bool at_start : {true, false}) {
                if ((at_start ? edge.from : edge.to) != nearest) continue;
                const point3 probe =
                    edge.move_dist(jointlist, at_start ? reach : edge.length - reach);
                if (other.edge_distance(jointlist, probe, 0) < opening * reach)
                    return jointlist[nearest].point.xy();
            }
        }
    }
    return std::nullopt;
}

double domain::user_spacing(point3 p, const lvector& spaces) const {
    double size = no_distance;
    for (const int number : spaces) size = std::min(size, spacing_value(*this, number, p));
    return size;
}

double domain::user_feature(point3 p, int region, int edge) const {
    double size = edge > 0 ? user_spacing(p, edgelist[edge].spaces) : no_distance;
    if (spacetree > 0) size = std::min(size, spacing_value(*this, spacetree, p));
    if (region > 0) size = std::min(size, user_spacing(p, regionlist[region].spaces));
    return size;
}
