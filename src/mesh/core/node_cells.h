// The lists of cells around the nodes of a mesh, kept in one pool.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "baselib/containers/vector1.h"

/// Per node, the cells that use it, indexed from 1 like the other node arrays.
///
/// Refinement, assembly and the plots read the lists of nodes scattered over a large mesh. So each
/// node has a small record (where its list starts, its length and its room) in one array, and the
/// lists themselves lie in large blocks, in the order of the nodes after every `compact`. A list
/// that outgrows its room moves to the end of the pool with twice the room, and leaves its old
/// place unused until the next `compact`.
///
/// `operator[]` gives a view of one list, which reads the pool afresh on every call. Pointers and
/// iterators into a list stay valid until that list grows or the pool is compacted; growing one
/// list never moves another.
class node_cell_lists {
    struct slot {
        std::int32_t start = 0;  ///< in the pool: block × block_size + offset
        std::int32_t size = 0;
        std::int32_t room = 0;
    };

public:
    template <class Owner, class Item>
    class view {
    public:
        using value_type = int;
        using iterator = Item*;
        using const_iterator = Item*;
        using size_type = int;

        view(Owner& owner, int node) : owner_{&owner}, node_{node} {}
        view(const view&) = default;
        /// Views are not rebound: assigning a list copies the cells.
        view& operator=(const view&) = delete;

        int size() const { return record().size; }
        bool empty() const { return record().size == 0; }
        Item* begin() const { return owner_->items(node_); }
        Item* end() const { return begin() + size(); }
        Item& operator[](int i) const {
            assert(i >= 1 && i <= size());
            return begin()[i - 1];
        }
        /// Cell `i`, or 0 when there is none.
        int get(int i) const { return i >= 1 && i <= size() ? begin()[i - 1] : 0; }
        Item& front() const { return (*this)[1]; }
        Item& back() const { return (*this)[size()]; }
        /// The position of the cell, or 0.
        int find(int cell) const {
            const Item* items = begin();
            for (int i = 0, n = size(); i < n; ++i)
                if (items[i] == cell) return i + 1;
            return 0;
        }
        bool contains(int cell) const { return find(cell) != 0; }
        explicit operator lvector() const {
            lvector copy;
            copy.reserve(size());
            for (const int cell : *this) copy.push(cell);
            return copy;
        }

        void push(int cell) const { owner_->push(node_, cell); }
        /// Appends unless listed; 0 is never added.
        void push_unique(int cell) const {
            if (cell != 0 && !contains(cell)) push(cell);
        }
        /// Removes the first entry of the cell, keeping the order of the rest.
        void remove(int cell) const {
            if (const int i = find(cell)) {
                Item* items = begin();
                for (int k = i, n = size(); k < n; ++k) items[k - 1] = items[k];
                --owner_->slots_[node_].size;
            }
        }
        void clear() const { owner_->slots_[node_].size = 0; }
        void drop_zeros() const {
            Item* items = begin();
            int kept = 0;
            for (int k = 0, n = size(); k < n; ++k)
                if (items[k] != 0) items[kept++] = items[k];
            owner_->slots_[node_].size = kept;
        }
        const view& operator=(const lvector& cells) const {
            owner_->assign(node_, cells);
            return *this;
        }

    private:
        const slot& record() const { return owner_->slots_[node_]; }

        Owner* owner_;
        int node_;
    };
    using list = view<node_cell_lists, int>;
    using const_list = view<const node_cell_lists, const int>;

    int size() const { return static_cast<int>(slots_.size()) - 1; }
    bool has(int node) const { return node >= 1 && node <= size(); }
    /// Added nodes have empty lists.
    void resize(int nodes);
    /// Node 0 has an empty list.
    list operator[](int node) {
        assert(node >= 0 && node <= size());
        return {*this, node};
    }
    const_list operator[](int node) const {
        assert(node >= 0 && node <= size());
        return {*this, node};
    }

    /// Asks for the record of the node's list ahead of a look at the list, which reads it first.
    void fetch_record(int node) const { __builtin_prefetch(&slots_[node]); }
    /// The list of `to` becomes that of `from`, whose own becomes empty.
    void move(int to, int from);
    /// Empties every list.
    void clear_all();
    /// Lays the lists out afresh in the order of the nodes, without unused places.
    void compact();

private:
    static constexpr int block_bits = 16;
    static constexpr int block_size = 1 << block_bits;
    static constexpr int first_room = 6;
    static constexpr int first_block = 256;

    int* items(int node) { return const_cast<int*>(std::as_const(*this).items(node)); }
    const int* items(int node) const {
        const slot& record = slots_[node];
        if (record.room == 0) return nullptr;
        return blocks_[record.start >> block_bits].data() + (record.start & (block_size - 1));
    }
    /// A place for `room` cells at the end of the pool; a new block holds at least `wanted`.
    std::int32_t allocate(int room, int wanted = first_block);
    void push(int node, int cell);
    void assign(int node, const lvector& cells);

    std::vector<slot> slots_ = std::vector<slot>(1);  ///< slot 0 is a guard
    std::vector<std::vector<int>> blocks_;            ///< each of `block_size` entries
    int top_ = 0;                                     ///< used entries of the last block
};
