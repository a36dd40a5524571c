// Moves the interior nodes of a triangle or tetrahedron mesh to even out the cells.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/numeric/point.h"

class compmesh;

/// Each node in turn goes to the minimum of Σ φ(s) over its cells, where s is its height above the
/// opposite side in units of the local spacing and φ(s) = b·s² + exp(−a·s). That is least at s = 1
/// and rises steeply as a cell flattens. A move that would turn a cell over is not made.
class relaxer {
public:
    /// Sweeps over a plane mesh until the nodes move, in the mean, at most `tolerance` spacings.
    static void relax2(compmesh& mesh, double tolerance);
    /// The same for the tetrahedra of one region, or (0) of all.
    static void relax3(compmesh& mesh, double tolerance, int region);
    /// The same for the given nodes alone, in the given order.
    static void relax3(compmesh& mesh, double tolerance, const lvector& nodes);

private:
    /// The side or face opposite the node in one of its cells.
    struct wall {
        point3 normal;  ///< Unit, pointing into the cell.
        double offset = 0;
        double scale = 0;
        double inverse = 0;  ///< 1 / scale, once the scale is settled

        double height(point3 p) const { return dot(normal, p) - offset; }
    };

    /// What the cells round each listed node give that no move changes: the faces opposite it,
    /// in the order of its cells, their scales, and its neighbours in the order first met. No
    /// cell changes within a relaxation, so each ring is read once however many sweeps follow.
    struct rings {
        std::vector<int> first_face{0}, first_neighbour{0};  ///< per listed node, then one past
        std::vector<std::array<int, 3>> faces;
        std::vector<double> scales;
        std::vector<double> mean_scales;  ///< per listed node, of its walls
        std::vector<int> neighbours;
    };

    relaxer(compmesh& mesh, double ratio);
    void sweep_until(double tolerance, int region);
    void sweep_until(double tolerance, const lvector& nodes);
    /// Pumps events, through the run's processor clock in a solid; the positions are left alone.
    void let_window_in();
    void meshmin2(int node);
    /// Places the `k`th listed node by its ring.
    void meshmin3(int node, std::size_t k);
    void read_rings(const lvector& nodes);
    inline void add_neighbour(int node);
    /// The vertices of the face of a tetrahedron opposite one of its vertices, in face order.
    inline std::array<int, 3> opposite_face(int cell, int node) const;
    /// Leaves room for the walls and neighbours of a node.
    void make_room(std::size_t walls, std::size_t neighbours);
    /// `mean_scale` is that of the walls, before any is narrowed to the spread of the ring.
    void minimise(int node, double spread_weight, double mean_scale);

    compmesh& mesh_;
    double a_ = 1, b_ = 0;
    rings rings_;
    /// The first `walls_used_` and `neighbours_used_` are those of the node being placed; the
    /// buffers only grow.
    std::vector<wall> walls_;
    std::vector<point3> neighbours_;  ///< Relative to the node, as are the walls.
    std::vector<point3> corners_;     ///< a corner of each wall
    std::vector<double> heights_, powers_;  ///< of each wall in a Newton step: s and exp(−a·s)
    std::size_t walls_used_ = 0, neighbours_used_ = 0;
    lvector seen_by_;                 ///< Per node, the last visit that listed it as a neighbour.
    int visit_ = 0;
    point3 origin_;
};

/// Puts back where they were `before` the vertices of every cell that smoothing has `inverted`.
void undo_inversions(compmesh& mesh, const dpoint3vector& before,
                     const std::function<bool(int cell)>& inverted);
