// Cutting quadratic and cubic cells into linear cells on the same nodes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/timeutil.h"
#include "baselib/runtime/trace.h"
#include "domain/kits/dsphere.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh1.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/core/linear_pieces.h"
#include "solve/debug_levels.h"

namespace {

using piece = linear_piece;

/// Position 10 is a new node at the centre.
constexpr piece tri9_pieces[] = {{1, 6, 8},  {2, 4, 9},  {3, 5, 7},  {4, 7, 10}, {5, 8, 10},
                                 {6, 9, 10}, {7, 5, 10}, {8, 6, 10}, {9, 4, 10}};

/// The four corners of a tet10, then its inner octahedron cut along one of three diagonals.
constexpr piece tet10_corners[] = {{1, 7, 6, 8}, {7, 2, 5, 9}, {6, 5, 3, 10}, {8, 9, 10, 4}};
// All four pieces of a table share the two named nodes, and the other four nodes form a ring round
// that diagonal: for 5-8 the ring runs 6-7, 7-9, 9-10, 10-6. The eight outer faces of the
// octahedron are the same in all three tables, so the choice of diagonal cannot upset the match
// with a neighbouring cell.
constexpr piece around_5_8[] = {{5, 6, 7, 8}, {7, 5, 8, 9}, {9, 10, 5, 8}, {5, 6, 8, 10}};
constexpr piece around_6_9[] = {{6, 7, 5, 9}, {5, 6, 9, 10}, {10, 8, 6, 9}, {6, 7, 9, 8}};
constexpr piece around_7_10[] = {{7, 5, 6, 10}, {6, 7, 10, 8}, {8, 9, 7, 10}, {7, 5, 10, 9}};

/// One run of linearisation: the steps that all bases share.
class linearizer {
public:
    // The loops in `cut_all` and `finish` run over 1 to `parents` without asking whether a cell is
    // active, so the tables are compressed before the count is taken.
    linearizer(coremesh& target, int pieces_per_cell) : mesh{target}, pieces(pieces_per_cell) {
        mesh.compress_cells();
        mesh.compress_nodes();
        parents = mesh.cell_count();
        compressed = timeutil::cpu_msec(start);
    }

    /// Calls `cut_cell` for each cell, after taking all of them out of their nodes' lists.
    template <class Cut>
    void cut_all(Cut cut_cell) {
        // Only `add` and `shrink` enter cells in the lists again. A parent that is not shrunk
        // therefore stays out of them, and the neighbour searches that follow meet pieces alone.
        mesh.nodecells.clear_all();
        // The bound is the count from before the cut, because the cells made inside the loop must
        // not be cut in turn.
        for (int cell = 1; cell <= parents; ++cell) {
            // Slots restart for each cell but run on between the `add` calls of one cell, so
            // `pieces[slot]` gains one entry per parent, in parent order.
            next_slot = 1;
            cut_cell(cell);
            dialog::pump_at(cell);
        }
        cut = timeutil::cpu_msec(start);
    }

    /// Makes the next pieces of a cell. `centre` stands in for a position beyond its node list.
    void add(int cell, std::span<const piece> table, int centre = 0) {
        for (const piece& positions : table) {
            const int made = mesh.new_cell(mesh.CELLREG[cell]);
            mesh.CELLMAT[made] = mesh.CELLMAT[cell];
            pieces[next_slot++].push(made);
            for (int k = 1; k <= mesh.sides(); ++k) {
                const int position = positions[k - 1];
                // With nine nodes per cell, the tri9 piece {4, 7, 10} takes two nodes from the
                // parent's row and `centre` for position 10.
                mesh.NODIX(made, k) =
                    position > mesh.nodes_per_cell ? centre : mesh.NODIX(cell, position);
                mesh.new_nodecell(mesh.NODIX(made, k), made);
                if (const int side = parent_side(positions, k))
                    mesh.BDID(made, k) = mesh.BDID(cell, side);
            }
        }
    }

