// Point location: a tree of boxes over the nodes of a mesh.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

class coremesh;
class locator;
struct findbox;

/// A search descends to the leaf that holds the point, starts from the cells of the leaf's three
/// nearest nodes and walks outward through their neighbours.
///
/// Both searches locate `at.point`, load the cell into the locator's element record and return
///   c > 0  the point is in cell c, or its in-cell measure there is below the tolerance;
///   −c     the point is outside, c is the best cell and the locator stands on a node nearby;
///   0      no cell was tested, and the locator is unchanged.
class finder {
public:
    explicit finder(coremesh& mesh);
    ~finder();
    finder(const finder&) = delete;
    finder& operator=(const finder&) = delete;

    bool built() const { return built_; }
    /// Builds the tree over the mesh's nodes, unless it is built. Every few thousand nodes it calls
    /// `tick`, or without one pumps events, either of which may throw; meanwhile searches hunt
    /// without the tree, and a build asked for is left to this one.
    void build_finder(const std::function<void()>& tick = {});
    void clear();
    /// Has a built tree rebuilt at the next search; see `coremesh::nodes_moved`.
    void mark_stale() { stale_ = built_; }

    // These keep a built tree in step with the mesh, and do nothing otherwise.
    void add_node(int node);
    void delete_node(int node);
    void renumber(const lvector& new_number);

    /// Searches through the tree; falls back on `hunt_cell` when it is not built.
    int find_cell(locator& at, double tolerance);
    /// Tries the cells of the 50 nearest nodes, which costs a pass over all nodes.
    int hunt_cell(locator& at, double tolerance);
    /// As `find_cell`, for a point whose value is reported: a search takes a cell that the point
    /// lies a hair outside of, and where a neighbour holds the point that neighbour is given
    /// instead. Beside a contact the two sides carry different values.
    int find_holding_cell(locator& at, double tolerance);

private:
    struct best_cell;

    findbox& find_box(point3 p) const;
    findbox& insert(int node, point3 p);
    /// As `insert`, where `found` is `find_box(p)`.
    findbox& insert_into(findbox& found, int node, point3 p);
    void file(findbox& leaf, int node);
    void split(findbox& leaf);
    double wall_dist(const findbox& box, point3 p) const;
    void add_nabors(int node, point3 p, const findbox& own);
    void index_leaves(findbox& box);
    int seed_leaf(findbox& leaf, locator& at, double tolerance);
    bool walk_rings(locator& at, point3 p, best_cell& best, int passes, double enough);
    bool walk_cells(locator& at, point3 p, best_cell& best);
    bool walk_towards(locator& at, point3 p, best_cell& best);
    void walk_to_holder(locator& at, point3 p, best_cell& best);
    bool first_visit(int cell);
    void begin_search();
    int settle(locator& at, point3 p, const best_cell& best, double tolerance);

    coremesh& mesh_;
    bool built_ = false;
    bool stale_ = false;
    bool building_ = false;
    int dimension_ = 0;
    std::unique_ptr<findbox> root_;
    /// The leaves that hold each node; made by the first deletion.
    std::vector<std::vector<findbox*>> leaves_of_;
    std::vector<int> candidates_, next_;
    std::vector<unsigned> tried_in_;  ///< per cell, the last search that tested it
    unsigned search_ = 0;
};
