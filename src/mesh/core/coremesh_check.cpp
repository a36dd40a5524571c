// The consistency check of a mesh, and the traps that report its findings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "graphics/displaypad.h"
#include "mesh/core/coremesh.h"
#include "mesh/core/mesh_trap.h"
#include "mesh/locate/point_grid.h"
#include "plot/debugmesh.h"

namespace {

constexpr double duplicate_share = 1e-6;    ///< of the mesh's diagonal
constexpr double balance_tolerance = 1e-3;  ///< of an edge's length

/// The number of vertices in a set of a tetrahedron's four, held as bits.
constexpr int vertex_count(unsigned set) {
    return static_cast<int>((set & 1) + (set >> 1 & 1) + (set >> 2 & 1) + (set >> 3 & 1));
}

class mesh_checker {
public:
    mesh_checker(coremesh& checked, basis_id check_basis, unsigned check_flags)
        : mesh{checked},
          basis{check_basis},
          flags{check_flags},
          positions(std::min(basis_of(check_basis).nodes, checked.nodes_per_cell)) {}

    void nabor_reciprocity(int cell) {
        for (const int link : mesh.NABOR.row(cell)) {
            if (link == 0) continue;
            const int other = std::abs(link);
            const bool mutual =
                is_live_cell(other) && mesh.find_side(other, link > 0 ? cell : -cell);
            const bool count_shared = link > 0 && (flags & mesh_check::shared_nodes);
            if (!mutual ||
                (count_shared && shared_nodes(cell, other) != basis_of(basis).side_nodes))
                mesh.trapnabor(cell, link);
        }
    }

    /// Whether every node of every active cell lists that cell, found by one pass over the node
    /// lists that marks each cell position it confirms; false sends the check to the cell-by-cell
    /// search, which reports the faults in its own order. The same pass finds out whether the
    /// lists are `exact` and the vertices `apart`.
    bool nodes_list_every_cell() {
        exact = apart = false;
        if (positions > 64) return false;
        const auto cells = static_cast<std::size_t>(mesh.cell_count()) + 1;
        std::vector<std::uint64_t> confirmed(cells);
        std::vector<int> listed_by(cells);  ///< the last node whose list named the cell
        bool lists_exact = true, vertices_apart = true;
        for (int node = 1; node <= mesh.node_count(); ++node) {
            if (!mesh.node_active(node)) continue;
            std::uint64_t places = 0;  // where the node stands in its cells
            for (const int cell : mesh.nodecells[node]) {
                if (cell < 1 || cell > mesh.cell_count() || !mesh.cell_active(cell)) {
                    lists_exact = false;
                    continue;
                }
                const std::uint64_t mask = positions_of(cell, node);
                confirmed[cell] |= mask;
                places |= mask;
                // Held once, and listed once.
                if (mask == 0 || (mask & (mask - 1)) != 0 ||
                    std::exchange(listed_by[cell], node) == node)
                    lists_exact = false;
            }
            if ((places & 15) != 0 && (places >> 4) != 0) vertices_apart = false;
        }
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            if (!mesh.cell_active(cell)) continue;
            const auto nodes = nodes_of(cell);
            for (std::size_t k = 0; k < nodes.size(); ++k)
                if (nodes[k] == 0 || (mesh.node_active(nodes[k]) && !(confirmed[cell] >> k & 1)))
                    return false;
        }
        exact = lists_exact;
        apart = vertices_apart;
        return true;
    }

    void nodes_list_cell(int cell) {
        for (const int node : nodes_of(cell))
            if (node == 0 || (mesh.node_active(node) && !mesh.find_nodecell(node, cell)))
                mesh.trapnodix(cell, node);
    }

    void cells_hold_nodes() {
        for (int node = 1; node <= mesh.node_count(); ++node) {
            if (!mesh.node_active(node)) continue;
            mesh.box.extend(mesh.POS[node]);
            if (exact) continue;  // nothing to find
            const auto cells = mesh.nodecells[node];
            for (int i = 1; i <= cells.size(); ++i) {
                const int cell = cells[i];
                if (!is_live_cell(cell) || std::ranges::count(nodes_of(cell), node) == 0)
                    mesh.trapnodecell(node, cell);
                for (int earlier = 1; earlier < i; ++earlier)
                    if (cells[earlier] == cell && is_live_cell(cell))
                        mesh.trapdupnodecell(node, cell);
            }
        }
    }