    /// Makes the cell itself one of its pieces, all of whose sides are inside it.
    void shrink(int cell, std::initializer_list<int> nodes) {
        // This overwrites the node row and then the side ids that `add` reads from the parent, so
        // the other pieces must have been added before.
        mesh.renode(cell, nodes);
        for (const int node : nodes) mesh.new_nodecell(node, cell);
        std::ranges::fill(mesh.BDID.row(cell), 0);
    }

    void finish(bool drop_parents) {
        mesh.fix_linearize(pieces);
        mesh.set_basis(mesh.linear_basis);
        // Reads the basis that the line above has just set, so the two cannot be swapped.
        mesh.XBASIS.fill(mesh.basis);
        if (!drop_parents) return;
        // The parents still hold the numbers 1 to `parents`; once they are deleted, compressing
        // gives the pieces new numbers. Cell numbers kept from before this call are then stale.
        for (int cell = 1; cell <= parents; ++cell) mesh.delete_cell(cell);
        mesh.compress_cells();
    }

    void report_times() const {
        // Both stored times count from `start`, so the phases are differences: with 40 and 100
        // stored and 130 now, it prints 40, 60 and 30. The last phase ends at this call, which is
        // why it comes after the neighbours are linked.
        if (active_debug.grid)
            debug_print("LINEARIZE TIME: COMPRESS %d, SPLIT %d, FIXUP %d\n",
                        static_cast<int>(compressed), static_cast<int>(cut - compressed),
                        static_cast<int>(timeutil::cpu_msec(start) - cut));
    }

private:
    /// The side of the parent that holds a side of a piece; 0 when that lies inside.
    int parent_side(const piece& positions, int side) const {
        // The tri9 pieces use position 10, the centre, so their positions are looked up in the
        // tri10 lattice.
        const basis_id lattice = mesh.basis == basis_id::tri9 ? basis_id::tri10 : mesh.basis;
        for (int candidate = 1; candidate <= mesh.sides(); ++candidate) {
            const auto on_side = [&](int k) {
                // A point lies on side n of the parent when its n-th lattice weight is 0. The
                // piece's side lies on that side only if this holds for all of its nodes; one node
                // off it is enough to rule it out.
                return numbering::lattice_point(lattice, positions[k - 1])[candidate - 1] == 0;
            };
            if (std::ranges::all_of(numbering::side_nodes(mesh.linear_basis, side), on_side))
                return candidate;
        }
        return 0;
    }

