// Faces: the pieces of extrusion surfaces and the sidewalls that bound the bricks of a solid.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "baselib/containers/record_list.h"
#include "baselib/containers/vector1.h"
#include "baselib/numeric/box.h"

class compmesh;
struct edgerec;
struct tree;
struct treecontext;

enum class face_kind { surface = 0, sidewall = 1 };

struct facerec {
    facerec();
    ~facerec();

    int number = 0;
    int bctag = 0;     ///< boundary-condition tag, 0 for none
    int base = 0;      ///< the script's region under a surface face, its edge under a sidewall
    int level = 0;     ///< the surface of a surface face, the layer of a sidewall
    int sheetreg = 0;  ///< of a surface face: its region in the surface domain
    int merge = 0;     ///< the face below that took its place where a layer is pinched out
    /// The bricks below and above, or left and right; 0 outside. The gradient points from the
    /// first to the second.
    std::array<int, 2> regions{};
    int periodic = 0;  ///< the periodic map that the face carries
    int pimage = 0;    ///< its image under that map
    int psource = 0;   ///< the face whose image this one is
    bool live = true;
    bool curved = false;
    bool jump = false;  ///< carries a JUMP or CONTACT condition
    face_kind kind = face_kind::surface;
    std::unique_ptr<tree> function;  ///< zero on the face
    std::unique_ptr<tree> gradient;  ///< a vector of three components
    lvector spaces;                  ///< mesh-spacing expressions that apply on it
    dbox3 box{};
    std::string name;
    lvector loops;                   ///< its rim
    lvector bloops;                  ///< of a sidewall: the script's loops that it stands on
    std::unique_ptr<compmesh> mesh;  ///< of a sidewall, while the layers are meshed

    /// Sets `function` and `gradient` to those of the wall over `edge`, positive to its right.
    /// The trees of a spline refer to the edge, which must outlive them.
    void face_function(const edgerec& edge, treecontext& context);

    void print(std::FILE* out) const;
};

class facevec : public record_list<facerec> {
public:
    int new_face(face_kind kind);
};
