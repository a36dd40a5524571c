// The base of every unstructured mesh: nodes, cells and the links between them.
//
// Operations for one dimension are in coremesh1.h, coremesh2.h and coremesh3.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "baselib/containers/matrix1.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"
#include "baselib/numeric/point.h"
#include "mesh/core/mesh_kinds.h"
#include "mesh/core/node_cells.h"
#include "mesh/core/numbering.h"
#include "mesh/locate/finder.h"
#include "mesh/locate/locator.h"
#include "mesh/refine/splitrec.h"

class displaypad;
class point_grid;

/// The in-cell measure of a cell without length, area or volume. No other measure reaches it, so a
/// search that keeps the smallest measure never settles on such a cell.
inline constexpr double degenerate_measure = 1e300;

/// Nodes and cells live in parallel arrays indexed from 1; 0 means none. A dead node or cell keeps
/// its slot until compression renumbers the rest.
///
/// Side k of a triangle or tetrahedron lies opposite vertex k; side k of a line is AT vertex k.
///
/// Each edit does one thing only (writing a node list does not update `nodecells`), and calls a
/// virtual hook through which a derived mesh keeps its own tables in step. Between edits:
///  - every node of an active cell is active and lists the cell once;
///  - neighbour links are mutual, with equal signs.
class coremesh {
public:
    explicit coremesh(basis_id b = basis_id::no_basis);
    virtual ~coremesh();
    coremesh(const coremesh&) = delete;
    coremesh& operator=(const coremesh&) = delete;

    /// Sets the basis and what follows from it. Cells keep their nodes; added positions are 0.
    void set_basis(basis_id b);

    /// The counts include dead entries.
    int node_count() const { return POS.size(); }
    int cell_count() const { return CELLFLAGS.size(); }
    int sides() const { return dimension + 1; }
    int order() const { return basis_of(basis).order; }

    bool node_is(int node, node_flag flag) const { return NODEFLAGS[node] & bit(flag); }
    void mark_node(int node, node_flag flag) { NODEFLAGS[node] |= bit(flag); }
    void unmark_node(int node, node_flag flag) { NODEFLAGS[node] &= ~bit(flag); }
    bool node_active(int node) const { return node_is(node, node_flag::active); }
    bool node_interior(int node) const { return NODEKIND[node] == node_kind::interior; }
    bool cell_is(int cell, cell_flag flag) const { return CELLFLAGS[cell] & bit(flag); }
    void mark_cell(int cell, cell_flag flag) { CELLFLAGS[cell] |= bit(flag); }
    void unmark_cell(int cell, cell_flag flag) { CELLFLAGS[cell] &= ~bit(flag); }
    bool cell_active(int cell) const { return cell_is(cell, cell_flag::active); }
    /// The position of the node at `position` in the cell's node list.
    const point3& cell_point(int cell, int position) const { return POS[NODIX(cell, position)]; }

    // ---- Nodes ----

    /// Lengthens the node arrays to `count`, with room for `capacity`. The added entries are
    /// zero, hence inactive.
    void more_nodes(int count, int capacity = 0);
    /// Appends an active Interior node without cells.
    int new_node(point3 p, int kindex = 0);
    int new_node1(double x, int kindex = 0) { return new_node({x, 0, 0}, kindex); }
    int new_node2(double x, double y, int kindex = 0) { return new_node({x, y, 0}, kindex); }
    int new_node3(double x, double y, double z, int kindex = 0) {
        return new_node({x, y, z}, kindex);
    }
    /// The first node, dead or alive, among 1 to `limit` (0: all) that is nearer to `p` than the
    /// tolerance in every coordinate; a new node when there is none.
    int make_node(point3 p, double tolerance, int limit = 0);
    /// `make_node` among the nodes of this kind and kind index; a new node gets them.
    int make_kind_node(point3 p, node_kind kind, int kindex, double tolerance, int limit);
    int make_node2(double x, double y, double tolerance, int limit = 0) {
        return make_node({x, y, 0}, tolerance, limit);
    }
    /// Deactivates the node; it keeps its position and its cell list.
    void delete_node(int node);
    /// Copies a node to another slot, moving its cell list along.
    void copy_node(int to, int from);
    void set_node_kind(int node, node_kind kind, int kindex) {
        NODEKIND[node] = kind;
        KINDEX[node] = static_cast<std::uint16_t>(kindex);
    }
    /// To be called after changing `POS` of nodes that `make_node` or the finder has seen.
    void nodes_moved();