    const trace_scope trace{"coremesh::linearize"};
    coremesh& mesh;
    lvector2 pieces;
    int parents = 0;
    int next_slot = 1;
    const std::uint32_t start = timeutil::cpu_msec();
    std::uint32_t compressed = 0, cut = 0;
};

/// A line keeps its first piece and hands its far end, with the link and id there, down the chain.
void linearize_line(coremesh& mesh) {
    mesh.compress_cells();
    mesh.compress_nodes();
    const position_list& chain = numbering::edge_chain(mesh.basis, 1);
    // A chain of four nodes a, b, c, d makes three pieces: the cell keeps a-b, slot 1 gets b-c and
    // slot 2 gets c-d. Hence two slots fewer than nodes.
    lvector2 pieces(chain.size() - 2);
    const int parents = mesh.cell_count();
    for (int cell = 1; cell <= parents; ++cell) {
        lvector nodes;
        for (const int position : chain) nodes.push(mesh.NODIX(cell, position));
        // The first two nodes of the chain stay with the shortened cell; from the third on, their
        // lists must drop it.
        for (int i = 3; i <= nodes.size(); ++i) mesh.delete_nodecell(nodes[i], cell);
        mesh.NODIX(cell, 2) = nodes[2];
        int last = cell;
        for (int slot = 1; slot <= pieces.size(); ++slot) {
            const int made = mesh.new_cell({nodes[slot + 1], nodes[slot + 2]}, mesh.CELLREG[cell]);
            // Each new piece is linked behind the previous one, so the outer link moves on step by
            // step and ends at the last piece. Since a cell keeps its first piece, links to its
            // side 1 stay right whether or not it has been cut yet.
            coremesh1::link_after(mesh, last, made);
            pieces[slot].push(made);
            last = made;
        }
    }
    mesh.fix_linearize(pieces);
    mesh.set_basis(basis_id::lin2);
    mesh.XBASIS.fill(basis_id::lin2);
}

std::span<const piece> octahedron_pieces(const coremesh& mesh, int cell) {
    const auto diagonal = [&](int p, int q) {
        return distance(mesh.cell_point(cell, p), mesh.cell_point(cell, q));
    };
    const double d58 = diagonal(5, 8), d69 = diagonal(6, 9), d710 = diagonal(7, 10);
    // The shortest diagonal is taken. On a tie 5-8 loses to either of the others, and 7-10 wins
    // over 6-9, so three equal lengths give `around_7_10`.
    if (d58 < d69 && d58 < d710) return around_5_8;
    return d710 <= d69 ? around_7_10 : around_6_9;
}

/// The rotation that puts the corners with the largest solid angles first.
const rotation_row& widest_corners_first(const coremesh& mesh, int cell) {
    // Entry 0 is unused, so that the index is the corner number.
    std::array<double, 5> angle{};
    for (int k = 1; k <= 4; ++k) {
        const auto [a, b, c] = mesh.face_vertices(cell, k);
        angle[k] =
            dsphere::spharea(mesh.cell_point(cell, k), mesh.POS[a], mesh.POS[b], mesh.POS[c]);
    }
    const auto take_widest = [&angle] {
        // The winner is overwritten with -1, so the next call finds the runner-up; of equal angles
        // the lower corner comes first.
        double* widest = std::max_element(angle.begin() + 1, angle.end());
        *widest = -1;
        return static_cast<int>(widest - angle.begin());
    };
    // Called in a statement of its own because the order in which function arguments are evaluated
    // is not fixed.
    const int first = take_widest();
    return numbering::tet_rotation(basis_id::tet20, first, take_widest());
}

/// Freudenthal's subdivision of a tet20. In the coordinates 3 >= x >= y >= z >= 0 of its lattice,
/// each piece is a path of three unit steps, one along each axis.
std::vector<piece> lattice_pieces() {
    const auto position_at = [](std::array<int, 3> p) -> std::uint8_t {
        // The four weights sum to 3. Point (2,1,0) gives {1,1,1,0}, while (1,2,0) lies outside and
        // gives {2,-1,2,0}, which matches no position and so yields 0.
        const std::array<int, 4> weights{3 - p[0], p[0] - p[1], p[1] - p[2], p[2]};
        for (std::uint8_t position = 1; position <= max_cell_nodes; ++position)
            if (numbering::lattice_point(basis_id::tet20, position) == weights) return position;
        return 0;
    };
    std::vector<piece> pieces;
    for (int cube = 0; cube < 27; ++cube) {
        std::array<int, 3> axes{0, 1, 2};
        do {
            std::array<int, 3> p{cube % 3, cube / 3 % 3, cube / 9};
            piece path{position_at(p)};
            for (int step = 0; step < 3; ++step) {
                ++p[axes[step]];
                path[step + 1] = position_at(p);
            }
            // The cyclic orders 012, 120 and 201 pass this test unswapped. The other three give
            // paths of the opposite handedness, which swapping two vertices turns round.
            if (axes[1] != (axes[0] + 1) % 3) std::swap(path[0], path[1]);  // an odd order
            // Of the 27 * 6 = 162 paths only those with all four points inside the tet are kept,
            // which leaves 27 pieces.
            if (std::ranges::count(path, 0) == 0) pieces.push_back(path);
        } while (std::ranges::next_permutation(axes).found);
    }
    return pieces;
}

}  // namespace

