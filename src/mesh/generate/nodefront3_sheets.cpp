// A layer much thinner than its cells is filled directly, with three cells for each prism between
// a triangle of one lid and the triangle that faces it on the other.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "baselib/text/bstring.h"
#include "graphics/dialog.h"
#include "mesh/core/coremesh3.h"
#include "mesh/generate/nodefront3.h"

namespace {

constexpr double thickest_sheet = 0.1;  ///< in cell sizes
constexpr double upright_margin = 0.1;  ///< radians, of the wall beside a prism
constexpr double partner_reach = 1.1;   ///< in thicknesses

/// The corners of a prism: p1 to p3 on the triangle in hand, q1 to q3 facing them, and m on a
/// diagonal that has been split.
enum corner { p1, p2, p3, q1, q2, q3, m };
using closure = std::array<corner, 4>;

/// A code has a digit for each wall, (p2, p3), (p3, p1) and (p1, p2): 1 when its diagonal rises
/// from the second corner, 2 from the first, 0 when it has none yet.
struct pattern {
    std::vector<int> codes;
    std::vector<closure> closures;
    std::optional<closure>
        chop;  ///< diagonals that chase each other leave no cut without a new node
};

const pattern patterns[] = {
    {{0x111}, {{p1, p2, p3, m}, {m, p3, p1, q3}}, closure{p2, p3, p1, q3}},
    {{0x222}, {{p1, p2, p3, m}, {m, p1, p2, q2}}, closure{p3, p1, p2, q2}},
    {{0x210, 0x212, 0x200}, {{p1, p2, p3, q3}, {p1, p2, q3, q2}, {p1, q2, q3, q1}}, {}},
    {{0x110, 0x112, 0x100}, {{p1, p2, p3, q2}, {p1, q2, p3, q3}, {p1, q2, q3, q1}}, {}},
    {{0x220, 0x221}, {{p2, p3, p1, q1}, {p2, p3, q1, q3}, {p2, q3, q1, q2}}, {}},
    {{0x120, 0x121}, {{p2, p3, p1, q1}, {q1, p2, p3, q2}, {q1, q2, p3, q3}}, {}},
};

}  // namespace

int nodefront3::sheet_links() {
    node_resize();
    cell_resize();
    for (int cell = 1; cell <= work_->cell_count(); ++cell) face_data(cell);
    for (int node = 1; node <= work_->node_count(); ++node) rebuild_vertex(node);
    build_tacos();
    int total = 0;
    for (int made = 1; made > 0; total += made) {
        made = 0;
        for (int cell = 1; cell <= work_->cell_count(); ++cell)
            if (work_->cell_active(cell) && work_->CELLREG[cell]) made += link_facing(cell);
    }
    return total;
}

/// Links a triangle of a lid to the one facing it, if an upright wall stands on one of its sides.
/// The lids are told apart by the faces loaded with and without reversal, so that a lid of several
/// faces counts whole, not only its first and its last face.
int nodefront3::link_facing(int cell) {
    const int id = work_->CELLREG[cell];
    const bool on_lower = lower_ids_.contains(id);
    if (!on_lower && !upper_ids_.contains(id)) return 0;
    const lvector& other_lid = on_lower ? upper_ids_ : lower_ids_;
    for (int side = 1; side <= 3; ++side) {
        const int nb = work_->NABOR(cell, side);
        const int facing = nb > 0 ? work_->find_side(nb, cell) : 0;
        if (facing == 0) continue;
        const int a = work_->NODIX(cell, side), e1 = work_->NODIX(cell, side % 3 + 1),
                  e2 = work_->NODIX(cell, (side + 1) % 3 + 1);
        const int b = work_->NODIX(nb, facing);
        const double angle = planed::angle(patches_[cell].N, patches_[nb].N, at(e1) - at(e2));
        const double thickness = patches_[cell].distance(at(b));
        if (std::abs(angle - std::numbers::pi / 2) >= upright_margin ||
            thickness >=
                thickest_sheet * std::min(target_.SCALE[parent_[b]], target_.SCALE[parent_[a]]))
            continue;
        const triangle p{a, e1, e2};
        for (const int facing : lvector{work_->nodecells[b]}) {
            if (!work_->cell_active(facing) || !other_lid.contains(work_->CELLREG[facing]))
                continue;
            triangle q{};
            for (int k = 0; k < 3; ++k)
                for (int corner = 1; corner <= 3; ++corner)
                    if (const int node = work_->NODIX(facing, corner);
                        node != p[k] && distance(at(node), at(p[k])) < partner_reach * thickness)
                        q[k] = node;
            if (q[0] && q[1] && q[2] && front_cell(q[0], q[2], q[1]) == facing)
                return sheet_link(p, q);
        }
    }
    return 0;
}

