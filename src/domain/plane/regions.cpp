/*
 * Numbers, copies, finds and prints the regions of a domain. A region's number is its place in the
 * list, given by `new_region`, through which `copy_region` also appends.
 */
#include "domain/plane/regions.h"

#include "baselib/containers/listing.h"

namespace {

constexpr const char* kind_names[] = {"includereg", "excludereg", "featurereg", "voidreg",
                                      "pinchedreg"};

}  // namespace

void regionrec::print(std::FILE* out) const {
    std::fprintf(out, "Region %4d Tag=%d, Layer=%d, Base Region=%d %s", number, tag, layer, base,
                 kind_names[static_cast<int>(kind)]);
    if (!name.empty()) std::fprintf(out, ", name=%s", name.c_str());
    std::fputc('\n', out);
    listing::print_inline(out, loops, "Loops:");
    listing::print_inline(out, faces, "Faces:");
    listing::print_inline(out, spaces, "Spaces:");
    std::fputc('\n', out);
}

int regionvec::new_region(region_kind kind, int base, int layer) {
    regionrec& region = append();
    // Read after the append, so the first region is number 1; the tag starts out the same.
    region.number = region.tag = size();
    region.base = base >= 1 ? base : region.number;
    region.layer = layer;
    region.kind = kind;
    return region.number;
}

// Copying region 2, of base 2 and tag 7, into a list of 5 gives number 6, still with base 2 and
// tag 7, so `match_region(2)` goes on finding region 2 first.
int regionvec::copy_region(const regionrec& source) {
    regionrec& region = (*this)[new_region(source.kind, source.base, source.layer)];
    region.tag = source.tag;
    region.box = source.box;
    region.loops = source.loops;
    region.faces = source.faces;
    region.spaces = source.spaces;
    return region.number;
}

int regionvec::match_region(int base) const {
    for (const regionrec& region : *this)
        if (region.base == base) return region.number;
    return 0;
}