    void ids_and_area(int cell) {
        if (flags & mesh_check::boundary_ids)
            for (int side = 1; side <= mesh.sides(); ++side) check_boundary_id(cell, side);
        if ((flags & mesh_check::areas) && !(straight_measure(cell) > 0)) mesh.traparea(cell);
    }

    void links_match_nodes(int cell) {
        if (mesh.dimension < 2) return;
        if (mesh.dimension == 3 && mark_vertex_cells(cell)) {
            for (int face = 1; face <= 4; ++face)
                if (!marked_face_fits(cell, face)) mesh.trapnabor(cell, face);
            return;
        }
        for (int side = 1; side <= mesh.sides(); ++side)
            if (!(mesh.dimension == 2 ? side_link_fits(cell, side) : face_link_fits(cell, side)))
                mesh.trapnabor(cell, side);
    }

    /// Whether every face link of a tetrahedral mesh agrees with the node lists, found by pairing
    /// the faces of all cells, gathered by their lowest vertex, instead of marking the cells round
    /// each cell's vertices. Where the lists are exact and the vertices apart, the cells that hold
    /// a face's three vertices are the cells with that face. False, with nothing to rely on, where
    /// that is not known or a link disagrees: `links_match_nodes` then reports in its own order.
    bool faces_link_as_listed() {
        if (mesh.dimension != 3 || !exact || !apart || positions < 4) return false;
        struct face {
            int middle, high, cell, side;
            auto operator<=>(const face&) const = default;
        };
        // Counted by lowest vertex, then laid out from each vertex's first place on.
        std::vector<int> first(static_cast<std::size_t>(mesh.node_count()) + 2);
        const auto each_face = [&](auto visit) {
            for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
                if (!mesh.cell_active(cell)) continue;
                for (int side = 1; side <= 4; ++side) {
                    auto vertices = mesh.face_vertices(cell, side);
                    std::ranges::sort(vertices);
                    visit(vertices, cell, side);
                }
                dialog::pump_at(cell);
            }
        };
        each_face([&](const std::array<int, 3>& v, int, int) { ++first[v[0] + 1]; });
        for (std::size_t node = 1; node < first.size(); ++node) first[node] += first[node - 1];
        std::vector<face> faces(static_cast<std::size_t>(first.back()));
        std::vector<int> next(first.begin(), first.end() - 1);
        each_face([&](const std::array<int, 3>& v, int cell, int side) {
            faces[static_cast<std::size_t>(next[v[0]]++)] = {v[1], v[2], cell, side};
        });
        const auto linked = [&](const face& f, int nabor) {
            return mesh.NABOR(f.cell, f.side) == nabor;
        };
        for (int low = 1; low <= mesh.node_count(); ++low) {
            const auto begin = faces.begin() + first[low], end = faces.begin() + first[low + 1];
            std::sort(begin, end);
            for (auto group = begin; group != end;) {
                auto after = group + 1;
                while (after != end && after->middle == group->middle && after->high == group->high)
                    ++after;
                if (after - group == 2) {
                    const face &one = group[0], &two = group[1];
                    const int back = mesh.find_side(two.cell, one.cell) != 0 ? two.cell : -two.cell;
                    const int forth =
                        mesh.find_side(one.cell, two.cell) != 0 ? one.cell : -one.cell;
                    if (!linked(one, back) || !linked(two, forth)) return false;
                } else {
                    for (auto f = group; f != after; ++f)
                        if (mesh.NABOR(f->cell, f->side) > 0) return false;
                }
                group = after;
            }
        }
        return true;
    }

    void duplicate_nodes() {
        mesh.traps_armed = true;
        const double tolerance = duplicate_share * norm(mesh.box.size());
        if (!(tolerance > 0)) return;
        point_grid grid{tolerance};
        for (const point3& p : mesh.POS) grid.add(p);
        for (int node = 1; node <= mesh.node_count(); ++node) {
            if (!mesh.node_active(node)) continue;
            scratch.clear();
            grid.for_each_near(mesh.POS[node], tolerance, [&](int other) {
                if (other > node && mesh.node_active(other) && !mesh.are_twins(node, other) &&
                    distance(mesh.POS[node], mesh.POS[other]) < tolerance)
                    scratch.insert_sorted(other);
            });
            for (const int other : scratch) mesh.trapdupnode(node, other);
        }
    }

    void balance(int cell) {
        for (int edge = 1; edge <= (mesh.dimension == 2 ? 3 : 6); ++edge) {
            const position_list& chain = numbering::edge_chain(basis, edge);
            const int parts = chain.size() - 1;
            const auto node = [&](int i) { return mesh.NODIX(cell, chain[i]); };
            const auto length = [&](int i) {
                return distance(mesh.POS[node(i)], mesh.POS[node(i + 1)]);
            };
            double total = 0;
            for (int i = 1; i <= parts; ++i) total += length(i);
            for (int i = 1; i <= parts; ++i) {
                const double share = length(i) / total;
                if (!(std::abs(share - 1.0 / parts) > balance_tolerance)) continue;
                debug_print("CELL %d EDGE %d PART %d NODES (%d,%d) DIST %g FRAC %g\n", cell, edge,
                            i, node(i), node(i + 1), length(i), share);
                mesh.trapskewnode(cell, node(i), node(i + 1));
            }
        }
    }

    void each_cell(void (mesh_checker::*test)(int)) {
        for (int cell = 1; cell <= mesh.cell_count(); ++cell) {
            if (mesh.cell_active(cell)) (this->*test)(cell);
            dialog::pump_at(cell);
        }
    }

    lvector bad_id_cells;

