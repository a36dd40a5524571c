// The domain record: its life, its listing and its names.
#include "domain/plane/domain.h"

#include "baselib/text/bstring.h"
#include "expr/tree.h"

namespace {

int find_name(const bstringvector& names, const std::string& name) {
    // Names count from 1, which leaves 0 free to mean not found. Unnamed entries are skipped, so
    // they can never match.
    for (int k = 1; k <= names.size(); ++k)
        if (!names[k].empty() && bstring::equal_nocase(names[k], name)) return k;
    return 0;
}

}  // namespace

domain::domain(pdedat* run) : problem{run} {}
// Defined here, where expr/tree.h is included: the header only declares tree, and destroying the
// unique_ptr<tree> lists needs the complete type.
domain::~domain() = default;

// Leaves problem and this domain's own item lists as they are; it does not clear them.
void domain::short_copy(const domain& source) {
    dim = source.dim;
    gridarc = source.gridarc;
    minspace = source.minspace;
    basesize = source.basesize;
    aspect = source.aspect;
    bounds = source.bounds;
    regionnames = source.regionnames;
    layernames = source.layernames;
    surfnames = source.surfnames;
}

void domain::print(std::FILE* out, const char* caption) const {
    if (caption) std::fprintf(out, "%s\n", caption);
    std::fprintf(out,
                 "%dD DOMAIN @%p has %5d Regions, %5d Loops, %5d Faces, %5d Edges, %5d Joints\n",
                 dim, static_cast<const void*>(this), regionlist.size(), looplist.size(),
                 facelist.size(), edgelist.size(), jointlist.size());
    // The binding goes by the order of the box's members, the lower corner first.
    const auto [low, high] = bounds.box;
    std::fprintf(out, "Bounds (%g,%g,%g) (%g,%g,%g)\n", low.x, low.y, low.z, high.x, high.y,
                 high.z);
    for (const regionrec& region : regionlist) region.print(out);
    for (const looprec& loop : looplist) loop.print(out);
    for (const facerec& face : facelist) face.print(out);
    for (const edgerec& edge : edgelist) edge.print(out);
    for (const jointrec& joint : jointlist) joint.print(out);
}

std::string domain::regionid(int region) const {
    // The region indexes the list unchecked, so it must be the number of an existing region.
    return regionid_layer(region, regionlist[region].layer);
}

std::string domain::regionid_layer(int region, int layer) const {
    std::string label;
    // The layer is passed separately, so a label can name another layer than the record's own. In
    // three dimensions, region 2 'core' in layer 1 'top' gives "Layer 1('top') Region 2('core')";
    // in a plane domain the label starts with the space before "Region".
    if (dim == 3) {
        const std::string name = layernames.get(layer);
        label = name.empty() ? strformat("Layer %d  ", layer)
                             : strformat("Layer %d('%s')", layer, name.c_str());
    }
    const regionrec& record = regionlist[region];
    label += strformat(" Region %d", record.number);
    return record.name.empty() ? label : label + "('" + record.name + "')";
}

int domain::find_region_name(const std::string& name) const {
    // Searches the names held by the region records, not regionnames, and returns the number
    // stored in the record rather than a position counted here.
    for (const regionrec& region : regionlist)
        if (bstring::equal_nocase(region.name, name)) return region.number;
    return 0;
}

// This and the sheet search return the position in this domain's own name list, which short_copy
// can fill from another domain.
int domain::find_layer_name(const std::string& name) const { return find_name(layernames, name); }
int domain::find_sheet_name(const std::string& name) const { return find_name(surfnames, name); }
