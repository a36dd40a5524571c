/*
 * Turns a path through the record's plot mesh into a chain of two-node cells. The chain is built
 * beside that mesh, which extend() still reads as its source, until finish() moves the chain into
 * its place. The nodes where pieces begin and end, and those at corners and material changes, are
 * noted in the record's lists as they are laid.
 */
#include "plot/line_chain.h"

#include <utility>

#include "mesh/core/compmesh.h"

line_chain::line_chain(plotbase& base)
    : base_{base}, chain_{std::make_unique<plotmesh>(basis_id::lin2, *base.mesh->domain)} {
    chain_->coord_dimension = base.mesh->dimension;
    base.marknodes.clear();
    base.labelnodes.clear();
}

int line_chain::lay_node(int material, point_flag flag) {
    const int node = chain_->new_node1(distance_, material);
    chain_->plot_points[node] = point_;
    chain_->point_flags.push(flag);
    return node;
}

void line_chain::end_piece() {
    // The exchange leaves 0 behind, so a second call, or one before the first cell, marks nothing.
    if (std::exchange(previous_cell_, 0) == 0) return;
    chain_->point_flags.back() = point_flag::last;
    base_.marknodes.push(chain_->node_count());
}

void line_chain::start_piece(double distance, point3 p) {
    end_piece();
    distance_ = distance;
    point_ = p;
}

void line_chain::extend(int source_cell, double distance, point3 p, bool corner) {
    const plotmesh& source = *base_.pmesh;
    const int material = source.CELLMAT[source_cell];
    const bool starts_piece = previous_cell_ == 0;
    const bool at_interface =
        !starts_piece && base_.resample && chain_->CELLMAT[previous_cell_] != material;
    // The extra node lies on top of the last one: if the chain ends at node 2, a corner lays node
    // 3 there and the new cell is {3, 4}.
    if (starts_piece || corner || at_interface) {
        const int node = lay_node(material, starts_piece ? point_flag::first : point_flag::inner);
        base_.marknodes.push(node);
        if (corner || node == 1) base_.labelnodes.push(node);
    }

    distance_ = distance;
    point_ = p;
    const int end = lay_node(material, point_flag::inner);
    const int cell = chain_->new_cell({end - 1, end}, source.CELLREG[source_cell]);
    chain_->CELLMAT[cell] = material;
    chain_->parents[cell] = source.parents[source_cell];
    chain_->NABOR(cell, 1) = previous_cell_;
    if (!starts_piece) chain_->NABOR(previous_cell_, 2) = cell;
    previous_cell_ = cell;
}

void line_chain::finish() {
    end_piece();
    base_.labelnodes.push_unique(chain_->node_count());
    base_.pmesh = std::move(chain_);
}
