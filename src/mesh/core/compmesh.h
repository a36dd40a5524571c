// The computational mesh: the mesh on which a problem is solved and refined.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mesh/core/coremesh.h"
#include "mesh/core/split_logs.h"

class domain;
class nodefront2;
struct pdedat;
struct region_surfaces;

/// Adds to the base mesh the links to the domain and the run, periodic images, node spacing, error
/// measures, the history of splits and the nodal vectors that refinement carries along. Its hooks
/// keep all of them in step with every edit, compression included; only the `ULIST` vectors are
/// compressed on request.
class compmesh : public coremesh {
public:
    compmesh(pdedat* run, basis_id b, bool keep_scale, bool keep_images);

    using coremesh::copy_mesh;
    /// Copies everything but `problem`, `ULIST`, `front`, `edge_nodes` and the flags `split_log`,
    /// `split_images`, `periodic` and `mesh_debug`; then checks the copy unless the flags are 0.
    void copy_mesh(const compmesh& other, unsigned check_flags);
    using coremesh::copy_cell;
    void copy_cell(int to, const compmesh& other, int from);

    /// With `strict`, dropping the image of a surviving node is an internal error.
    void node_compress(lvector& map, bool strict);
    /// Compresses the nodes strictly, and the given nodal vectors with them.
    void node_compress(const vector1<dvector*>& vectors);
    void compress_nodes();

    /// Merges two nodes so that a boundary node survives. Returns the survivor, or 0, changing
    /// nothing, when both lie on the boundary.
    int merge_nodes(int a, int b, lvector& cells, lvector& collapsed);
    /// The first of nodes 1 to `limit` (0: all) that lies on this joint, edge or face within the
    /// tolerance in every coordinate; a new node there when there is none.
    int make_joint_node(point3 p, int kindex, double tolerance, int limit) {
        return make_kind_node(p, node_kind::joint, kindex, tolerance, limit);
    }
    int make_edge_node(point3 p, int kindex, double tolerance, int limit) {
        return make_kind_node(p, node_kind::edge, kindex, tolerance, limit);
    }
    int make_face_node(point3 p, int kindex, double tolerance, int limit) {
        return make_kind_node(p, node_kind::face, kindex, tolerance, limit);
    }
    /// The domain edge, or face, that both nodes lie on; 0 if none.
    int common_edge(int a, int b) const;
    int common_face(int a, int b) const;
    /// The node's periodic or jump twin; 0 if it has none or images are not kept.
    int image_of(int node) const { return periodic && node <= IMAGE.size() ? IMAGE[node] : 0; }
    void pair_images(int a, int b) {
        IMAGE[a] = b;
        IMAGE[b] = a;
    }
    /// The surfaces of the domain's regions, for the smoothers; the plane if it has none.
    region_surfaces surfaces() const;
    void print_edge(std::FILE* out, int edge, const lvector& nodes, const std::string& title) const;

    // ---- Periodic and jump boundaries ----

    /// Lists the nodes on each domain edge, in order along it, and on each domain face.
    void build_blist(lvector2& edge_lists, lvector2& face_lists);
    void make_blist(lvector2& edge_lists);
    /// Pairs the nodes and links the cells across every periodic face of a solid mesh.
    void match_periodics();
    /// Links the boundary sides around node a with their images around node b.
    void match_nabors(int a, int b);
    void check_periodics();
    void trapimagenode(int node, int image);
    void trapimagecell(int cell, int partner);
    /// Gives every node on a jump boundary a twin for the cells of one side.
    void split_jumps();
    /// Puts regions a and b into the same one of two groups, or across a jump into opposite ones.
    /// Returns true when neither is placed yet, so that the pair must be offered again.
    static bool group(lvector& group_a, lvector& group_b, int a, int b, bool jump);

    // ---- Hooks ----

    void load_cell(elements& record, int cell) const override;
    double cell_area(int cell) override;
    int cell_order(int cell) const override;
    double cell_size_ratio(int cell, double size) const override;
    void print_extra(std::FILE* out) override;
    void print_cell_extra(std::FILE* out, int cell) override;
    int print_node_extra(std::FILE* out, int node) override;
    void xmore_cells() override;
    void xnew_cell() override;
    void xdelete_cell(int cell) override;
    void xcopy_cell(int to, int from) override;
    void xmore_nodes() override;
    void xnew_node() override;
    void xcell_compress(const lvector& map) override;
    void xnode_compress(const lvector& map) override;
    bool are_twins(int a, int b) const override;
    void nodalu(int node, locator& at) override;
    void fix_split_cell1(int cell, int new_cell, locator& at) override;
    void merge_measure(int kept, int absorbed) override;
    void arc_stretch(std::array<double, 4>& stretch, int cell) const override;
    bool sides_in_plan() const override { return surface_mesh; }
    void fix_split_cell2(const split_triangle& a, const split_triangle& b) override;
    void fix_split_image2() override;
    void merge_measure2(int c1, int c2, int c3, int c4) override;
    void fix_new_node(int a, int b, int node, locator& at) override;
    int face_node(int cell, locator& at, const local_coords& local, int side) override;
    void fix_split_cell3(int cell, const rotation_row& row, int new_cell, int nabor3,
                         int nabor4) override;

    // ---- Data ----

    ::domain* domain = nullptr;  ///< not owned, unless it is also `owned_domain`
    pdedat* problem = nullptr;   ///< not owned; null for a mesh read from a file
    std::shared_ptr<::domain> owned_domain;
    std::shared_ptr<nodefront2> front;  ///< the front that generated the mesh
    std::string caption;

    lvector IMAGE;  ///< per node, its twin across a periodic or jump boundary; kept if `periodic`
    dvector SCALE;  ///< per node, the target cell size; kept if `scaled`
    /// The positions at the start of the time step. Empty until a moving mesh first saves `POS`
    /// here; from then on kept as long as `POS`.
    dpoint3vector saved_positions;
    /// The run's nodal vectors, which get a value at every new node; not owned.
    vector1<dvector*> ULIST;
    dvector MEASURE;                              ///< per cell, the error measure
    split_logs SPLITNODE;  ///< per cell, its splits, if `split_log`
    lvector joint_nodes;   ///< per domain joint, its node
    lvector solid_nodes;  ///< per node of a surface or a sidewall, its node in the solid's mesh
    lvector2 edge_nodes;  ///< per domain edge, its nodes from first joint to second

    /// The mesh of one extrusion surface: new vertices are moved onto the domain's `regsurf`.
    bool surface_mesh = false;
    bool curvegrid = false;  ///< boundary nodes follow curved boundaries
    bool curveall = false;
    bool split_log = false;     ///< splits are logged, so that they can be merged back
    bool split_images = false;  ///< tetrahedron splits are repeated on periodic images
    bool scaled = false;
    bool periodic = false;
    bool mesh_debug = false;

private:
    void resize_node_tables();
    void log_split(int cell, int high, int low);
    void inherit_split(int cell, int new_cell);
    void fill_new_triangle_nodes(const split_triangle& a, const split_triangle& b);
    void enter_edge_node(int edge, int a, int b, int node);
};

namespace compmesh1 {

/// Lays the nodes of a domain edge by lifting those of an edge of the surface mesh below.
void copy_edge_nodes(compmesh& mesh, int edge, const compmesh& source, int source_edge);

}  // namespace compmesh1
