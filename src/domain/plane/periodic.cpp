/*
 * Holds the periodic maps of a domain, copies them to another list with their edges renumbered,
 * and prints them. A map pairs source and image edges or faces with the expression trees that
 * carry one to the other.
 */
#include "domain/plane/periodic.h"

#include "baselib/containers/listing.h"
#include "expr/tree.h"
#include "expr/treeprint.h"

namespace {

lvector renumbered(const lvector& edges, const lvector& renumber) {
    // An empty table means that the numbers stay. Otherwise edges without a positive entry drop
    // out: with the table 2, 0, 1, the edges 1, 2, 3 become 2, 1.
    if (renumber.empty()) return edges;
    lvector kept;
    for (const int edge : edges)
        if (renumber.get(edge) > 0) kept.push(renumber[edge]);
    return kept;
}

}  // namespace

periodicrec::periodicrec() = default;
periodicrec::~periodicrec() = default;

int periodic::one_more() {
    append();
    return size();
}

void periodic::copy(const periodic& source, const lvector& renumber) {
    // Clearing comes first, so `source` must be a different list.
    clear();
    for (const periodicrec& from : source) {
        periodicrec& map = append();
        map.kind = from.kind;
        map.sign = from.sign;
        map.fromedge = renumbered(from.fromedge, renumber);
        map.toedge = renumbered(from.toedge, renumber);
        map.fromface = from.fromface;
        map.toface = from.toface;
        // The trees are duplicated, so the two lists do not share them.
        map.pmap = trees::copy(from.pmap);
        map.vmap = trees::copy(from.vmap);
    }
}

void periodic::print(std::FILE* out, const char* caption) const {
    std::fprintf(out, "\n        %s\n", caption);
    for (int i = 1; i <= size(); ++i) {
        const periodicrec& map = (*this)[i];
        std::fprintf(out, "PERIODIC %d \n", i);
        listing::print(out, map.fromedge, "FromEdge", 7, 10);
        listing::print(out, map.toedge, "ToEdge", 7, 10);
        listing::print(out, map.fromface, "FromFace", 7, 10);
        listing::print(out, map.toface, "ToFace", 7, 10);
        trees::print_tree(map.pmap, out, "PMAP");
        for (int k = 1; k <= map.vmap.size(); ++k) {
            std::fprintf(out, "VAR %d ", k);
            trees::print_tree(map.vmap[k], out, "VMAP");
        }
        map.warpfrom.print(out, "WARP FROM");
        map.warpto.print(out, "WARP TO");
    }
}
