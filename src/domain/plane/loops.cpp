/*
 * Keeps the numbered edge chains of a domain, with creation, copying, lookup by name and a debug
 * listing.
 */
#include "domain/plane/loops.h"

#include "baselib/text/bstring.h"

void looprec::print(std::FILE* out) const {
    std::fprintf(out, "Loop%5d has %4d Edges", number, edges.size());
    if (!name.empty()) std::fprintf(out, ", name=%s", name.c_str());
    std::fputc('\n', out);
    // Ten numbers to a row; the last row is closed even when short.
    for (int i = 1; i <= edges.size(); ++i)
        std::fprintf(out, "%5d%s", edges[i], i % 10 == 0 || i == edges.size() ? "\n" : "");
}

int loopvec::new_loop() {
    looprec& loop = append();
    return loop.number = size();
}

int loopvec::copy_loop(const looprec& source) {
    looprec& loop = append(source);
    // The copied record still carries the source's number, so it gets its own.
    return loop.number = size();
}

void loopvec::add_to_loop(int loop, int edge) { (*this)[loop].edges.push_unique(edge); }

int loopvec::find_loop_name(const std::string& name) const {
    for (const looprec& loop : *this)
        if (!loop.name.empty() && bstring::equal_nocase(loop.name, name)) return loop.number;
    return 0;
}
