// The picture of the domain or mesh in the Mesh pane, which tells the user where a run stands.
#pragma once

#include <optional>
#include <string>

#include "baselib/numeric/point.h"

class coremesh;
class compmesh;
class domainspec;
struct drawframe;
struct pdedat;

/// Which faces of a three-dimensional mesh are shown, and in what colours.
struct mesh_view_options {
    int base_region = 0;     ///< 0 for all
    int layer = 0;           ///< 0 for all
    int colour_count = 0;    ///< 0 for the domain's number of regions or materials
    int colour_number = 0;   ///< above 0: every face takes this one colour
    bool all_faces = false;  ///< also draw the faces that are turned away from the eye
};

/// The arguments of the last status picture, kept in the run root to draw it again.
struct status_picture {
    bool is_domain = false;
    const compmesh* mesh = nullptr;
    int dimension = 0;
    std::string title;
    std::optional<point3> mark;
    mesh_view_options options;
};

namespace doplot {

/// Draws the run's domain, with an "X" at `mark`.
void status_domain(pdedat& run, const std::string& title = {}, std::optional<point3> mark = {});

/// Draws a mesh of the run as one of `dimension` dimensions (0: its own). Line meshes are not
/// drawn. Whoever releases the mesh before the run ends must call `forget_status_mesh`.
void status_mesh(pdedat& run, const compmesh& mesh, int dimension = 0,
                 const std::string& title = {}, const mesh_view_options& options = {});

/// The emptied Mesh pane, for a picture of the caller's own. Without that pane the frame has no
/// window, and what is drawn into it is never shown.
drawframe status_frame(pdedat& run);

/// Draws the last status picture again.
void status_mesh0(pdedat& run);

/// Makes sure that the remembered picture does not name `mesh`.
void forget_status_mesh(pdedat& run, const coremesh& mesh);

}  // namespace doplot
