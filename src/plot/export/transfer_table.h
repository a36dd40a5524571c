// What the TRANSFER and TRANSFERMESH inputs of a run have read.
#pragma once

#include <memory>
#include <string>

#include "baselib/containers/vector1.h"
#include "baselib/text/textloc.h"
#include "mesh/core/compmesh.h"

/// The contents of one transfer file. Its mesh has one block of nodes and cells for each material,
/// so a node between two materials occurs twice, with the values of each side.
struct transfer_record {
    struct variable {
        bool nodal = true;
        dvector values;  ///< by node of `mesh`; a constant has one
    };

    std::string file_name;
    textloc position;         ///< of the input's keyword
    int version = 0;          ///< 3, 4 or 5
    bool has_images = false;  ///< the file has periodic or jump boundaries

    compmesh mesh{nullptr, basis_id::no_basis, false, false};
    vector1<variable> variables;
    int bound_count = 0;  ///< the variables that have been given a name

    /// Place `at` with `mesh.finder` to interpolate a variable.
    elements cell;
    locator at{cell};

    // For TRANSFERMESH: what the nodes and cells of `mesh` were in the mesh that was written.
    lvector node_numbers;
    lvector cell_numbers;
    lvector node_images;
};

struct transfer_table {
    vector1<std::unique_ptr<transfer_record>> records;  ///< numbered like the `xferval` leaves
    const transfer_record* mesh_source = nullptr;       ///< the TRANSFERMESH input, if there is one
};