private:
    bool is_live_cell(int cell) const { return mesh.CELLFLAGS.has(cell) && mesh.cell_active(cell); }

    /// The positions of a cell's node list that hold the node, as bits. For the usual list lengths
    /// by loops of a fixed length: the check asks this for every entry of every node's list.
    std::uint64_t positions_of(int cell, int node) const {
        const int* nodes = mesh.NODIX.row(cell).data();
        switch (positions) {
            case 4: return positions_alike<4>(nodes, node);
            case 10: return positions_alike<10>(nodes, node);
            default: break;
        }
        std::uint64_t mask = 0;
        for (std::size_t k = 0; k < positions; ++k)
            mask |= static_cast<std::uint64_t>(nodes[k] == node) << k;
        return mask;
    }

    template <std::size_t length>
    static std::uint64_t positions_alike(const int* nodes, int node) {
        std::uint64_t mask = 0;
        for (std::size_t k = 0; k < length; ++k)
            mask |= static_cast<std::uint64_t>(nodes[k] == node) << k;
        return mask;
    }

    std::span<const int> nodes_of(int cell) const { return mesh.NODIX.row(cell).first(positions); }

    /// Each node of `a` as many times as `b` lists it. Every pair is compared, without a branch,
    /// and for the usual list lengths by loops of a fixed length: the check asks this for every
    /// link of a large mesh.
    int shared_nodes(int a, int b) const {
        const int *ours = mesh.NODIX.row(a).data(), *theirs = mesh.NODIX.row(b).data();
        switch (positions) {
            case 4: return pairs_alike<4>(ours, theirs);
            case 10: return pairs_alike<10>(ours, theirs);
            default: break;
        }
        int count = 0;
        for (const int node : nodes_of(a))
            for (const int other : nodes_of(b)) count += static_cast<int>(node == other);
        return count;
    }

    template <std::size_t length>
    static int pairs_alike(const int* ours, const int* theirs) {
        int count = 0;
        for (std::size_t i = 0; i < length; ++i)
            for (std::size_t j = 0; j < length; ++j) count += static_cast<int>(ours[i] == theirs[j]);
        return count;
    }

    void check_boundary_id(int cell, int side) {
        const int id = mesh.BDID(cell, side);
        const int nabor = mesh.NABOR(cell, side);
        if (id == 0) {
            if (nabor == 0 || (nabor > 0 && mesh.CELLREG[nabor] != mesh.CELLREG[cell]))
                bad_id_cells.push_unique(cell);
            return;
        }
        if (std::ranges::count(mesh.BDID.row(cell), id) > 1) bad_id_cells.push_unique(cell);
        if (nabor <= 0) return;
        const int facing = mesh.find_side(nabor, cell);
        if (facing == 0 || mesh.BDID(nabor, facing) != id) {
            bad_id_cells.push_unique(cell);
            bad_id_cells.push_unique(nabor);
        }
    }

    /// Signed, except for lines and for triangles that do not lie in the x-y plane.
    double straight_measure(int cell) {
        mesh.localcell(record, cell, mesh.linear_basis, mesh.POS);
        const auto& p = record.positions;
        const bool plane = mesh.dimension == 2 && mesh.coord_dimension == 2 && p[1].z == 0 &&
                           p[2].z == 0 && p[3].z == 0;
        return plane ? cross((p[2] - p[1]).xy(), (p[3] - p[1]).xy()) / 2 : record.simplex_area();
    }

    bool side_link_fits(int cell, int side) const {
        const rotation_row& row = numbering::triangle_rotation(side);
        const int p = mesh.NODIX(cell, row[2]), q = mesh.NODIX(cell, row[3]);
        int other = mesh.common_cell(p, q);
        if (other == cell) other = mesh.other_common_cell(p, q);
        if (other == cell) return mesh.NABOR(cell, side) <= 0;
        return mesh.NABOR(cell, side) == other && mesh.find_side(other, cell) != 0;
    }

    bool face_link_fits(int cell, int face) {
        const auto [a, b, c] = mesh.face_vertices(cell, face);
        const int holders = holders_of(a, b, c);
        if (holders != 2) return mesh.NABOR(cell, face) <= 0;
        const int other = scratch[1] == cell ? scratch[2] : scratch[1];
        return mesh.NABOR(cell, face) == (mesh.find_side(other, cell) != 0 ? other : -other);
    }

    /// Marks every cell listed at the tetrahedron's vertices with the set of its vertices that
    /// list it, in one pass over their four lists rather than three lists for each face; the cells
    /// listed at three or more go into `candidates`. False, with nothing to rely on, when a list
    /// names a cell beyond the mesh.
    bool mark_vertex_cells(int cell) {
        marks.resize(static_cast<std::size_t>(mesh.cell_count()) + 1);
        vertex_sets.resize(marks.size());
        mark += 2;
        candidates.clear();
        for (int k = 0; k < 4; ++k)
            for (const int other : mesh.nodecells[mesh.NODIX(cell, k + 1)]) {
                if (other < 1 || other > mesh.cell_count()) return false;
                if (std::exchange(marks[other], mark) != mark) vertex_sets[other] = 0;
                const unsigned before = vertex_sets[other];
                vertex_sets[other] |= 1u << k;
                if (vertex_count(before) == 2 && vertex_count(vertex_sets[other]) == 3)
                    candidates.push_back(other);
            }
        return true;
    }

    /// `face_link_fits` from the marks: the holders of the face opposite vertex `face` are the
    /// cells listed at its three vertices. A cell that is not among the holders of its own face
    /// is left to the search, which says which holder it then takes for the neighbour.
    bool marked_face_fits(int cell, int face) {
        const unsigned wanted = 15u ^ (1u << (face - 1));
        int holders = 0, other = 0;
        bool held_by_cell = false;
        for (const int candidate : candidates)
            if ((vertex_sets[candidate] & wanted) == wanted) {
                ++holders;
                if (candidate == cell)
                    held_by_cell = true;
                else
                    other = candidate;
            }
        if (!held_by_cell) return face_link_fits(cell, face);
        if (holders != 2) return mesh.NABOR(cell, face) <= 0;
        return mesh.NABOR(cell, face) == (mesh.find_side(other, cell) != 0 ? other : -other);
    }

    /// `common_cells3` into `scratch`, by marking the cells of b and c rather than searching
    /// their lists for each cell of a.
    int holders_of(int a, int b, int c) {
        const auto in_range = [&](int node) {
            return std::ranges::all_of(mesh.nodecells[node], [&](int cell) {
                return cell >= 1 && cell <= mesh.cell_count();
            });
        };
        if (!in_range(b) || !in_range(c)) return mesh.common_cells3(scratch, a, b, c);
        marks.resize(static_cast<std::size_t>(mesh.cell_count()) + 1);
        mark += 2;
        for (const int cell : mesh.nodecells[b]) marks[cell] = mark;
        for (const int cell : mesh.nodecells[c])
            if (marks[cell] == mark) marks[cell] = mark + 1;
        scratch.clear();
        for (const int cell : mesh.nodecells[a])
            if (cell >= 1 && cell <= mesh.cell_count() && marks[cell] == mark + 1)
                scratch.push_unique(cell);
        return scratch.size();
    }

    coremesh& mesh;
    const basis_id basis;
    const unsigned flags;
    const std::size_t positions;  ///< of each node list, that are checked
    elements record;
    lvector scratch;
    std::vector<std::uint64_t> marks;  ///< per cell, for `holders_of` and `mark_vertex_cells`
    std::uint64_t mark = 0;
    std::vector<unsigned> vertex_sets;  ///< per marked cell, the vertices that list it, as bits
    std::vector<int> candidates;        ///< the cells marked at three vertices or more
    /// Found with `nodes_list_every_cell`: every active node's list names live cells only, each
    /// once, that hold the node in one place each.
    bool exact = false;
    /// Found with it too: no node is a vertex of one cell (the first four places) and a side node
    /// of another.
    bool apart = false;
};

