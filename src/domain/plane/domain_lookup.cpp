// Which region holds a point, which condition holds on an item, and which regions are one material.
#include <cmath>

#include "baselib/runtime/trace.h"
#include "domain/plane/domain.h"
#include "expr/formularec.h"
#include "solve/pdedat.h"

namespace {

/// A region's box is wider than its outline by this fraction on each side.
constexpr double box_margin = 0.001;

bctable& conditions_of(const domain& shape) { return shape.problem->formulas->boundary_conditions; }

// Two regions count as one material when each parameter resolves to the same definition in both.
// Equal pointers settle it without a walk through the trees, and that includes a parameter defined
// in neither region.
bool same_definitions(const paramtable& parameters, const regionrec& a, const regionrec& b) {
    for (int p = 1; p <= parameters.size(); ++p) {
        const tree* in_a = params::find_param_def(parameters, p, a.base, a.layer);
        const tree* in_b = params::find_param_def(parameters, p, b.base, b.layer);
        if (in_a != in_b && !trees::compare(in_a, in_b)) return false;
    }
    return true;
}

/// The conditions of one item, by variable, as those of the items it touches are merged in.
class merged_conditions {
public:
    merged_conditions(const domain& shape, int own_tag) : table_{conditions_of(shape)} {
        // Tag 0 means that the item has no conditions of its own, so the list then starts empty
        // instead of being read from the table.
        if (own_tag > 0) list_ = table_.tags[own_tag];
        list_.grow_to(shape.problem->variable_count);
    }

    /// A value beside a jump holds: the twin nodes of the jumping edges and faces already part
    /// the sides, and a jump in its place would leave the item's nodes free where the value
    /// holds them, as where a CONTACT meets a VALUE boundary.
    template <class Items>
    void add(const Items& items, const lvector& numbers) {
        for (const int number : numbers) {
            const int tag = items[number].bctag;
            if (!tag) continue;
            // The merge rewrites the list in place, so the copy is what tells which variables had
            // a value before it. If variable 2 had a value and the neighbour brings a jump, entry
            // 2 goes back to the value's record.
            const nvector before = list_;
            bcs::merge_bctags(table_, list_, table_.tags[tag]);
            for (int v = 1; v <= before.size(); ++v)
                if (is_value_kind(kind_of(before[v])) && kind_of(list_[v]) == bc_kind::jump)
                    list_[v] = before[v];
        }
    }

    int tag() { return bcs::make_bctag(table_, list_); }

private:
    // Index 0 marks a variable without a condition and must not reach the records.
    bc_kind kind_of(int index) const { return index ? table_.records[index].kind : bc_kind::none; }

    bctable& table_;
    nvector list_;
};

// Returns the first match in the order of the first list, or 0 when nothing is shared.
int first_common(const lvector& a, const lvector& b) {
    for (const int item : a)
        if (b.contains(item)) return item;
    return 0;
}

/// The edges or faces that an item lies on, without copying its list.
struct carriers {
    // At most one of the two fields is set. With neither set the item lies on nothing, and every
    // query gives 0 or false.
    const lvector* listed = nullptr;
    int itself = 0;

    // Edge 7 against a joint that lists edges 3 and 7 gives 7, edge 7 against itself gives 7, and
    // edge 7 against edge 8 gives 0.
    int shared_with(const carriers& other) const {
        if (itself) return other.holds(itself) ? itself : 0;
        // The swapped call ends at once, because its own number is set and the first branch takes
        // it.
        if (other.itself) return other.shared_with(*this);
        return listed && other.listed ? first_common(*listed, *other.listed) : 0;
    }
    bool holds(int number) const { return listed ? listed->contains(number) : itself == number; }
};

// The result points into the joint's own list, so it must not outlive a change to that list. A
// face gets an empty result, which makes a common edge with it 0.
carriers edges_under(const domain& shape, item_kind kind, int index) {
    if (kind == item_kind::joint) return {&shape.jointlist[index].edges};
    return {nullptr, kind == item_kind::edge ? index : 0};
}

carriers faces_under(const domain& shape, item_kind kind, int index) {
    if (kind == item_kind::joint) return {&shape.jointlist[index].faces};
    if (kind == item_kind::edge) return {&shape.edgelist[index].faces};
    return {nullptr, kind == item_kind::face ? index : 0};
}

}  // namespace

// The edges must have their boxes before this runs, and test_region relies on the result to reject
// points early.
void domain::bound_regions() {
    for (regionrec& region : regionlist) {
        region.box = dbox3::empty();
        for (const int loop : region.loops)
            for (const int e : looplist[loop].edges) region.box.merge(edgelist[std::abs(e)].box);
        // The margin is taken before either side moves, so both grow equally: an outline from 0 to
        // 10 gets a box from -0.01 to 10.01.
        const point3 margin = region.box.size() * box_margin;
        region.box = {region.box.min - margin, region.box.max + margin};
    }
}

