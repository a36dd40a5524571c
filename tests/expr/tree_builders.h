// A short notation for building expression trees in tests.
#pragma once

#include <gmock/gmock.h>

#include <concepts>
#include <cstdio>
#include <string>

#include "baselib/runtime/errors.h"
#include "expr/tree.h"

/// A tree that can be copied, so that formulas read as mathematics.
class formula {
public:
    formula(double value) : root_{trees::constant(value)} {}
    formula(tree_ptr root) : root_{std::move(root)} {}
    formula(const formula& other) : root_{other.copy()} {}

    tree_ptr copy() const { return trees::copy(root_); }
    const tree& operator*() const { return *root_; }

private:
    tree_ptr root_;
};

/// An `int` is the index; a second operand that is a number must be written as a `double`.
template <std::same_as<int> Index = int>
formula call(opcode op, const formula& a, Index index = 0) {
    tree_ptr node = trees::insert(a.copy(), op);
    node->index = index;
    return node;
}
inline formula call(opcode op, const formula& a, const formula& b) {
    return trees::join(op, a.copy(), b.copy());
}
inline formula call(opcode op, const formula& a, const formula& b, const formula& c) {
    return trees::join(op, a.copy(), b.copy(), c.copy());
}

inline formula operator-(const formula& a) { return call(opcode::negateop, a); }
inline formula operator+(const formula& a, const formula& b) { return call(opcode::addop, a, b); }
inline formula operator-(const formula& a, const formula& b) { return call(opcode::subop, a, b); }
inline formula operator*(const formula& a, const formula& b) { return call(opcode::mulop, a, b); }
inline formula operator/(const formula& a, const formula& b) { return call(opcode::divop, a, b); }
inline formula operator>(const formula& a, const formula& b) { return call(opcode::gtrop, a, b); }
inline formula power(const formula& a, const formula& b) { return call(opcode::powerop, a, b); }

inline formula if_else(const formula& condition, const formula& a, const formula& b) {
    return call(opcode::ifthen, a, b, condition);
}

inline formula variable(int number, const char* name, deriv_tags tags = {}) {
    tree_ptr leaf = trees::named_leaf(opcode::varble, number, name);
    leaf->tags = tags;
    return leaf;
}

inline const formula X{trees::coord_node(1)}, Y{trees::coord_node(2)}, Z{trees::coord_node(3)};

/// What a function writes to the stream it is given.
template <class Writer>
std::string written_by(const Writer& write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    write(stream);
    std::fclose(stream);
    std::string text{buffer, size};
    std::free(buffer);
    return text;
}

/// Matches a function that raises a script error with this text in its message.
inline auto script_error(const std::string& text) {
    return testing::ThrowsMessage<parserror>(testing::HasSubstr(text));
}
