/*
 * Finds scalar subexpressions that occur more than once and makes the later ones refer to the
 * first, so that one stored value can serve them all. A pass hashes the trees, walks them in order
 * of evaluation with a record of what is known so far, and rewrites the repeats at the end.
 * `link_common` has to run after that: it follows the references, wraps each target in a numbered
 * definition and copies the number back. References are plain pointers to nodes, so the trees must
 * stay alive and their nodes in place meanwhile.
 */
#include "expr/treeshare.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "baselib/runtime/errors.h"
#include "expr/treebuild.h"

namespace {

/// Finds repeats in the order of evaluation, on the unchanged trees, and replaces them afterwards.
class repeat_finder {
public:
    explicit repeat_finder(bool across_integrands) : across_integrands_{across_integrands} {}

    void share(tree* earlier, tree* later) {
        summarize(later);
        scope outermost;
        if (earlier != later) {
            summarize(earlier);
            visit(earlier, outermost);
            // The earlier tree is walked only to learn which values it makes known; repeats within
            // it are not replaced in this pass.
            repeats_.clear();
        }
        visit(later, outermost);
        // Replacement waits until the walk is over, because hashes and comparisons need the
        // original nodes. A repeat is not entered during the walk, so no recorded first occurrence
        // lies inside a node that is replaced here.
        for (const auto& [repeat, first] : repeats_) make_reference(*repeat, *first);
    }

private:
    /// The nodes whose values are sure to be known, by hash, earliest first.
    using scope = std::unordered_map<std::size_t, std::vector<tree*>>;

    /// Hashes every subtree, such that equal trees have equal hashes.
    std::size_t summarize(const tree* node) {
        if (!node) return 0;
        if (node->shared) referred_to_.insert(node->shared);
        std::array<std::size_t, 3> parts{};
        for (int k = 1; k <= node->arity; ++k) parts[k - 1] = summarize(node->child(k));
        // Ordering the two hashes makes a + b and b + a equal.
        if (info_of(node->op).commutative && parts[0] > parts[1]) std::swap(parts[0], parts[1]);

        std::size_t hash = static_cast<std::size_t>(node->op);
        const auto mix = [&](std::size_t part) {
            hash = (hash ^ part) * 0x100000001b3 + (hash >> 29);
        };
        // The hash covers just some of the fields. Different trees may collide, which costs time
        // but does no harm, since `match` compares them in full.
        if (node->is(opcode::realval)) mix(std::hash<double>{}(node->value));
        if (node->is(opcode::varble) || node->is(opcode::param)) mix(node->index);
        mix(node->tags[0]);
        for (const std::size_t part : parts) mix(part);
        return hashes_[node] = hash;
    }

    void visit(tree* node, scope& known) {
        if (!node) return;
        const bool shareable = is_shareable(*node);
        // The largest repeat wins: a matched node is recorded whole and its children are left
        // alone.
        if (shareable)
            if (tree* first = match(*node, known)) return repeats_.push_back({node, first});
        visit_children(*node, known);
        // Entered only after its children, when its value would be complete, so a node cannot
        // match a part of itself.
        if (shareable) known[hashes_.at(node)].push_back(node);
    }

    void visit_alone(tree* node) {
        // An empty scope works both ways: nothing inside refers to values outside, and nothing
        // inside becomes known outside.
        scope own;
        visit(node, own);
    }

    void visit_children(tree& node, scope& known) {
        const auto child = [&](int k) { return node.child(k).get(); };
        if (treebuild::is_conditional(node)) {
            // The condition is evaluated in either case, so it shares with its surroundings. The
            // branches do not: in IF c THEN a*b ELSE a*b, the second product cannot rely on the
            // first having been computed.
            visit(child(3), known);
            visit_alone(child(1));
            visit_alone(child(2));
        } else if (node.is(opcode::evalop) ||
                   (node.kind() == opclass::integrop && !across_integrands_)) {
            visit_alone(child(1));
        } else {
            // The third child of these is evaluated any number of times, or never.
            const bool first_two =
                node.is(opcode::sumop) || node.is(opcode::floor) || node.is(opcode::ceil);
            for (int k = 1; k <= (first_two ? 2 : node.arity); ++k) visit(child(k), known);
            if (node.is(opcode::sumop)) visit_alone(child(3));
        }
    }

    /// Only scalars have stored values, and the terms of a weak form must stay recognisable.
    static bool is_shareable(const tree& node) {
        if (node.is_constant() || node.is(opcode::subref) || node.is(opcode::vector)) return false;
        return node.valueclass == value_class::scalar && !is_weak_form(node);
    }

    static bool is_weak_form(const tree& node) {
        return trees::find_if(node, [](const tree& n) { return n.kind() == opclass::integrop; });
    }

    tree* match(const tree& node, const scope& known) const {
        const auto bucket = known.find(hashes_.at(&node));
        if (bucket == known.end()) return nullptr;
        const auto first = std::ranges::find_if(
            bucket->second, [&](const tree* candidate) { return trees::compare(candidate, node); });
        if (first == bucket->second.end()) return nullptr;
        // References from an earlier pass may point into this subtree, and replacing it would
        // leave them without a target. It then stays, and the walk goes on into its children.
        const bool in_use =
            trees::find_if(node, [&](const tree& part) { return referred_to_.contains(&part); });
        return in_use ? nullptr : *first;
    }

    static void make_reference(tree& repeat, tree& first) {
        trees::replace(repeat, 0);
        trees::modify(repeat, opcode::subref);
        // Zero means not yet numbered; `link_common` fills in the number.
        repeat.index = 0;
        repeat.shared = &first;
    }

    bool across_integrands_;
    std::unordered_map<const tree*, std::size_t> hashes_;
    std::unordered_set<const tree*> referred_to_;  ///< by the references of an earlier pass
    std::vector<std::pair<tree*, tree*>> repeats_;
};

/// The node keeps its address, at which the references point, and its content moves one level down.
void make_definition(tree& node, int number) {
    // Tags and variable tag move down with the content and must be cleared above, or the wrapper
    // would carry the derivative as well.
    tree_ptr content = std::make_unique<tree>(std::move(node));
    trees::modify(node, opcode::subdef);
    node.tags = {};
    node.vartag = 0;
    node.index = number;
    node.child(1) = std::move(content);
}

}  // namespace

namespace trees {

void find_common(tree* earlier, tree* later) { repeat_finder{false}.share(earlier, later); }

void find_common_integrands(tree* weak_form) { repeat_finder{true}.share(weak_form, weak_form); }

void link_common(tree* root, int& definitions) {
    if (!root) return;
    // Numbers are given out in the order in which references are met, and the counter belongs to
    // the caller, so it can run on over several trees. Starting from 0, the first reference makes
    // its target definition 1; a second one to the same node finds a `subdef` there and takes 1 as
    // well.
    for (int k = 1; k <= root->arity; ++k) link_common(root->child(k).get(), definitions);
    if (!root->is(opcode::subref)) return;
    if (!root->shared) exec_err("INVALID SUBREF");
    if (!root->shared->is(opcode::subdef)) make_definition(*root->shared, ++definitions);
    root->index = root->shared->index;
}

}  // namespace trees
