/*
 * Rebuilds a mesh stored in a transfer file inside the run's mesh, and refuses it as soon as a
 * reference fails to fit the local domain. Control runs from `importmesh` into `importer::copy`,
 * which compares dimension and basis, sizes the arrays, then copies nodes, then cells, and last
 * rebuilds neighbours, materials and periodic links. That order matters: cells refer to nodes
 * already entered, and linking needs the finished cell lists. File and mesh are tied together by
 * `node_numbers` and `cell_numbers`, which turn positions in the stored mesh into numbers in the
 * new one.
 */
#include "mesh/generate/mesh_import.h"

#include <algorithm>

#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "baselib/text/bstring.h"
#include "domain/plane/domain.h"
#include "mesh/core/coremesh2.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/plane_mesh.h"
#include "plot/export/transfer_table.h"
#include "plot/status.h"
#include "solve/pdedat.h"

namespace impmesh {
namespace {

/// Copies the mesh of a transfer file under the numbers it was written with, checking every
/// reference to the domain against the local one.
class importer {
public:
    // The mesh must have its domain attached by now, as `start_mesh` does. Only references are
    // kept, so the mesh and the record must outlive the importer.
    importer(compmesh& mesh, const transfer_record& file)
        : mesh_{mesh}, shape_{*mesh.domain}, file_{file}, source_{file.mesh} {}

    void copy(basis_id wanted) {
        require(source_.dimension == basis_of(wanted).dimension, "Different Number of Dimensions");
        // The mesh takes the file's basis; a run of another order would assemble on the wrong
        // nodes, so it is refused rather than followed.
        require(source_.basis == wanted, "Different Element Order");
        make_room();
        for (int node = 1; node <= source_.node_count(); ++node) copy_node(node);
        for (int cell = 1; cell <= source_.cell_count(); ++cell) copy_cell(cell);
        // Active nodes must have cells and inactive numbers must have none. This catches both a
        // stray node and a cell that names a number no node was copied to.
        for (int node = 1; node <= mesh_.node_count(); ++node)
            require(mesh_.node_active(node) != mesh_.nodecells[node].empty(), "Node Without Cells");
        link_cells();
        if (mesh_.periodic) link_images();
    }

private:
    // Callers index arrays straight after a check, so they rely on a failed one not coming back
    // here.
    void require(bool holds, const char* mismatch) const {
        if (holds) return;
        parse_error(file_.position, strformat("%s\nTransferred mesh does not match local domain!\n"
                                              "(Boundary descriptions must match exactly.)",
                                              mismatch));
    }
    void require_item(int number, int count, const char* mismatch) const {
        require(number >= 1 && number <= count, mismatch);
    }
    /// A joint, an edge or a face, by its dimension.
    void require_boundary(int dimension, int number) const {
        // The dimension is the item's own, not the mesh's: the sides of a 3D cell are faces (2),
        // those of a 2D cell edges (1), those of a 1D cell joints (0).
        if (dimension == 0)
            require_item(number, shape_.jointlist.size(), "Different Number of Joints");
        if (dimension == 1)
            require_item(number, shape_.edgelist.size(), "Different Number of Edges");
        if (dimension == 2)
            require_item(number, shape_.facelist.size(), "Different Number of Faces");
    }

    void make_room() {
        // Room goes by the highest number, not the count, since numbers may have gaps: nodes
        // numbered 1, 2 and 7 need seven places, and 3 to 6 stay inactive.
        const int nodes = std::ranges::max(file_.node_numbers);
        const int cells = std::ranges::max(file_.cell_numbers);
        // Replaces the linear basis that `start_mesh` set; `copy` has already checked that the
        // file's basis is the run's.
        mesh_.set_basis(source_.basis);
        mesh_.periodic = file_.has_images;
        debug_print("IMPORTMESH NDIM=%d NB=%d NAB=%d NODES=%d CELLS=%d imaging=%d\n",
                    mesh_.dimension, mesh_.nodes_per_cell, mesh_.sides(), nodes, cells,
                    mesh_.periodic);
        mesh_.edge_nodes.assign(shape_.edgelist.size(), {});
        mesh_.joint_nodes.assign(shape_.jointlist.size(), 0);
        mesh_.more_nodes(nodes);
        mesh_.more_cells(cells);
    }

    void copy_node(int from) {
        const int node = file_.node_numbers[from], item = source_.KINDEX[from];
        // Several stored nodes may carry one number. The first sets position, kind and image; the
        // later ones add nothing, so the node enters its edge's list just once.
        if (mesh_.node_active(node)) return;  // it lies between two materials
        mesh_.mark_node(node, node_flag::active);
        mesh_.POS[node] = source_.POS[from];
        mesh_.set_node_kind(node, source_.NODEKIND[from], item);
        if (mesh_.periodic) mesh_.IMAGE[node] = file_.node_images[from];
        switch (mesh_.NODEKIND[node]) {
        case node_kind::interior: break;
        case node_kind::joint: enter_joint(node, item); break;
        case node_kind::edge:
            require_boundary(1, item);
            mesh_.edge_nodes[item].push(node);
            break;
        case node_kind::face: require_boundary(2, item); break;
        default: require(false, "Illegal Node Kind");
        }
    }