// Counts the edges that a ray from the point crosses; an odd count means inside. One parity runs
// through all loops, so a point in a hole crosses the outer loop once and the inner loop once, and
// ends up outside.
region_side domain::test_region(point2 p, int region) const {
    const regionrec& record = regionlist[region];
    if (!record.box.xy().contains(p)) return region_side::outside;
    bool inside = false;
    for (const int loop : record.loops)
        for (const int e : looplist[loop].edges) {
            const ray_hit hit = edgelist[std::abs(e)].cross_lineseg(jointlist, p);
            // A point on an edge is settled here, since the parity would say nothing reliable
            // about it.
            if (hit == ray_hit::on_edge) return region_side::on_boundary;
            if (hit == ray_hit::crosses) inside = !inside;
        }
    return inside ? region_side::inside : region_side::outside;
}

region_side domain::exclude_point(point2 p) const {
    for (const int region : excluded)
        if (const region_side side = test_region(p, region); side != region_side::outside)
            return side;
    return region_side::outside;
}

// Regions are tried from the last to the first, so where regions 1 and 3 both hold the point the
// answer is 3. A point on a region's boundary belongs to it, and one on the boundary of an
// excluded region is still allowed. 0 means no region.
int domain::find_region(point2 p) const {
    if (exclude_point(p) == region_side::inside) return 0;
    for (int r = regionlist.size(); r >= 1; --r)
        if (regionlist[r].included() && test_region(p, r) != region_side::outside) return r;
    return 0;
}

// Unlike find_region, this ignores later regions that cover the same point, so it can accept
// region 1 where find_region answers 3.
bool domain::check_region(int region, point2 p) const {
    return regionlist[region].included() && test_region(p, region) != region_side::outside &&
           exclude_point(p) != region_side::inside;
}

// Materials are numbered in the order of their first regions. If regions 1 and 3 agree and region
// 2 differs, regmat becomes 1, 2, 1 and there are two materials. Regions that are not included
// keep 0.
void domain::sort_materials() {
    const trace_scope trace{"domain::sort_materials"};
    regmat.assign(regionlist.size(), 0);
    lvector first_region;  // by material
    for (int r = 1; r <= regionlist.size(); ++r) {
        if (!regionlist[r].included()) continue;
        for (int m = 1; m <= first_region.size() && regmat[r] == 0; ++m)
            if (same_definitions(problem->formulas->parameters, regionlist[r],
                                 regionlist[first_region[m]]))
                regmat[r] = m;
        if (regmat[r] == 0) regmat[r] = first_region.push(r);
    }
    nmaterials = first_region.size();
}

void domain::joint_bcs() {
    const trace_scope trace{"domain::joint_bcs"};
    for (jointrec& joint : jointlist) {
        // The order of merging matters: a value from the joint itself or an earlier neighbour
        // stands against a jump that comes later.
        merged_conditions merged{*this, joint.bctag};
        merged.add(edgelist, joint.edges);
        merged.add(facelist, joint.faces);
        joint.bctag = merged.tag();
    }
}

void domain::edge_bcs() {
    const trace_scope trace{"domain::edge_bcs"};
    for (edgerec& edge : edgelist) {
        merged_conditions merged{*this, edge.bctag};
        merged.add(facelist, edge.faces);
        edge.bctag = merged.tag();
    }
}

// Once joint_bcs has run, the tag also answers for the edges and faces that the joint touches.
int domain::find_joint_bc(int joint, int variable) const {
    return bcs::bc_of_tag(conditions_of(*this), jointlist[joint].bctag, variable);
}

int domain::find_edge_bc(int edge, int variable) const {
    return bcs::bc_of_tag(conditions_of(*this), edgelist[edge].bctag, variable);
}

int domain::find_face_bc(int face, int variable) const {
    return bcs::bc_of_tag(conditions_of(*this), facelist[face].bctag, variable);
}

// The surface is an edge in two dimensions and a face in three; in other dimensions there is none,
// and the answer is 0.
int domain::find_surf_bc(int boundary, int variable) const {
    if (dim == 2) return find_edge_bc(boundary, variable);
    return dim == 3 ? find_face_bc(boundary, variable) : 0;
}

int domain::common_edge(item_kind kind1, int index1, item_kind kind2, int index2) const {
    return edges_under(*this, kind1, index1).shared_with(edges_under(*this, kind2, index2));
}

// Here an edge brings the list of its faces, so two edges, or an edge and a joint, can share a
// face.
int domain::common_face(item_kind kind1, int index1, item_kind kind2, int index2) const {
    return faces_under(*this, kind1, index1).shared_with(faces_under(*this, kind2, index2));
}
