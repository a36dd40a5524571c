// Where an integral or a boundary position acts: from its selectors to masks over the domain.
#include <cstdlib>
#include <iterator>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "domain/layered/domainspec.h"
#include "expr/tree.h"
#include "graphics/dialog.h"
#include "mesh/core/compmesh.h"
#include "solve/fitting.h"
#include "solve/pdedat.h"

namespace {

/// Whether a name that is not found is a script error.
enum class lookup { lenient, strict };

enum class level_choice { none, lower, upper };

/// Reads the names at positions 1 to 3 as items of the script's domain. Each lookup gives 0 for a
/// position without a name, and marks the position when it knows the name.
class selector_names {
public:
    // Clearing the marks here makes refuse_unknown judge only the lookups made through this
    // object.
    explicit selector_names(fitrec& fit) : fit_{fit}, script_{*fit.run->domain} {
        fit.selector_used = {};
    }

    int surface(int position) { return mark(position, find(position, &domain::find_sheet_name)); }

    int layer(int position, lookup how) {
        if (!restricts(position)) return 0;
        return require(position, find(position, &domain::find_layer_name), how, "Can't Find Layer ");
    }

    // Even a lenient lookup refuses a region that is found but not included; leniency covers only
    // unknown names.
    int region(int position, lookup how) {
        if (!restricts(position)) return 0;
        const int found =
            require(position, find(position, &domain::find_region_name), how, "Can't Find Region ");
        if (found != 0 && !script_.regionlist[found].included())
            refuse(name(position) + " Does not Enclose a REGION");
        return found;
    }

    /// A boundary path, or the first path of a feature.
    int path(int position, lookup how) {
        if (name(position).empty()) return 0;
        // Boundary names are tried before ALL is recognized, so a boundary with that very name is
        // still found.
        if (const int loop = script_.looplist.find_loop_name(name(position))) return mark(position, loop);
        if (!restricts(position)) return 0;
        const int found =
            require(position, find(position, &domain::find_region_name), how, "Can't Find FEATURE ");
        if (found == 0) return 0;
        const regionrec& feature = script_.regionlist[found];
        // Loop numbers may be signed, and the sign is dropped because callers index a list with
        // the result or compare it as a plain path number.
        if (feature.kind == region_kind::featurereg) return std::abs(feature.loops.get(1));
        if (how == lookup::strict) refuse(name(position) + " Does not Label a BOUNDARY");
        return 0;
    }

    level_choice level(int position) {
        const bool upper = bstring::equal_nocase(name(position), "UPPER");
        if (!mark(position, upper || bstring::equal_nocase(name(position), "LOWER")))
            return level_choice::none;
        return upper ? level_choice::upper : level_choice::lower;
    }

    // Must follow the last lookup: lenient lookups pass over unknown names in silence, and a name
    // that none of them marked is reported here.
    void refuse_unknown() const {
        for (int position = 1; position <= std::ssize(fit_.selector_used); ++position)
            if (!name(position).empty() && !fit_.selector_used[position - 1])
                refuse("The Selector " + name(position) + " is Undefined");
    }

private:
    [[nodiscard]] std::string name(int position) const { return fit_.selector_names.get(position); }
    [[nodiscard]] bool restricts(int position) const {
        return !name(position).empty() && !bstring::equal_nocase(name(position), "ALL");
    }
    int find(int position, int (domain::*search)(const std::string&) const) const {
        return name(position).empty() ? 0 : (script_.*search)(name(position));
    }
    int mark(int position, int found) {
        if (found != 0) fit_.selector_used[position - 1] = true;
        return found;
    }
    int require(int position, int found, lookup how, const char* complaint) {
        if (found == 0 && how == lookup::strict) refuse(complaint + name(position));
        return mark(position, found);
    }
    [[noreturn]] void refuse(const std::string& text) const { parse_error(fit_.position, text); }