    // ---- Cells ----

    /// Lengthens the cell arrays like `more_nodes`.
    void more_cells(int count, int capacity = 0);
    /// Appends an active, straight cell without nodes, neighbours or boundary ids.
    int new_cell(int region);
    /// `new_cell` with the given nodes, each of which gets the cell into its list.
    int new_cell(std::initializer_list<int> nodes, int region);
    int new_cell3(int a, int b, int c, int d, int region) { return new_cell({a, b, c, d}, region); }
    /// Clears the cell and the positive links to it. It stays in its nodes' lists.
    void delete_cell(int cell);
    /// Copies a cell to another slot; a computational mesh moves its split log along.
    void copy_cell(int to, int from);
    /// Deletes the cell, takes it out of its nodes' lists and deletes the nodes left without cells.
    void expunge(int cell);

    /// Writes the node list from position 1 on; a 0 leaves its position unchanged.
    void renode(int cell, std::initializer_list<int> nodes);
    void renode2(int cell, int a, int b) { renode(cell, {a, b}); }
    void renode3(int cell, int a, int b, int c) { renode(cell, {a, b, c}); }
    void renode4(int cell, int a, int b, int c, int d) { renode(cell, {a, b, c, d}); }
    /// The position of the node in the cell, or 0.
    int find_node(int cell, int node) const;
    /// Replaces node `a` by `b` and returns the position, or 0.
    int find_renode(int cell, int a, int b);

    // ---- The cell lists of nodes ----

    /// Appends a positive cell unless it is listed.
    void new_nodecell(int node, int cell);
    void new_nodecells(int node, std::initializer_list<int> cells);
    void delete_nodecell(int node, int cell);
    bool find_nodecell(int node, int cell) const { return nodecells[node].contains(cell); }
    void set_nodecells(int node, const lvector& list) { nodecells[node] = list; }
    void get_nodecells(lvector& list, int node) const { list = lvector{nodecells[node]}; }
    /// Replaces one cell by another; warns when it is not listed.
    void fix_nodecell(int node, int from, int to);

    // ---- Adjacency. A node 0 gives an empty answer. ----

    /// The first, or the last, cell of a's list that also holds b; 0 if none.
    int common_cell(int a, int b) const;
    int other_common_cell(int a, int b) const;
    int common_cell3(int a, int b, int c) const;
    /// The same answers where every cell that a node lists holds the node, as between the steps of
    /// a repair, found sooner by sifting a's cells by their own nodes first.
    int common_cell_sifted(int a, int b) const;
    int common_cell3_sifted(int a, int b, int c) const;
    /// All cells that hold the given nodes, in the order of a's list; returns their number.
    int common_cells(lvector& list, int a, int b) const;
    int common_cells3(lvector& list, int a, int b, int c) const;
    /// The other nodes of the cells around a node.
    void near_nodes(lvector& list, int node) const;
    /// The nodes joined to a vertex by a triangle side.
    void near_nodes2(lvector& list, int node) const;

    /// The side of a triangle that runs from a to b, or 0.
    int find_side2(int cell, int a, int b) const;
    int find_side2_either(int cell, int a, int b) const;
    /// The face of a tetrahedron that holds a, b, c in this cyclic order, or 0.
    int find_side3(int cell, int a, int b, int c) const;
    int find_side3_either(int cell, int a, int b, int c) const;
    /// The first side whose link equals `neighbour` (which may be negative), or 0.
    int find_side(int cell, int neighbour) const;
    /// The vertices of a tetrahedron's face, in face order.
    std::array<int, 3> face_vertices(int cell, int face) const;

    /// Writes the links that are given above 0.
    void renabor(int cell, int n1, int n2, int n3 = 0, int n4 = 0);
    /// Replaces every link `from` of a positive cell.
    void find_renabor(int cell, int from, int to);
    /// Replaces one link, which must exist. A negative cell has its negative link replaced; cell 0
    /// is ignored.
    void fix_nabor(int cell, int from, int to);
    /// Closes the three-sided holes of a triangle mesh.
    void fillin();

    // ---- Compression, copying and merging ----

