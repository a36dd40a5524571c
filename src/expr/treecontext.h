// The context every symbolic operation works in.
#pragma once

struct formularec;
struct paramtable;
struct pdedat;

/// Says whose definitions apply and where to find them. It owns nothing. Users set `compartment`
/// directly before they expand, classify or differentiate a tree for another compartment.
struct treecontext {
    treecontext() = default;
    explicit treecontext(pdedat& root, int for_compartment = 0, int for_stage = 0) {
        init(&root, for_compartment, for_stage);
    }

    /// Attaches the context to a run and copies its dimension. Without a run, only trees free of
    /// parameters, variables and global operators can be processed.
    void init(pdedat* root, int for_compartment = 0, int for_stage = 0);

    int compartment = 0;  ///< 0 means the global definitions
    int stage = 0;        ///< picks the staged value for the value classification
    int dimension = 0;
    /// While set, the derivative of an integral operator with respect to a variable is the
    /// integral of the derivative of its body; otherwise it is 0.
    bool differentiate_integrals = false;
    pdedat* run = nullptr;
    formularec* formulas = nullptr;
    paramtable* parameters = nullptr;
};