void spring_trap(coremesh& mesh, const std::string& message, const char* title, point3 where) {
    if (!mesh.traps_armed) return;
    report_mesh_fault(mesh, message, title);
    mesh.trap_tangle(message, where);
}

}  // namespace

void coremesh::check_mesh(basis_id check_basis, unsigned flags, displaypad* pad) {
    const trace_scope trace{"coremesh::check_mesh"};
    std::optional<pad_line> label;
    const auto section = [&](const char* name) {
        if (pad) label.emplace(*pad, name);
    };
    mesh_checker check{*this, check_basis, flags};
    traps_armed = true;

    section("Nabor Reciprocity");
    check.each_cell(&mesh_checker::nabor_reciprocity);
    section("Nodecell Reciprocity");
    if (!check.nodes_list_every_cell()) check.each_cell(&mesh_checker::nodes_list_cell);
    section("Nodecell:Nodix");
    check.cells_hold_nodes();
    section("BDID");
    check.each_cell(&mesh_checker::ids_and_area);
    label.reset();
    if (!check.bad_id_cells.empty()) trapbdid(check.bad_id_cells);
    if (flags & mesh_check::nabors) {
        section("Nabors");
        if (!check.faces_link_as_listed()) check.each_cell(&mesh_checker::links_match_nodes);
    }
    if (flags & mesh_check::duplicates) {
        section("DupNodes");
        check.duplicate_nodes();
    }
    if ((flags & mesh_check::balance) && dimension >= 2 && basis_of(check_basis).order >= 2) {
        section("Balance");
        check.each_cell(&mesh_checker::balance);
    }
}