    /// Drop dead entries, keeping the order; `map` receives each old number's new one, or 0.
    void node_compress(lvector& map);
    void cell_compress(lvector& map);
    void compress_nodes();
    void compress_cells();
    /// Makes the base part a deep copy of that of a mesh with the same basis.
    virtual void copy_mesh(const coremesh& other);
    /// Copies one cell of a mesh with the same basis, numbers unchanged; no hook runs.
    virtual void copy_cell_from(int to, const coremesh& other, int from);
    /// Merges node `dropped` into `kept`. `cells` (filled when empty) ends as the cells around
    /// `kept`; `collapsed` receives those that held both nodes and are now inactive.
    void merge_nodes(int kept, int dropped, lvector& cells, lvector& collapsed);

    // ---- Geometry ----

    /// Loads a cell into a record, shaped by `xbasis` and the given node positions.
    void localcell(elements& record, int cell, basis_id xbasis,
                   const dpoint3vector& positions) const;
    virtual void load_cell(elements& record, int cell) const;
    /// The cell's length, area (signed in the plane) or volume. Uses `work[0]`.
    virtual double basis_area(int cell, basis_id xbasis);
    virtual double cell_area(int cell);
    virtual int cell_order(int cell) const;
    /// The size of a cell relative to its target size, for the grid report.
    virtual double cell_size_ratio(int cell, double area) const;
    /// The image of the reference centre; x only for lines, and an error for lin4 and tri10.
    virtual point3 centroid(int cell, basis_id xbasis) const;
    /// The mean of the cell's vertices.
    point3 vertex_mean(int cell) const;
    /// Minus the smallest barycentric coordinate of the point: at most 0 inside the cell,
    /// `degenerate_measure` for a degenerate one. `incell` is for straight cells only;
    /// `incell_locator` tests `at.point` and writes `at.local`.
    double incell(int cell, point3 p) const;
    double incell_locator(int cell, locator& at) const;
    double incell2(int cell, locator& at) const;  ///< of a curved triangle
    double incell3(int cell, locator& at) const;  ///< of a curved tetrahedron
    /// Loads `cell` (0: the node's cell of the highest region) and places the locator on the node.
    /// Returns the cell, or 0 when there is none.
    int localize_node(locator& at, int node, int cell = 0) const;
    /// Cuts every higher-order cell into linear cells on the same nodes.
    void linearize();

    // ---- The grid report ----

    /// The whole report, or the part of one region.
    void print(std::FILE* out, const std::string& title, int region = 0);
    void print_node(std::FILE* out, int node);
    void print_cells(std::FILE* out, int region = 0);
    void print_cell1(std::FILE* out, int cell);
    void print_nodecells(std::FILE* out, int node) const;

    // ---- The consistency check ----

    /// Checks the mesh as one of `check_basis`, with the optional tests of `mesh_check`. Each fault
    /// goes to a trap, which lists the mesh and asks whether to go on; No ends the run.
    virtual void check_mesh(basis_id check_basis, unsigned flags, displaypad* pad = nullptr);
    void traparea(int cell);
    void trapdupnodecell(int node, int cell);
    void trapnodecell(int node, int cell);
    void trapnodix(int cell, int node);
    void trapnabor(int cell, int value);
    void trapskewnode(int cell, int a, int b);
    void trapdupnode(int a, int b);
    void trapbdid(const lvector& cells);
    /// The question that ends a trap; Yes disarms the traps.
    void trap_tangle(const std::string& message, point3 where);

    // ---- Hooks for derived meshes ----

    virtual void print_extra(std::FILE* /*out*/) {}
    virtual void print_cell_extra(std::FILE* /*out*/, int /*cell*/) {}
    /// Returns the printed width.
    virtual int print_node_extra(std::FILE* /*out*/, int /*node*/) { return 0; }
    virtual void xmore_cells() {}
    virtual void xnew_cell() {}  ///< the new cell is the last
    virtual void xdelete_cell(int /*cell*/) {}
    virtual void xcopy_cell(int /*to*/, int /*from*/) {}
    virtual void xmore_nodes() {}
    virtual void xnew_node() {}  ///< the new node is the last
    virtual void xdelete_node(int /*node*/) {}
    virtual void xcopy_node(int /*to*/, int /*from*/) {}
    virtual void xcell_compress(const lvector& /*map*/) {}
    virtual void xnode_compress(const lvector& /*map*/) {}
    /// Whether two nodes are meant to coincide.
    virtual bool are_twins(int /*a*/, int /*b*/) const { return false; }
    /// pieces[s][c] is sub-cell s of cell c; the mesh still has its higher-order basis.
    virtual void fix_linearize(const lvector2& /*pieces*/) {}

    // In the hooks of refinement, the locator's record holds the cell as it was before the split.

