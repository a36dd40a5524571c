// The table-driven shift/reduce engine behind the descriptor, table-file and preference readers.
#pragma once

#include "baselib/text/grammar.h"

/// Runs a `grammar` over the symbols that a derived class reads.
///
/// The engine keeps symbols and states only. A derived class that needs a value for each symbol
/// keeps a stack of its own in step with the engine's positions, which count from 1.
/// All state lives in the object and in the call of `parse`, so an action may run another parser.
class parser {
public:
    /// The grammar must outlive the parser.
    explicit parser(const grammar& rules) : grammar_(rules) {}
    virtual ~parser() = default;
    parser(const parser&) = delete;
    parser& operator=(const parser&) = delete;

    /// Reads and reduces until the start symbol is complete; nothing after it is read.
    /// Whatever the operations below throw passes out.
    void parse();

    const grammar& rules() const { return grammar_; }

    /// Above 0, every reduction is listed on the debug stream; above 1, every symbol read too.
    int debug_level = 0;

protected:
    /// Reads the next terminal, stores its value at `position` and returns its symbol number.
    virtual int readsymbol(int position) = 0;

    /// Runs the action (0 for none) of a production whose `length` right-hand values start at
    /// `position`, where the result is to be left. If nothing can continue the production, no
    /// symbol after it has been read yet.
    virtual void reduce(int action, int position, int length) = 0;

    /// Reports a syntax error, normally by throwing. The parse ends if it returns.
    virtual void rpterror(int state, int got, int wanted) = 0;

    /// The number of positions by which the stacks grow.
    virtual int stack_increment() const { return 100; }
    /// Makes room for values at positions up to `capacity`.
    virtual void grow_stack(int /*capacity*/) {}
    /// Discards all values: the parse has ended, however it did.
    virtual void delete_stack() {}
    /// Moves the value of a look-ahead symbol down to its place after a reduction.
    virtual void copy_stack(int /*to*/, int /*from*/) {}

    /// Returns the symbol that a look-ahead, kept at `position`, stands for now that an action has
    /// run: a declaration can change the meaning of the word that follows it.
    virtual int review_symbol(int /*position*/, int symbol) { return symbol; }

private:
    class run;

    const grammar& grammar_;
};
