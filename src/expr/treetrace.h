// The stack of the tree nodes under evaluation. It gives errors a script position when the node
// that failed was made by differentiation or simplification and has none, and it bounds recursion.
#pragma once

#include <optional>

#include "expr/tree.h"

class treetrace {
public:
    /// Keeps a node on the stack while it is being evaluated.
    class frame {
    public:
        explicit frame(const tree& node) {
            if (depth_ == limit) overflow();
            nodes_[depth_++] = &node;
        }
        frame(const frame&) = delete;
        frame& operator=(const frame&) = delete;
        ~frame() {
            if (!finished_) note_failure();
            --depth_;
        }

        /// Marks the evaluation as having ended without an exception.
        void finish() { finished_ = true; }

    private:
        bool finished_ = false;
    };

    /// The position of the innermost node under evaluation that has one.
    static std::optional<textloc> find_loc();

    /// The position of the outermost positioned node whose evaluation an exception has ended since
    /// the last `reset`: the statement to show beside a run-time error.
    static std::optional<textloc> failure_position() { return failure_; }
    static void reset() { failure_.reset(); }

private:
    static constexpr int limit = 8192;

    [[noreturn]] static void overflow();
    static void note_failure();

    static inline const tree* nodes_[limit]{};
    static inline int depth_ = 0;
    static inline std::optional<textloc> failure_;
};