    /// Gives a new node its values.
    virtual void nodalu(int /*node*/, locator& /*at*/) {}
    virtual void fix_split_cell1(int /*cell*/, int /*new_cell*/, locator& /*at*/) {}
    virtual void merge_measure(int /*kept*/, int /*absorbed*/) {}
    /// Adds a penalty for curvature to the squared side lengths 1 to 3.
    virtual void arc_stretch(std::array<double, 4>& /*stretch*/, int /*cell*/) const {}
    /// Whether the sides that a bisection compares are measured in the (x, y) plane: so for a
    /// height over the plane, whose mesh must stay a triangulation of the plane.
    virtual bool sides_in_plan() const { return false; }
    /// Triangle `a` was split, and with it its neighbour `b` unless `b.cell` is 0.
    virtual void fix_split_cell2(const split_triangle& /*a*/, const split_triangle& /*b*/) {}
    /// Both images of a periodic side were split.
    virtual void fix_split_image2() {}
    /// c1 absorbs c4 and, unless it is 0, c2 absorbs c3.
    virtual void merge_measure2(int /*c1*/, int /*c2*/, int /*c3*/, int /*c4*/) {}
    /// `node` was made between nodes a and b of a tetrahedron.
    virtual void fix_new_node(int /*a*/, int /*b*/, int /*node*/, locator& /*at*/) {}
    /// Makes a node at a local point of a tetrahedron, on face `side` or (0) inside it.
    virtual int face_node(int cell, locator& at, const local_coords& local, int side);
    /// A tetrahedron was split along the edge from row[1] to row[2]; `nabor3` and `nabor4` were its
    /// neighbours across faces row[3] and row[4].
    virtual void fix_split_cell3(int /*cell*/, const rotation_row& /*row*/, int /*new_cell*/,
                                 int /*nabor3*/, int /*nabor4*/) {}
    /// Hands the saved boundary ids on after edge a–b was split at `middle`.
    virtual void fix_bdids(const lvector& cells, const lvector& new_cells, const lmatrix& saved,
                           int a, int b, int middle);

    // ---- Data ----

    basis_id basis = basis_id::no_basis;
    basis_id problem_basis = basis_id::no_basis;  ///< the final basis of a computational mesh
    basis_id linear_basis = basis_id::no_basis;
    int nodes_per_cell = 0;
    int dimension = 0;        ///< of the cells
    int coord_dimension = 0;  ///< of the space; never below `dimension`
    int dead_nodes = 0;       ///< deleted since the last compression
    int dead_cells = 0;
    /// The arrays grow by whole chunks; a chunk doubles when the capacity passes 32 of them.
    int node_chunk = 1024, node_capacity = 0;
    int cell_chunk = 1024, cell_capacity = 0;

    dpoint3vector POS;
    nvector NODEFLAGS;
    vector1<node_kind> NODEKIND;
    nvector KINDEX;      ///< the joint, edge or face that the node lies on; the region inside
    node_cell_lists nodecells;  ///< the cells that use each node

    vector1<basis_id> XBASIS;  ///< the basis of each cell's shape
    lmatrix NODIX;             ///< (cell, position): node
    lmatrix NABOR;  ///< (cell, side): neighbour, 0 for none, −p for a periodic or jump partner
    nmatrix BDID;   ///< (cell, side): the joint, edge or face of the domain, or 0
    nvector CELLFLAGS;
    nvector CELLREG;
    nvector CELLMAT;

    /// A scratch element record with its locator.
    struct work_record {
        elements element;
        locator at{element};
    };
    /// Area queries reload the first, splitting the first two, listings the third.
    std::array<work_record, 3> work;

    ::finder finder{*this};
    splitrec split_record;
    dbox3 box{};  ///< holds the origin, and every node that a check has seen
    bool traps_armed = false;

private:
    struct listing;

    template <class Flag>
    static constexpr std::uint16_t bit(Flag flag) {
        return static_cast<std::uint16_t>(flag);
    }

    void resize_nodes(int count);
    void resize_cells(int count);
    void print_cell(std::FILE* out, int cell, listing& totals);
    void dbfix(int cell, int from, int to) const;
    template <class Accept>
    /// The first node among 1 to `limit` (0: all) within the tolerance that `accept` takes; 0 if
    /// none.
    int find_near_node(point3 p, double tolerance, int limit, Accept accept);

    std::unique_ptr<point_grid> node_grid_;  ///< the index of `make_node`
};

/// The unit vectors along x, y and z.
inline constexpr std::array<point3, 3> unit_axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
