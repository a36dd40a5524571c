/*
 * Finds and enters records by hash and name, and searches the open scopes from the inside out.
 */
#include "baselib/text/symtab.h"

#include <algorithm>

SYMnode* SYMtable::lookupid(std::string_view name) const {
    const auto found = records_.find({bstring::hash(name), name});
    return found == records_.end() ? nullptr : found->second.get();
}

SYMnode* SYMtable::enterid(std::unique_ptr<SYMnode> record) {
    // The key views the record's own name, which stays in place when the pointer moves.
    const std::pair<std::uint16_t, std::string_view> key{record->hash, record->name};
    return records_.try_emplace(key, std::move(record)).first->second.get();
}

SYMtable& symtab::nest() {
    scopes_.push_back(std::make_unique<SYMtable>());
    open_.push_back(scopes_.back().get());
    return innermost();
}

void symtab::unnest() {
    if (!open_.empty()) open_.pop_back();
}

SYMnode* symtab::lookupid(std::string_view name) const {
    // Scopes count from 1, so a smaller `lowest_scope` is taken as 1.
    for (int level = depth(); level >= std::max(lowest_scope, 1); --level)
        if (SYMnode* record = scope(level).lookupid(name)) return record;
    return nullptr;
}
