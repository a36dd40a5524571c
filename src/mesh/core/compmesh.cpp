// The tables of the computational mesh, kept in step with the base mesh.
#include "mesh/core/compmesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "expr/tree.h"
#include "expr/treeval.h"
#include "mesh/core/coremesh2.h"
#include "solve/pdedat.h"

namespace {

/// By dimension: the measure of the regular simplex with edges of length 1.
constexpr double unit_simplex[] = {1, 1, 0.433, 0.11785};

/// Moves the entries of a nodal vector to their new numbers.
template <class T>
void compress_values(vector1<T>& values, const lvector& map, int new_count) {
    // Works in place from low to high, so the map must not send a node to a higher number: that
    // would overwrite a value not yet read. A 0 marks a dropped node. With the map {1, 0, 2, 3},
    // the values {a, b, c, d} become {a, c, d}.
    for (int node = 1; node <= std::min(map.size(), values.size()); ++node)
        if (map[node] != 0) values[map[node]] = values[node];
    values.resize(new_count);
}

// Changes the node numbers stored as entries, where compress_values changes their positions. An
// entry whose node is dropped becomes 0; entries of 0 or less stay as they are.
void renumber(lvector& nodes, const lvector& map) {
    for (int& node : nodes)
        if (node > 0) node = map.get(node);
}

// An active node whose periodic image is inactive would have its link turned into 0 by the
// renumbering. The check has to run while the old numbers still hold; new_number counts active
// nodes so that the message can give the number after compression.
void require_live_images(const compmesh& mesh) {
    int new_number = 0;
    for (int node = 1; node <= mesh.node_count(); ++node) {
        if (!mesh.node_active(node)) continue;
        ++new_number;
        const int image = mesh.image_of(node);
        if (image <= 0 || mesh.node_active(image)) continue;
        debug_print("COMPRESSED NODE %d IMAGE WAS %d IS %d\n", new_number, image, 0);
        exec_err("Corrupt Periodic Image  Map");
    }
}

}  // namespace

compmesh::compmesh(pdedat* run, basis_id b, bool keep_scale, bool keep_images)
    : coremesh{b}, problem{run}, scaled{keep_scale}, periodic{keep_images} {
    problem_basis = b;
    // Comes after the flags are set, since it reads scaled and periodic to decide which tables to
    // size.
    resize_node_tables();
}

void compmesh::copy_mesh(const compmesh& other, unsigned check_flags) {
    copy_mesh(other);
    problem_basis = other.problem_basis;
    domain = other.domain;
    IMAGE = other.IMAGE;
    SCALE = other.SCALE;
    SPLITNODE = other.SPLITNODE;
    MEASURE = other.MEASURE;
    joint_nodes = other.joint_nodes;
    curvegrid = other.curvegrid;
    curveall = other.curveall;
    scaled = other.scaled;
    // Brings the vectors registered in ULIST to the new node count. Their values are not taken
    // from the other mesh.
    resize_node_tables();
    if (check_flags != 0) check_mesh(basis, check_flags);
}

void compmesh::copy_cell(int to, const compmesh& other, int from) {
    copy_cell_from(to, other, from);
    MEASURE[to] = other.MEASURE[from];
    SPLITNODE.copy(to, other.SPLITNODE, from);
}

void compmesh::node_compress(lvector& map, bool strict) {
    if (strict) require_live_images(*this);
    coremesh::node_compress(map);
}

void compmesh::node_compress(const vector1<dvector*>& vectors) {
    lvector map;
    node_compress(map, true);
    // A vector listed twice must be compressed once. A second pass with the map {1, 0, 2, 3} would
    // turn the already compressed {a, c, d} into {a, d, d}.
    for (int i = 1; i <= vectors.size(); ++i)
        if (vectors.find(vectors[i]) == i) compress_values(*vectors[i], map, node_count());
}

// The vectors in ULIST are compressed by this call and not by xnode_compress, so whoever calls the
// form with a map has to apply that map to them.
void compmesh::compress_nodes() { node_compress(ULIST); }

// Expects node_count() to be the new count already, as the tables are cut to it.
void compmesh::xnode_compress(const lvector& map) {
    if (scaled) compress_values(SCALE, map, node_count());
    if (periodic) {
        // Two steps are needed, as both the index and the entry are node numbers. With the map {1,
        // 0, 2, 3}, IMAGE {4, 0, 0, 1} first becomes {4, 0, 1} and then {3, 0, 1}, so the former
        // nodes 1 and 4 still point at each other.
        compress_values(IMAGE, map, node_count());
        renumber(IMAGE, map);
    }
    if (!saved_positions.empty()) compress_values(saved_positions, map, node_count());
    // Zeros stay in joint_nodes because its index is the joint number, and closing a gap would
    // shift the later joints. In the edge lists just the sequence counts, so zeros are taken out.
    renumber(joint_nodes, map);
    for (lvector& nodes : edge_nodes) {
        renumber(nodes, map);
        nodes.drop_zeros();
    }
}