    fitrec& fit_;
    const domain& script_;
};

// Returns the mesh's domain, whose numbering the masks follow, while selector_names searches the
// script's domain. In a solid, a compartment's `base` and `layer` relate the two.
const domain& reset_masks(fitrec& fit) {
    const domain& geometry = *fit.run->mesh->domain;
    fit.region_mask = fit.face_mask = fit.edge_mask = {};
    fit.region_mask.resize(geometry.regionlist.size());
    return geometry;
}

// An empty mask is questioned only when blindintegrals is off. Continue leaves the mask empty;
// Quit raises the error, at the argument if there is one.
void question_if_empty(const fitrec& fit, const bitvector& mask, const char* complaint) {
    if (mask.count() > 0 || fit.run->settings.blindintegrals ||
        dialog::yesnodlg("Error", complaint, "Continue", "Quit"))
        return;
    if (fit.argument) parse_error_at(fit.argument, complaint);
    parse_error(fit.position, complaint);
}

/// Selects the faces of a solid, each with the compartment from which it is evaluated.
class face_selector {
public:
    explicit face_selector(fitrec& fit) : fit_{fit}, solid_{reset_masks(fit)} {
        selector_names names{fit};
        // A number outranks a name. After a surface, position 2 is tried as a region, and the
        // layer or level is read from position 3, or from position 2 if no region was found there:
        // a surface followed by UPPER gives region 0, last 2 and the upper level.
        surface_ = fit.selector1 > 0 ? fit.selector1 : names.surface(1);
        if (surface_ > 0) {
            region_ = fit.selector2 > 0 ? fit.selector2 : names.region(2, lookup::lenient);
            const int last = region_ > 0 ? 3 : 2;
            layer_ = names.layer(last, lookup::lenient);
            if (layer_ == 0) level_ = names.level(last);
        } else {
            // Without a surface, position 1 is a path or else a region, and position 2 a layer.
            // Position 3 is read only when both path and layer are known; otherwise a name there
            // is refused below.
            path_ = names.path(1, lookup::lenient);
            if (path_ == 0) region_ = names.region(1, lookup::lenient);
            layer_ = fit.selector2 > 0 ? fit.selector2 : names.layer(2, lookup::lenient);
            if (path_ > 0 && layer_ > 0) region_ = names.region(3, lookup::lenient);
        }
        names.refuse_unknown();
    }

    void select_faces() {
        for (int number = 1; number <= solid_.facelist.size(); ++number) {
            const facerec& face = solid_.facelist[number];
            if (!face.live) continue;
            const int side = surface_ > 0 ? side_on_surface(face)
                             : path_ > 0  ? side_on_path(face)
                                          : side_on_hull(face);
            if (side == not_selected) continue;
            fit_.face_mask.set_bit(number);
            // Side 0 selects the face without a compartment to evaluate it from, so only face_mask
            // records it.
            if (side > 0) fit_.region_mask.set_bit(side);
        }
    }

private:
    static constexpr int not_selected = -1;

    [[nodiscard]] bool usable(int compartment) const {
        return compartment > 0 && solid_.regionlist[compartment].included() &&
               !solid_.regionlist[compartment].isvoid;
    }
    // Compartments of one region in different layers share a `base`, so this matches the region in
    // any layer.
    [[nodiscard]] bool in_region(int compartment) const {
        return compartment > 0 && solid_.regionlist[compartment].base == region_;
    }

    [[nodiscard]] int side_on_surface(const facerec& face) const {
        if (face.kind != face_kind::surface || face.level != surface_ ||
            (region_ > 0 && face.base != region_))
            return not_selected;
        const auto [lower, upper] = face.regions;
        // Layer n lies between surfaces n and n + 1. For layer 2, surface 2 is evaluated from its
        // upper side and surface 3 from its lower; another surface gives 0.
        if (layer_ > 0) return surface_ == layer_ ? upper : surface_ == layer_ + 1 ? lower : 0;
        // The level matters only when both sides are usable; without one, the upper side is taken.
        if (usable(lower) && usable(upper)) return level_ == level_choice::lower ? lower : upper;
        return usable(upper) || lower <= 0 ? upper : lower;
    }

    [[nodiscard]] int side_on_path(const facerec& face) const {
        if (face.kind != face_kind::sidewall || face.bloops.find_pm(path_) == 0 ||
            (layer_ > 0 && face.level != layer_))
            return not_selected;
        const auto [first, second] = face.regions;
        if (region_ > 0 && (in_region(first) || in_region(second)))
            return in_region(second) ? second : first;
        if (usable(first) != usable(second)) return usable(first) ? first : second;
        // Here both sides are usable or neither is. The larger number wins, which also puts a
        // compartment ahead of 0.
        return std::max(first, second);
    }

