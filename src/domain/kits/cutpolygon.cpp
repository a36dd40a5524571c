/*
 * Splits a ring of nodes into triangles by trying every triangulation of a polygon with as many
 * corners, taken from a table that is built once. The chords that the mesh already has are
 * collected first; then each cut is tested against them, the forbidden pairs and the tetrahedron
 * volumes, and the one with the shortest diagonals is kept. The work is done in ring positions
 * from 1, and only the chosen triangles are turned into mesh nodes. The lower bound on the
 * diagonal length needs none of these steps.
 */
#include "domain/kits/cutpolygon.h"

#include <algorithm>
#include <cmath>

#include "mesh/core/coremesh3.h"

namespace {

constexpr int most_corners = 10;
/// Of the largest cell of a cut.
constexpr double least_volume_share = 0.1;
/// Cuts whose diagonals differ in length by less than a thousandth tie; the more even volumes win.
constexpr double clearly_shorter = 0.999;
constexpr double no_longer = 1.001;
constexpr double clearly_more_even = 0.999;

/// Every triangulation has an ear. Cutting off each corner in turn and triangulating the rest finds
/// all, if those with an ear at an earlier corner are left out.
std::vector<cutpolygon::triangulation> with_one_more_corner(
    const std::vector<cutpolygon::triangulation>& smaller, int n) {
    // Wraps round the ring by one turn: 0 becomes n, and n + 1 becomes 1.
    const auto wrapped = [n](int corner) { return (corner + n - 1) % n + 1; };
    const auto ear = [&](int v) { return cutpolygon::triangle{wrapped(v - 1), v, wrapped(v + 1)}; };
    std::vector<cutpolygon::triangulation> all;
    for (int v = 1; v <= n; ++v)
        for (const cutpolygon::triangulation& rest : smaller) {
            cutpolygon::triangulation cut{ear(v)};
            // Corner k of the smaller polygon becomes v + k, which runs over all corners except v.
            // For n = 4 and v = 1 the ear is {4, 1, 2} and {1, 2, 3} becomes {2, 3, 4}.
            for (const auto [a, b, c] : rest)
                cut.push_back({wrapped(v + a), wrapped(v + b), wrapped(v + c)});
            bool known = false;
            // A cut with an ear at an earlier corner u was already made when u was cut off. The
            // comparison ignores the order in which a triangle names its corners.
            for (int u = 1; u < v; ++u)
                for (const cutpolygon::triangle& piece : cut)
                    known = known || std::ranges::is_permutation(piece, ear(u));
            if (!known) all.push_back(std::move(cut));
        }
    return all;
}

bool lists_pair(const lvector& pairs, int i, int j) {
    return pairs.contains(cutpolygon::pack(i, j)) || pairs.contains(cutpolygon::pack(j, i));
}

}  // namespace

const std::vector<cutpolygon::triangulation>& cutpolygon::triangulations(int n) {
    static const auto table = [] {
        std::array<std::vector<triangulation>, most_corners + 1> all;
        all[3] = {{{1, 2, 3}}};
        for (int corners = 4; corners <= most_corners; ++corners)
            all[corners] = with_one_more_corner(all[corners - 1], corners);
        // Changed only after the larger tables are built, since they take the corner order of
        // their last triangle from the first form.
        all[3] = {{{3, 1, 2}}};
        return all;
    }();
    return table[n];
}

void cutpolygon::find_diagonals(const coremesh& mesh, int apex, const lvector& ring,
                                lvector& forbidden) {
    const int n = ring.size();
    const auto is_sound = [&](int a, int b, int c) {
        return coremesh3::tet4_vol_nodes(mesh, ring[a], ring[b], ring[c], apex) > 0;
    };
    for (lvector* list : {&diag, &diagfrom, &diagto}) list->clear();
    // Neighbours are no chord, and neither are 1 and n, which the upper limit leaves out for i =
    // 1.
    for (int i = 1; i <= n; ++i)
        for (int j = i + 2; j <= n - (i == 1); ++j) {
            if (!mesh.common_cell_sifted(ring[i], ring[j])) continue;
            if (j == i + 2 ? !is_sound(j, i + 1, i) : i == 1 && j == n - 1 && !is_sound(n, j, 1))
                continue;
            diag.push(pack(i, j));
            diagfrom.push(ring[i]);
            diagto.push(ring[j]);
            // The pair may be listed either way round. The caller's list stays changed even if no
            // cut is found afterwards.
            forbidden.remove(pack(i, j));
            forbidden.remove(pack(j, i));
        }
}

