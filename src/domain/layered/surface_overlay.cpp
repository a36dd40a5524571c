#include "domain/layered/surface_overlay.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "domain/layered/domainspec.h"
#include "expr/tree.h"

namespace {

/// What lies at one point: the regions of the surface and of the layers below and above it, and
/// the imprinted outlines around it.
struct column {
    int region = 0, below = 0, above = 0;
    std::vector<int> outlines;

    auto operator<=>(const column&) const = default;
};

/// Those of the script's regions on `shape` that are a mere feature on some surface. Dividing along
/// them gives surfaces that lie on each other the same pieces.
std::vector<int> imprinted_outlines(const domainspec& spec, const domain& shape) {
    std::vector<int> outlines;
    for (const regionrec& region : shape.regionlist) {
        const auto is_imprinted = [&](const domain& surface) {
            const int copy = surface.regionlist.match_region(region.base);
            return copy && surface.regionlist[copy].kind == region_kind::featurereg;
        };
        if (spec.regionlist[region.base].kind != region_kind::featurereg &&
            std::ranges::any_of(spec.surfaces, is_imprinted))
            outlines.push_back(region.base);
    }
    return outlines;
}

/// Appends a region like `model` with one empty loop. Being later, it wins where they overlap.
int add_piece(domain& shape, int model) {
    const int piece = shape.regionlist.copy_region(shape.regionlist[model]);
    shape.regionlist[piece].loops = {shape.looplist.new_loop()};
    for (treevector* functions : {&shape.regsurf, &shape.regsurfgrad, &shape.regsurfcurv})
        functions->push(trees::copy((*functions)[model]));
    shape.regmat.push(shape.regmat[model]);
    if (shape.alignregs.contains(model)) shape.alignregs.push(piece);
    return piece;
}

/// Enters the new regions beside an edge in their loops, and lists them at the edge.
void retag_edge(domain& shape, edgerec& edge, int first_piece) {
    edge.regions = {edge.left, edge.right};
    edge.regions.drop_zeros();
    if (edge.left == edge.right) return;
    edge.feature = false;
    for (const auto& [region, sense] : {std::pair{edge.left, 1}, {edge.right, -1}})
        if (region >= first_piece)
            shape.looplist.add_to_loop(shape.regionlist[region].loops.front(), sense * edge.number);
}

}  // namespace

vector1<layers_beside> overlay_layers(domainspec& spec, int surface) {
    domain& shape = spec.surfaces[surface];
    const int first_piece = shape.regionlist.size() + 1;
    std::map<column, int> pieces;
    tfvector claimed(shape.regionlist.size());
    const std::vector<int> outlines = imprinted_outlines(spec, shape);
    const auto piece_at = [&](point2 p, int region) {
        if (!region) return 0;
        std::vector<int> around = outlines;
        std::erase_if(around,
                      [&](int r) { return spec.test_region(p, r) == region_side::outside; });
        int& piece = pieces[{region, surface > 1 ? spec.layers[surface - 1].find_region(p) : 0,
                             spec.layers[surface].find_region(p), around}];
        if (!piece)
            piece = std::exchange(claimed[region], true) ? add_piece(shape, region) : region;
        return piece;
    };
    for (edgerec& edge : shape.edgelist) {
        if (!edge.live) continue;
        const auto [left, right] = shape.points_beside(edge);
        edge.left = piece_at(left, edge.left);
        edge.right = piece_at(right, edge.right);
    }
    vector1<layers_beside> beside;
    beside.assign(shape.regionlist.size(), {});
    for (const auto& [where, piece] : pieces) beside[piece] = {where.below, where.above};
    if (shape.regionlist.size() < first_piece) return beside;

    for (edgerec& edge : shape.edgelist) retag_edge(shape, edge, first_piece);
    for (jointrec& joint : shape.jointlist) {
        joint.regions.clear();
        for (const int e : joint.edges) joint.regions.merge_unique(shape.edgelist[e].regions);
    }
    return beside;
}