    /// The faces between what is selected and what is not.
    [[nodiscard]] int side_on_hull(const facerec& face) const {
        // Take compartments of region 3 in layers 1 and 2. With no layer given, both are selected
        // and the face between them is skipped; with layer 2 given, that face is taken from layer
        // 2's side. With neither region nor layer, each usable compartment counts, which leaves
        // the faces that border on something unusable.
        const auto selected = [&](int compartment) {
            if (region_ > 0 ? !in_region(compartment) : !usable(compartment)) return false;
            return layer_ == 0 || solid_.regionlist[compartment].layer == layer_;
        };
        const auto [first, second] = face.regions;
        if (selected(first) == selected(second)) return not_selected;
        return selected(first) ? first : second;
    }

    fitrec& fit_;
    const domain& solid_;
    int surface_ = 0, path_ = 0, region_ = 0, layer_ = 0;
    level_choice level_ = level_choice::none;
};

}  // namespace

void fitting::map_fit_regions(fitrec& fit) {
    const domain& geometry = reset_masks(fit);
    const bool layered = fit.run->dimension == 3;
    selector_names names{fit};
    int layer = 0;
    if (layered) layer = fit.selector2 > 0 ? fit.selector2 : names.layer(2, lookup::strict);
    // In a solid, a name that stands alone may be that of a layer.
    const bool may_be_layer = layered && layer == 0;
    const int region = fit.selector1 > 0
                           ? fit.selector1
                           : names.region(1, may_be_layer ? lookup::lenient : lookup::strict);
    // The region was tried first without complaint, so a lone name that is neither region nor
    // layer ends here, reported as a missing layer.
    if (may_be_layer && region == 0) layer = names.layer(1, lookup::strict);

    for (int r = 1; r <= geometry.regionlist.size(); ++r) {
        const regionrec& compartment = geometry.regionlist[r];
        // In the plane the selector is the region's own number; in a solid it matches each
        // compartment with that base.
        if ((region == 0 || (layered ? compartment.base : r) == region) &&
            (layer == 0 || compartment.layer == layer))
            fit.region_mask.set_bit(r);
    }
    question_if_empty(fit, fit.region_mask, "No Evaluation Regions Found for Vol_Integral");
}

void fitting::map_fit_boundaries(fitrec& fit) {
    const domain& geometry = reset_masks(fit);
    selector_names names{fit};
    // Without a boundary selector the lookup gives 0, which max turns into 1, the first boundary.
    const int path = std::max(fit.selector1 > 0 ? fit.selector1 : names.path(1, lookup::strict), 1);
    const int region = fit.selector2 > 0 ? fit.selector2 : names.region(2, lookup::strict);
    // A number given directly has passed no lookup, so this test must come before looplist is
    // indexed.
    if (path > geometry.looplist.size())
        parse_error(fit.position, strformat("Can't Find Boundary %d", path));
    if (region > 0) fit.region_mask.set_bit(region);

    const auto is_meshed = [&](int r) { return r > 0 && geometry.regionlist[r].included(); };
    for (const int signed_edge : geometry.looplist[path].edges) {
        const edgerec& edge = geometry.edgelist[std::abs(signed_edge)];
        if (region > 0 && !edge.regions.contains(region)) continue;
        fit.edge_mask.set_bit(std::abs(signed_edge));
        // Without a region selector the edge is evaluated from its left if that is meshed, else
        // from its right, so an edge between two meshed regions marks only the left one. With a
        // selector, the mask already holds the region.
        const int side = is_meshed(edge.left) ? edge.left : edge.right;
        if (region == 0 && side > 0) fit.region_mask.set_bit(side);
    }
}

// Constructing the selector clears the masks and reads the names, and select_faces fills the
// masks, so the questions about empty ones come last.
void fitting::map_fit_faces(fitrec& fit) {
    face_selector{fit}.select_faces();
    question_if_empty(fit, fit.face_mask, "No Evaluation Faces Found\nfor Surf_Integral");
    question_if_empty(fit, fit.region_mask, "No Evaluation Regions Found\nfor Surf_Integral");
}