// The second node handed to coremesh must be interior. If the caller's b is not, the two change
// places, so with b on a boundary and a interior the result is b. Two nodes that are both not
// interior are left alone and give 0.
int compmesh::merge_nodes(int a, int b, lvector& cells, lvector& collapsed) {
    if (!node_interior(b)) {
        if (!node_interior(a)) return 0;
        std::swap(a, b);
    }
    coremesh::merge_nodes(a, b, cells, collapsed);
    return a;
}

// Without a domain just two edge nodes with the same edge number share an edge; a joint then gives
// 0.
int compmesh::common_edge(int a, int b) const {
    if (domain) return domain->common_edge(NODEKIND[a], KINDEX[a], NODEKIND[b], KINDEX[b]);
    const bool on_edges = NODEKIND[a] == node_kind::edge && NODEKIND[b] == node_kind::edge;
    return on_edges && KINDEX[a] == KINDEX[b] ? KINDEX[a] : 0;
}

int compmesh::common_face(int a, int b) const {
    return domain ? domain->common_face(NODEKIND[a], KINDEX[a], NODEKIND[b], KINDEX[b]) : 0;
}

// The returned functions refer to the domain and to the evaluator, so both must outlive them. An
// empty result means that there is no surface to project onto.
region_surfaces compmesh::surfaces() const {
    if (!domain || domain->regsurf.empty() || !(surface_mesh || domain->surfnum > 0)) return {};
    // Inside this class `domain` names the member, so the type needs the leading colons.
    const ::domain& sheet = *domain;
    evaluator& ev = problem->evaluator_for(eval_role::constant);
    const auto project = [&sheet, &ev](point3 p, int region, double size) {
        ::domain::push_to_surface(p, *sheet.regsurf[region], *sheet.regsurfgrad[region], size, ev);
        return p;
    };
    const auto gradient = [&sheet, &ev](point3 p, int region) {
        point3 result;
        treeval::eval_vec(ev, result, sheet.regsurfgrad[region], p);
        return result;
    };
    return {project, gradient};
}

void compmesh::load_cell(elements& record, int cell) const {
    localcell(record, cell, XBASIS[cell], POS);
}

double compmesh::cell_area(int cell) { return basis_area(cell, XBASIS[cell]); }

int compmesh::cell_order(int cell) const { return basis_of(XBASIS[cell]).order; }

// Divides the size by that of a regular simplex whose edge is the mean SCALE of the vertices. For
// a triangle with mean 2 that is 0.433 · 4 = 1.732, so a size of 3.464 gives 2. Without usable
// scales the size itself comes back.
double compmesh::cell_size_ratio(int cell, double size) const {
    if (!scaled || NODIX(cell, 1) < 1 || NODIX(cell, 2) < 1) return size;
    double sum = 0;
    for (int k = 1; k <= sides(); ++k) sum += SCALE.get(NODIX(cell, k));
    const double h = sum / sides();
    return h > 0 ? size / (unit_simplex[dimension] * std::pow(h, dimension)) : size;
}

// Needs a domain, which print_extra has checked: the tag comes from the joint for a joint node and
// otherwise from the edge.
void compmesh::print_edge(std::FILE* out, int edge, const lvector& nodes,
                          const std::string& title) const {
    std::fprintf(out, "\n%s Edge %d, %d Boundary Nodes\n", title.c_str(), edge, nodes.size());
    for (int i = 1; i <= nodes.size(); ++i) {
        const int node = nodes[i];
        std::fprintf(out, "%6d | %7d | ", i, node);
        for (int axis = 1; axis <= coord_dimension; ++axis)
            std::fprintf(out, "%10s ", bstring::assign_real_default(POS[node][axis]).c_str());
        const int tag = NODEKIND[node] == node_kind::joint ? domain->jointlist[KINDEX[node]].bctag
                                                           : domain->edgelist[edge].bctag;
        std::fprintf(out, " | %6s%4d | BCTAG%3d", node_kind_name(NODEKIND[node]), KINDEX[node],
                     tag);
        if (scaled) std::fprintf(out, " | Scale %g", SCALE.get(node));
        std::fputc('\n', out);
    }
}

void compmesh::print_extra(std::FILE* out) {
    if (domain) {
        domain->print(out, "");
        for (int edge = 1; edge <= edge_nodes.size(); ++edge)
            print_edge(out, edge, edge_nodes[edge], "");
        if (!domain->maplist.empty()) domain->maplist.print(out, "PERIODIC RECORDS");
    }
    std::fflush(out);
}

