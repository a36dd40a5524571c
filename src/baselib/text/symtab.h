// Symbol tables with nested scopes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baselib/text/bstring.h"

/// A named record; the records of a language derive from it.
struct SYMnode {
    explicit SYMnode(std::string text) : name{std::move(text)}, hash{bstring::hash(name)} {}
    virtual ~SYMnode() = default;

    const std::string name;
    const std::uint16_t hash;
};

/// One scope. It owns its records, ordered by hash and then by name.
class SYMtable {
public:
    /// The record of that name, or null.
    SYMnode* lookupid(std::string_view name) const;
    /// Enters a record and returns the one that the scope then holds: an older record of the same
    /// name stays, and the new one is deleted.
    SYMnode* enterid(std::unique_ptr<SYMnode> record);
    void clear() { records_.clear(); }

private:
    std::map<std::pair<std::uint16_t, std::string_view>, std::unique_ptr<SYMnode>> records_;
};

/// A stack of scopes, numbered from 1 outermost. The records of a closed scope are no longer found
/// but stay alive, because trees and a look-ahead symbol may still point at them.
class symtab {
public:
    int lowest_scope = 1;  ///< the outermost scope that `lookupid` visits

    int depth() const { return static_cast<int>(open_.size()); }
    SYMtable& scope(int level) const { return *open_.at(level - 1); }
    SYMtable& innermost() const { return scope(depth()); }

    /// Opens a new innermost scope.
    SYMtable& nest();
    void unnest();
    /// Searches from the innermost scope out to `lowest_scope`.
    SYMnode* lookupid(std::string_view name) const;
    /// Deletes every scope, open or closed.
    void clear() { *this = {}; }

private:
    std::vector<std::unique_ptr<SYMtable>> scopes_;
    std::vector<SYMtable*> open_;
};