double cutpolygon::least_rms(const coremesh& mesh, const lvector& ring) {
    const int n = ring.size();
    // A triangle has no diagonals, and a ring too large for the array gets 0, which is still a
    // lower bound.
    if (n <= 3 || n > most_corners) return 0;
    std::array<double, most_corners*(most_corners - 3) / 2> squares;
    int count = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = i + 2; j <= n - (i == 1); ++j)
            squares[count++] = norm2(mesh.POS[ring[i]] - mesh.POS[ring[j]]);
    // A ring of 6 has 9 chords, of which the 3 shortest are averaged.
    std::partial_sort(squares.begin(), squares.begin() + (n - 3), squares.begin() + count);
    double sum = 0;
    for (int k = 0; k < n - 3; ++k) sum += squares[k];
    return std::sqrt(sum / (n - 3));
}

int cutpolygon::cutup(const coremesh& mesh, int apex, const lvector& ring, lvector& forbidden) {
    const int n = ring.size();
    // On this return the fields keep what an earlier call left in them.
    if (n < 3 || n > largest_ring) return 0;
    find_diagonals(mesh, apex, ring, forbidden);
    rms = no_cut;
    double best_spread = no_cut;
    const triangulation* chosen = nullptr;
    for (const triangulation& cut : triangulations(n)) {
        double least = no_cut, most = 0, squares = 0;
        int kept = 0;
        // Stops as soon as one volume is too small beside the largest: 5, 1, 0.4 fails at 0.4,
        // which is not above 0.5. A forbidden side counts as volume 0 and a zero or negative
        // volume fails as well, because `most` never falls below 0.
        for (int t = 0; t < n - 2 && least > least_volume_share * most; ++t) {
            const auto [a, b, c] = cut[t];
            const double volume =
                lists_pair(forbidden, a, c)
                    ? 0
                    : coremesh3::tet4_vol_nodes(mesh, ring[a], ring[c], ring[b], apex);
            least = std::min(least, volume);
            most = std::max(most, volume);
            if (t == n - 3) break;  // the last triangle adds no diagonal
            kept += lists_pair(diag, a, c);
            squares += norm2(mesh.POS[ring[a]] - mesh.POS[ring[c]]);
        }
        // The volumes are tested again because the last one arrives just before the break. Two
        // existing diagonals that cross cannot both be kept, so then no cut passes.
        if (kept < diag.size() || !(least > least_volume_share * most)) continue;
        const double length = n > 3 ? std::sqrt(squares / (n - 3)) : 0;
        // With `rms` at 2, a length of 1.997 wins outright, while 2.001 wins only with a clearly
        // smaller spread of volumes. A tie can therefore raise `rms` slightly.
        if (length < clearly_shorter * rms ||
            (length < no_longer * rms && most - least < clearly_more_even * best_spread)) {
            rms = length;
            best_spread = most - least;
            chosen = &cut;
        }
    }

    // Without a cut both lists end up empty and `rms` stays at `no_cut`, but `longest` is not
    // renewed.
    tris.clear();
    sides.clear();
    if (!chosen) return 0;
    for (const auto [a, b, c] : *chosen) {
        tris.push_back({ring[a], ring[b], ring[c]});
        // Beyond three corners the last triangle repeats the diagonal of the one before it, as {4,
        // 1, 2} and {2, 3, 4} share side 2–4, so `longest` is the longest diagonal.
        sides.push(distance(mesh.POS[ring[a]], mesh.POS[ring[c]]));
    }
    longest = std::ranges::max(sides);
    return n - 2;
}
