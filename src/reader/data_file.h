// The data files that a script names: TABLE files and transfer files.
#pragma once

#include <string>

#include "baselib/text/btoken.h"
#include "reader/parse_pde.h"
#include "solve/pdedat.h"

/// Loads a file by its name or else from the script's folder; null when neither works. The text
/// stays with the script, so that an error can point into it.
inline textfile* open_data_file(pdedat& run, const std::string& name) {
    textfilegroup& texts = run.script->text();
    textfile* file = texts.load_file(name);
    return file ? file : texts.load_file(run.problem_folder + name);
}

/// The tokenizer of data files: names, numbers, strings and comments as in scripts.
class ttoken : public btoken {
public:
    explicit ttoken(textfile& file) : file_{file} { set_script_syntax(); }

    /// The next token that is not a comment.
    token_kind next() {
        while (token() == token_kind::comment) {
        }
        return kind();
    }

private:
    int get_char() override { return file_.next_dcode(); }
    void unget_char() override { file_.unget_dcode(); }

    textfile& file_;
};