void report_mesh_fault(coremesh& mesh, const std::string& message, const char* title) {
    debug_print("EEK! %s\n", message.c_str());
    MB::traceback();
    mesh.print(debug_stream(), title);
    debug_print("EEK! %s\n", message.c_str());
    std::fflush(debug_stream());
}

void coremesh::trap_tangle(const std::string& message, point3 where) {
    const std::string place =
        dimension == 3
            ? strformat("\nMesh is tangled near (%g,%g,%g)!\n", where.x, where.y, where.z)
            : strformat("\nMesh is tangled near (%g,%g)!\n", where.x, where.y);
    if (!dialog::yesnodlg("Error", message + place + "\nContinue?", "Yes", "No")) trap_run();
    traps_armed = false;
}

void coremesh::traparea(int cell) {
    if (!traps_armed) return;
    const std::string message = strformat("Cell %d Is Inverted!", cell);
    report_mesh_fault(*this, message, "BAD AREA");
    if (dimension == 3) debugmesh::trap_cell(*this, cell, message);
    trap_tangle(message, vertex_mean(cell));
}

void coremesh::trapdupnodecell(int node, int cell) {
    spring_trap(*this, strformat("Node %d Cell %d Appears Twice!\n", node, cell), "BAD NODECELL",
                POS[node]);
}

void coremesh::trapnodecell(int node, int cell) {
    spring_trap(*this, strformat("Node %d Cell %d Nonreciprocal!\n", node, cell), "BAD NODECELL",
                POS[node]);
}

void coremesh::trapnodix(int cell, int node) {
    if (!traps_armed) return;
    const std::string message = strformat("Cell %d Vertex %d Nonreciprocal!", cell, node);
    report_mesh_fault(*this, message, "BAD NODIX");
    if (node != 0) trap_tangle(message, POS[node]);
}

void coremesh::trapnabor(int cell, int value) {
    spring_trap(*this, strformat("Cell %d Nabor %d Nonreciprocal!", cell, value), "BAD NABOR",
                vertex_mean(cell));
}

void coremesh::trapskewnode(int cell, int a, int b) {
    spring_trap(*this, strformat("Cell %d Node (%d,%d) Segment is Unbalanced!", cell, a, b),
                "SKEWED NODE", POS[a]);
}

void coremesh::trapdupnode(int a, int b) {
    spring_trap(*this, strformat("Node %d Duplicates Node %d!", a, b), "DUPLICATE NODE", POS[a]);
}

void coremesh::trapbdid(const lvector& cells) {
    if (!traps_armed) return;
    const std::string message = strformat("EEK! %d INCONSISTENT BOUNDARY IDS!", cells.size());
    debug_print("%s\n", message.c_str());
    MB::traceback();
    lvector nodes;
    for (const int cell : cells) {
        print_cell1(debug_stream(), cell);
        for (const int node : NODIX.row(cell)) nodes.push_unique(node);
    }
    for (const int node : nodes) print_node(debug_stream(), node);
    if (!dialog::ask_yes_no("Error", message + " Continue?")) trap_run();
}