    void enter_joint(int node, int number) {
        require_boundary(0, number);
        const jointrec& joint = shape_.jointlist[number];
        const double tolerance = shape_.bounds.gridlock;
        const point3 p = mesh_.POS[node];
        require(distance(p, joint.point) <= tolerance, "Joint Positions Differ");
        mesh_.joint_nodes[number] = node;
        // An end node belongs to every edge that meets at its joint, so it is filed with each of
        // them, once even if the joint lists an edge twice.
        for (const int e : joint.edges) {
            require(shape_.edgelist[e].edge_distance(shape_.jointlist, p, tolerance) <= tolerance,
                    "Edge Layout Differs");
            mesh_.edge_nodes[e].push_unique(node);
        }
    }

    void copy_cell(int from) {
        const int cell = file_.cell_numbers[from], region = source_.CELLREG[from];
        require(!mesh_.cell_active(cell), "Duplicate Cell Number");
        require_item(region, shape_.regionlist.size(), "Different Number of Regions");
        require(shape_.regionlist[region].included(), "Different Number of Regions");
        // The stored material is only checked for range; `link_cells` sets the one that the mesh
        // keeps.
        require_item(source_.CELLMAT[from], shape_.regionlist.size(),
                     "Different Number of Materials");
        mesh_.mark_cell(cell, cell_flag::active);
        mesh_.CELLREG[cell] = region;
        mesh_.XBASIS[cell] = source_.XBASIS[from];
        // The assignment inside the condition copies the side's boundary number and tests it at
        // once; 0 marks a side on no boundary and needs no check.
        for (int side = 1; side <= mesh_.sides(); ++side)
            if (const int id = mesh_.BDID(cell, side) = source_.BDID(from, side))
                require_boundary(mesh_.dimension - 1, id);
        for (int k = 1; k <= mesh_.nodes_per_cell; ++k) {
            // `NODIX` in the file holds stored positions, so each goes through `node_numbers`. Two
            // corners that map to one number would collapse the cell, and are refused.
            const int node = file_.node_numbers[source_.NODIX(from, k)];
            require(mesh_.find_node(cell, node) == 0, "Duplicate Node Number");
            mesh_.NODIX(cell, k) = node;
            mesh_.new_nodecell(node, cell);
        }
    }

    /// The local script decides the materials: its regions may share definitions differently.
    void link_cells() {
        // Edge nodes were gathered in the order of the file, joints among them, so they must be
        // put in order along each edge.
        if (mesh_.dimension > 1) compmesh2::order_all_bnodes(mesh_, mesh_.edge_nodes);
        if (mesh_.dimension == 2) coremesh2::resolve_nabors2(mesh_);
        if (mesh_.dimension == 3) {
            coremesh3::resolve_nabors3(mesh_);
            shape_.sort_materials();
        }
        for (int cell = 1; cell <= mesh_.cell_count(); ++cell)
            mesh_.CELLMAT[cell] = shape_.regmat.get(mesh_.CELLREG[cell]);
    }

    void link_images() {
        // Images must pair up both ways: if node 3 has image 8, node 8 must have image 3.
        for (int node = 1; node <= mesh_.node_count(); ++node)
            if (const int image = mesh_.IMAGE[node]; image && mesh_.IMAGE.get(image) != node)
                exec_err("Image nodes don't match");
        // Neighbours are matched before the next loop clears any images, so that pairs about to be
        // dropped still take part. Both nodes of a dropped pair are cleared, as the test there is
        // the same seen from either.
        for (int node = 1; node <= mesh_.node_count(); ++node)
            if (mesh_.IMAGE[node] > 0) mesh_.match_nabors(node, mesh_.IMAGE[node]);
        // Only the side of a periodic boundary that carries the map knows of it.
        for (int node = 1; node <= mesh_.node_count(); ++node)
            if (const int image = mesh_.IMAGE[node]; image && !is_linked(node) && !is_linked(image))
                mesh_.IMAGE[node] = 0;
    }

    /// Whether the local domain has a periodic or a jump boundary where the node lies.
    bool is_linked(int node) const {
        const auto linked = [](const auto& item) {
            return item.pimage || item.psource || item.jump;
        };
        const auto edge_linked = [&](int e) { return linked(shape_.edgelist[e]); };
        const int item = mesh_.KINDEX[node];
        switch (mesh_.NODEKIND[node]) {
        case node_kind::joint:
            // A joint counts as linked through any edge that meets there.
            return std::ranges::any_of(shape_.jointlist[item].edges, edge_linked);
        case node_kind::edge: return edge_linked(item);
        case node_kind::face: return linked(shape_.facelist[item]);
        default: return false;
        }
    }

    compmesh& mesh_;
    domain& shape_;
    const transfer_record& file_;
    const compmesh& source_;
};

}  // namespace

bool requested(const pdedat& run) { return run.transfers->mesh_source != nullptr; }

// Call only when `requested` holds, since the source is dereferenced unchecked.
void importmesh(pdedat& run) {
    const trace_scope trace{"impmesh::importmesh"};
    importer{*run.mesh, *run.transfers->mesh_source}.copy(run.basis);
    doplot::status_mesh(run, *run.mesh);
}

}  // namespace impmesh