/// Returns the number of cells made; 0 when no turn of the prism fits a pattern, or when the wall
/// on the prism's side (p2, p3) has a node between a corner and its partner.
int nodefront3::sheet_link(triangle p, triangle q) {
    const auto joined = [&](int x, int y) { return work_->common_cell(x, y) != 0; };
    // Cells on the corners alone would span the wall's split edge, whose triangles would then be
    // closed by flat cells; such a prism is left to the rest of the front. (The corner p1 may
    // well have no link yet: the walls beside it are often made by the prism's own cells.)
    const bool missing_2 = !joined(p[1], q[1]), missing_3 = !joined(p[2], q[2]);
    if (missing_2) pause_box("MISSING 2-2 LINK");
    if (missing_3) pause_box("MISSING 3-3 LINK");
    if (missing_2 || missing_3) return 0;
    for (int turn = 0; turn < 3; ++turn) {
        std::array<int, 7> node{p[turn], p[(turn + 1) % 3], p[(turn + 2) % 3],
                                q[turn], q[(turn + 1) % 3], q[(turn + 2) % 3]};
        const auto digit = [&](int first, int second) {
            return joined(node[q1 + first], node[second])   ? 1
                   : joined(node[q1 + second], node[first]) ? 2
                                                            : 0;
        };
        const int code = digit(p2, p3) << 8 | digit(p3, p1) << 4 | digit(p1, p2);
        const pattern* fit = std::ranges::find_if(
            patterns, [&](const pattern& row) { return std::ranges::count(row.codes, code); });
        if (fit == std::end(patterns)) continue;
        if (const auto& chop = fit->chop) {
            node[m] =
                split_taco(node[(*chop)[0]], node[(*chop)[1]], node[(*chop)[2]], node[(*chop)[3]]);
            if (!node[m]) continue;
        }
        // A prism that would hold another part of the front, whichever way it is cut, is left to
        // the rest of the front.
        if (std::ranges::any_of(fit->closures, [&](const closure& c) {
                return swallows_front({node[c[0]], node[c[1]], node[c[2]], node[c[3]]});
            }))
            return 0;
        int made = 0;
        for (const closure& c : fit->closures)
            made += simple_taco(node[c[0]], node[c[1]], node[c[2]], node[c[3]]);
        if (made < std::ssize(fit->closures)) sheet_link_failed(code);
        breathe();
        return made;
    }
    return 0;
}

void nodefront3::sheet_link_failed(int code) {
    pause_box(strformat("SHEET_LINK %03x FAILED!", code));
}

/// Closes the taco on the front triangles (a, e1, e2) and (e1, b, e2) without looking for
/// obstacles; 0 when the cell would not be positive, or when a triangle is gone because an earlier
/// closure of the same prism was refused for that reason.
int nodefront3::simple_taco(int a, int e1, int e2, int b) {
    const int c = front_cell(a, e1, e2), nb = front_cell(e1, b, e2);
    if (c == 0 || nb == 0 || !(coremesh3::tet4_vol(at(a), at(e1), at(e2), at(b)) > 0)) return 0;
    const int beside_e2 = front_cell(a, e2, b), beside_e1 = front_cell(a, b, e1);
    if (work_->common_cell(a, b) && beside_e2 == 0 && beside_e1 == 0)
        return pinchout(e2, e1, b, a, pinch_list_);
    close_taco(a, e1, e2, b, c, nb);
    return 1;
}
