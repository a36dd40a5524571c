// The mesh on which a plot's values are held and drawn.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mesh/core/coremesh.h"

class domain;

/// The place of a node within the pieces of a curve.
enum class point_flag : std::uint8_t { hidden = 0, inner = 1, first = 2, last = 3 };

/// What the boundary ids of a resampled triangle plot mesh say about a side.
namespace side_mark {
inline constexpr int none = 0;
inline constexpr int boundary = 1;  ///< on the rim, or between two materials
inline constexpr int feature = 2;   ///< a boundary within one material
}  // namespace side_mark

/// A copy, a resampling or a section of the computational mesh.
///
/// `POS` is where a node is drawn: its coordinates in a cut plane, or its distance along a path.
/// Its plot point is its place in the problem's space, where values are evaluated inside the
/// computational cell that is the parent of one of its cells. A new node's plot point is its
/// position, and the halves of a split cell keep its parent.
class plotmesh : public coremesh {
public:
    plotmesh(basis_id b, const ::domain& shape);

    /// Moves every plot point onto its node, after a refinement that may have moved nodes.
    void reset_plot_points() { plot_points = POS; }

    /// `linearize`, but without cracks between the pieces of cubic tetrahedra.
    void make_linear();

    /// Removes the cells for which `unwanted(cell)` holds, and renumbers the rest.
    template <class Predicate>
    void drop_cells(Predicate unwanted) {
        for (int cell = 1; cell <= cell_count(); ++cell) {
            if (cell_active(cell) && unwanted(cell)) expunge(cell);
        }
        if (dead_cells == 0) return;
        compress_cells();
        compress_nodes();
    }

    /// Drops the triangles without a node in the box. Linear ones are then fitted to the box, by
    /// moving nodes onto it and deleting cells.
    void trimbox(const dbox& window);

    /// Turns the boundary ids of a triangle mesh into `side_mark` values.
    void mark_sides(bool show_features);

    /// Gives each material its own copy of the nodes on its interfaces, so that values may jump
    /// there. The neighbour links across the interfaces become negative.
    void replicate2();

    /// The integral of linearly interpolated nodal values over the lines or triangles that the
    /// plot points span; 0 for a solid mesh.
    double plot_integrate(const dvector& values) const;

    void print_cell_extra(std::FILE* out, int cell) override;
    int print_node_extra(std::FILE* out, int node) override;
    void xmore_cells() override { parents.resize(cell_count()); }
    void xnew_cell() override { xmore_cells(); }
    void xcopy_cell(int to, int from) override { parents[to] = parents[from]; }
    void xcell_compress(const lvector&) override { xmore_cells(); }
    void xmore_nodes() override { plot_points.resize(node_count()); }
    void xnew_node() override;
    void xcopy_node(int to, int from) override { plot_points[to] = plot_points[from]; }
    void xnode_compress(const lvector&) override { xmore_nodes(); }
    void fix_linearize(const lvector2& pieces) override;
    void fix_split_cell1(int cell, int new_cell, locator& at) override;
    void fix_split_cell2(const split_triangle& a, const split_triangle& b) override;
    void fix_split_cell3(int cell, const rotation_row& row, int new_cell, int nabor3,
                         int nabor4) override;
    void fix_new_node(int a, int b, int node, locator& at) override;

    /// The domain edge, or face, that both nodes lie on; 0 if none.
    int common_edge(int a, int b) const;
    int common_face(int a, int b) const;

    const ::domain& domain;
    dpoint3vector plot_points;
    lvector parents;                  ///< per cell, the computational cell it lies in
    vector1<point_flag> point_flags;  ///< per node of a mesh along a path

private:
    void trim_cell(int cell, const dbox& window);
    void replicate_node(int node);
};