void compmesh::print_cell_extra(std::FILE* out, int cell) {
    std::fprintf(out, " (%d)", SPLITNODE.depth(cell));
    // Packs a pair into two hexadecimal digits: high 1 and low 2 print as 12.
    for (const split_entry entry : SPLITNODE.entries(cell))
        std::fprintf(out, "%3x", static_cast<unsigned>(entry.high << 4 | entry.low));
}

int compmesh::print_node_extra(std::FILE* out, int node) {
    if (SCALE.has(node))
        std::fprintf(out, "| %10s ", bstring::assign_real_default(SCALE[node]).c_str());
    else
        std::fputs("| (null)    ", out);
    std::fprintf(out, "| %5d ", IMAGE.get(node));
    return 21;
}

void compmesh::xmore_cells() {
    MEASURE.resize(cell_count());
    SPLITNODE.resize(cell_count());
}

void compmesh::xnew_cell() { xmore_cells(); }

// Adjusts the lengths to the cell count and needs no map; entries change place in xcopy_cell, one
// cell at a time.
void compmesh::xcell_compress(const lvector& /*map*/) { xmore_cells(); }

void compmesh::xdelete_cell(int cell) {
    if (SPLITNODE.has(cell)) SPLITNODE.clear(cell);
}

void compmesh::xcopy_cell(int to, int from) {
    MEASURE[to] = MEASURE[from];
    SPLITNODE.move(to, from);
}

void compmesh::resize_node_tables() {
    if (periodic) IMAGE.resize(node_count());
    if (scaled) SCALE.resize(node_count());
    for (dvector* values : ULIST) values->resize(node_count());
    // An empty saved_positions means that none are kept, so it must not be grown here. When in
    // use, it takes the current position for each node it lacks.
    if (saved_positions.empty()) return;
    while (saved_positions.size() < node_count())
        saved_positions.push(POS[saved_positions.size() + 1]);
}

void compmesh::xmore_nodes() { resize_node_tables(); }

void compmesh::xnew_node() {
    resize_node_tables();
    // Also replaces an entry that already existed under this number, which the loop in
    // resize_node_tables leaves as it was.
    if (!saved_positions.empty()) saved_positions[node_count()] = POS.back();
}

// Both directions count: if 3 points to 8 but 8 points to 12, then 3 and 8 are not twins.
bool compmesh::are_twins(int a, int b) const { return image_of(a) == b && image_of(b) == a; }

void compmesh::nodalu(int node, locator& at) {
    if (ULIST.empty() && saved_positions.empty()) return;
    at.localize_gc(POS[node]);
    for (dvector* values : ULIST) (*values)[node] = at.interpu(*values);
    // Interpolates the displacement and adds it to the node's true position, so that an offset of
    // the node from the interpolated geometry is not mistaken for movement. With position 2.0,
    // interpolated saved position 1.7 and interpolated current position 1.9, the result is 1.8.
    if (!saved_positions.empty())
        saved_positions[node] = POS[node] + (at.interpv(saved_positions) - at.interpv(POS));
}

// Appends to the edge's list, so the list should start empty. The joint nodes at both ends must
// exist already, and the source edge must run in the same direction, from `from` to `to`.
void compmesh1::copy_edge_nodes(compmesh& mesh, int edge, const compmesh& source, int source_edge) {
    const domain& sheet = *mesh.domain;
    const edgerec& record = sheet.edgelist[edge];
    // Takes the larger number, so that a 0 on one side gives way to the region on the other.
    const int region = std::max(record.left, record.right);
    evaluator& ev = mesh.problem->evaluator_for(eval_role::constant);

    mesh.edge_nodes.grow_to(edge);
    mesh.edge_nodes[edge].push(mesh.joint_nodes[record.from]);
    const lvector& below = source.edge_nodes[source_edge];
    // Skips the first and last node, whose places the mesh's own joint nodes take: of five nodes,
    // 2 to 4 are copied.
    for (int i = 2; i < below.size(); ++i) {
        point3 p = source.POS[below[i]];
        // One Newton step along z onto the region's surface, with the third component of the
        // gradient as the slope, which must not be 0. For a surface z - 2 = 0 and p.z = 5 the step
        // is 3/1 and lands on 2; a surface not linear in z is met approximately.
        p.z -= treeval::eval_at_xyz(ev, sheet.regsurf[region], p) /
               treeval::eval_at_xyz(ev, sheet.regsurfgrad[region]->child(3), p);
        const int node = mesh.new_node(p);
        mesh.set_node_kind(node, node_kind::edge, edge);
        if (mesh.scaled) mesh.SCALE[node] = source.SCALE.get(below[i]);
        mesh.edge_nodes[edge].push(node);
    }
    mesh.edge_nodes[edge].push(mesh.joint_nodes[record.to]);
}