void coremesh::linearize() {
    using enum basis_id;
    switch (basis) {
    case lin2:
    case tri3:
    case tet4: return;
    case lin3: return coremesh1::linearize_lin3(*this);
    case lin4: return coremesh1::linearize_lin4(*this);
    case tri6: return coremesh2::linearize_tri6(*this);
    case tri9: return coremesh2::linearize_tri9(*this);
    case tet10: return coremesh3::linearize_tet10(*this);
    case tet20: return coremesh3::linearize_tet20(*this);
    default: exec_err("BAD ORDER");
    }
}

void coremesh1::linearize_lin3(coremesh& mesh) { linearize_line(mesh); }

void coremesh1::linearize_lin4(coremesh& mesh) { linearize_line(mesh); }

void coremesh2::linearize_tri6(coremesh& mesh) {
    constexpr int corners = 3;
    linearizer job{mesh, corners};
    job.cut_all([&](int cell) {
        // The three corner pieces are new cells, and the parent becomes the middle one on nodes 4,
        // 5 and 6.
        job.add(cell, linear_pieces(basis_id::tri6).first(corners));
        job.shrink(cell, {mesh.NODIX(cell, 4), mesh.NODIX(cell, 5), mesh.NODIX(cell, 6)});
    });
    // `naborize2` writes only the links it finds, and the parents live on here with the links they
    // had before the cut.
    mesh.NABOR.fill(0);
    for (int node = 1; node <= mesh.node_count(); ++node) {
        naborize2(mesh, node);
        dialog::pump_at(node);
    }
    job.finish(false);
    job.report_times();
}

void coremesh2::linearize_tri9(coremesh& mesh) {
    linearizer job{mesh, std::ssize(tri9_pieces)};
    job.cut_all([&](int cell) {
        const int centre = mesh.new_node(mesh.centroid(cell, basis_id::tri9), mesh.CELLREG[cell]);
        mesh.finder.add_node(centre);
        job.add(cell, tri9_pieces, centre);
    });
    for (int node = 1; node <= mesh.node_count(); ++node) {
        naborize2(mesh, node);
        dialog::pump_at(node);
    }
    job.finish(true);
}

void coremesh3::linearize_tet10(coremesh& mesh) {
    linearizer job{mesh, basis_of(basis_id::tet10).linear_pieces};
    job.cut_all([&](int cell) {
        // The corners fill slots 1 to 4 and the octahedron slots 5 to 8.
        job.add(cell, tet10_corners);
        job.add(cell, octahedron_pieces(mesh, cell));
    });
    job.finish(true);
    resolve_nabors3(mesh);
    job.report_times();
}

void coremesh3::linearize_tet20(coremesh& mesh) {
    linearizer job{mesh, basis_of(basis_id::tet20).linear_pieces};
    job.cut_all([&](int cell) {
        const rotation_row& row = widest_corners_first(mesh, cell);
        for (piece turned : linear_pieces(basis_id::tet20)) {
            // Turning the table's positions, not the cell, leaves the parent's row as it is, so
            // `add` still finds the right parent side for each id.
            for (auto& position : turned) position = static_cast<std::uint8_t>(row[position]);
            job.add(cell, {&turned, 1});
        }
    });
    job.finish(true);
    resolve_nabors3(mesh);
    job.report_times();
}

void coremesh3::linearize_tet20_conforming(coremesh& mesh) {
    // Built at the first call and shared by later ones. The pattern cuts each face into nine
    // triangles with edges parallel to the face's own, so two cells that share a face cut it alike
    // without any rotation.
    static const std::vector<piece> pieces = lattice_pieces();
    linearizer job{mesh, static_cast<int>(pieces.size())};
    job.cut_all([&](int cell) { job.add(cell, pieces); });
    job.finish(true);
    resolve_nabors3(mesh);
}
