// Source text: a file held as lines with a reading position, and the stack of included files.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "baselib/containers/vector1.h"
#include "baselib/text/textloc.h"

/// The lines of a text whose lines end with LF, CR or CR LF.
bstringvector split_lines(std::string_view text);

class textfile {
public:
    textfile() = default;
    textfile(const textfile&) = delete;  // positions point at the object
    textfile& operator=(const textfile&) = delete;

    /// Loads a whole file without its trailing empty lines; false when it cannot be opened.
    [[nodiscard]] bool open(const std::string& name);
    /// Takes the text from memory.
    void assign(std::string name, bstringvector lines);
    void close() { assign(name_, {}); }

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    /// The lines; an editor may change them and then `reset`.
    bstringvector& text_body() { return lines_; }
    const bstringvector& text_body() const { return lines_; }

    /// Replaces the file by the lines; false, leaving the old file, when that fails.
    [[nodiscard]] bool write_text() const;
    /// The same under a new name, which the text keeps only if it was written.
    [[nodiscard]] bool write_text_as(const std::string& name);

    /// Moves to the start of the text and leaves coded mode.
    void reset();
    void next_line();
    void seek(int line, int column);
    textloc position() const { return {this, at_.column, at_.line}; }

    /// The next character, decoded in coded mode: '\n' at the end of a line, 0 after the last.
    int next_dcode();
    /// Takes back the last `next_dcode`; up to four in a row.
    void unget_dcode();

    /// Reads the salt of a coded segment (see coded_text.h) and decodes from there on.
    void begin_coded();
    void end_coded() { coded_ = false; }
    bool coded() const { return coded_; }

    /// The characters after `from` up to `to`, with line ends as blanks; empty in coded mode.
    std::string extract(const textloc& from, const textloc& to) const;

    /// From now on each line is listed as it is reached: on `stream`, or nowhere for null.
    /// The debug stream is followed when it changes.
    void set_echo(std::FILE* stream);
    std::FILE* echo() const;

private:
    struct cursor {
        int line = 1;
        int column = 0;
    };

    bool holds(int line, int column) const;
    int peek() const;
    int next_plain();
    int next_coded();
    std::uint32_t number_at_cursor() const;
    void skip_white_space();
    void skip_digits();

    std::string name_;
    bstringvector lines_;
    cursor at_;
    std::array<cursor, 4> earlier_{};  ///< a ring of the positions before the last reads
    unsigned reads_ = 0;
    bool coded_ = false;
    std::uint16_t salt_ = 0;
    std::FILE* echo_ = nullptr;
    bool echo_follows_debug_ = false;
    int echoed_line_ = 0;
};

/// A script and the files that it includes. Every file stays alive until `clear`, so that the
/// positions in it stay valid.
class textfilegroup {
public:
    textfilegroup() = default;
    textfilegroup(const textfilegroup&) = delete;
    textfilegroup& operator=(const textfilegroup&) = delete;
    ~textfilegroup();

    /// Makes a file current, from disk or from the given lines; false when it cannot be opened.
    /// Including a file that is still being read is a script error.
    [[nodiscard]] bool nest_file(const std::string& name, const bstringvector* lines = nullptr);
    /// Back to the including file; false in the outermost.
    bool pop_file();
    /// Loads a data file that the script names, without making it current; null on failure.
    textfile* load_file(const std::string& name);

    /// Rewinds every file and makes the outermost current.
    void reset();
    void clear();

    /// Null while the group is empty.
    textfile* current() const { return nest_.empty() ? nullptr : nest_.back(); }
    textfile* outermost() const { return nest_.empty() ? nullptr : nest_.front(); }
    /// The group's own file behind a position, or null.
    textfile* file_of(const textloc& position) const;

private:
    textfile& slot_for(const std::string& name);

    std::vector<std::unique_ptr<textfile>> files_;
    std::vector<textfile*> nest_;
};
