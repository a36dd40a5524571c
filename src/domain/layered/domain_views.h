// Pictures of the plane domains of an extrusion, for the Domain Review and for warnings.
#pragma once

#include <optional>
#include <string>

#include "baselib/numeric/point.h"

class domain;
struct pdedat;

namespace domain_views {

/// Whether the user is stepping through the domain: by the Domain command or by DEBUG(DOMAIN).
bool reviewing(const pdedat& run);

/// Draws a surface or layer domain in the Mesh pane, with an "X" at `mark`.
void show_plane_domain(const domain& shape, std::optional<point2> mark = {});

/// During a review, draws the domain and, with `pause`, waits under a title made of the arguments.
void show_subdomain(const domain& shape, const char* word, int number, const std::string& name,
                    bool pause);

}  // namespace domain_views
