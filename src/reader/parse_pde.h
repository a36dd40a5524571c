// The script object of a job: the text of a problem descriptor and the parser that reads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/text/parser.h"
#include "baselib/text/textfile.h"

class descriptor_lexer;
struct parse_item;
struct pdedat;
struct reader_state;

/// One object serves all runs of a job: `initialize` loads the script, and each run calls
/// `link_parser` and then `parse`, whose actions fill the run root. The first fault in the script
/// ends the parse with a `parserror`; a BATCH list ends it with `closecode`.
/// Nothing of one parse survives into the next.
class parse_pde : public parser {
public:
    parse_pde();
    ~parse_pde() override;

    /// Loads the script from the named file, or from `lines` when they are given.
    /// False when the file cannot be opened.
    bool initialize(const std::string& name, const bstringvector* lines = nullptr);

    /// Prepares one `parse` into a fresh run root: opens the run's user scope, hides the keywords
    /// that selectors enable, and rewinds the text.
    void link_parser(pdedat& run);

    /// The script and the files that it has included; script positions point into them.
    textfilegroup& text() { return text_; }

    /// The keywords of the language, in upper case.
    static std::vector<std::string> reserved_words();

    /// While clear, a descriptor may stop without END, and is then not checked for completeness.
    bool require_end = true;

private:
    int readsymbol(int position) override;
    int review_symbol(int position, int symbol) override;
    void reduce(int action, int position, int length) override;
    void rpterror(int state, int got, int wanted) override;
    int stack_increment() const override { return 200; }
    void grow_stack(int capacity) override;
    void delete_stack() override;
    void copy_stack(int to, int from) override;

    textfilegroup text_;
    std::vector<parse_item> items_;  ///< in step with the engine's stack
    std::unique_ptr<descriptor_lexer> lexer_;
    std::unique_ptr<reader_state> state_;
};
