/*
 * Holds a text as lines, hands it out character by character, plain or decoded, and keeps a stack
 * of files that include one another. `next_dcode` notes the position in a ring and reads through
 * `next_plain` or `next_coded`; `unget_dcode` goes back to the noted position. `begin_coded` has
 * to come before coded reading, since it takes the salt, and the end of the segment switches back
 * to plain. A `textfilegroup` owns its files, while its nest only points at those being read.
 */
#include "baselib/text/textfile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "baselib/runtime/binfile.h"
#include "baselib/runtime/debug.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/output_file.h"
#include "baselib/text/bstring.h"
#include "baselib/text/coded_text.h"

bstringvector split_lines(std::string_view text) {
    bstringvector lines;
    while (!text.empty()) {
        const std::size_t length = std::min(text.find_first_of("\r\n"), text.size());
        lines.push(std::string{text.substr(0, length)});
        text.remove_prefix(length);
        // Takes off one line break, "\r\n" counting as one, or nothing at the end. Thus
        // "a\r\n\nb\n" gives "a", "" and "b".
        text.remove_prefix(text.starts_with("\r\n") ? 2 : !text.empty());
    }
    return lines;
}

bool textfile::open(const std::string& name) {
    binfile file;
    if (!file.open(name)) return false;
    bstringvector lines;
    for (std::string line; file.read_line(line);) lines.push(line);
    while (!lines.empty() && lines.back().empty()) lines.pop();
    assign(name, std::move(lines));
    return true;
}

void textfile::assign(std::string name, bstringvector lines) {
    name_ = std::move(name);
    lines_ = std::move(lines);
    reset();
}

bool textfile::write_text() const {
    std::string contents;
    for (const std::string& line : lines_) contents.append(line).push_back('\n');
    return replace_file(name_, contents);
}

bool textfile::write_text_as(const std::string& name) {
    // `write_text` writes to `name_`, so the new name is set first and the old one put back on
    // failure.
    std::string old_name = std::exchange(name_, name);
    if (write_text()) return true;
    name_ = std::move(old_name);
    return false;
}

void textfile::reset() {
    at_ = {};
    coded_ = false;
    echoed_line_ = 0;
}

void textfile::next_line() {
    if (at_.line <= lines_.size()) at_ = {at_.line + 1, 0};
}

bool textfile::holds(int line, int column) const {
    const int length = lines_.has(line) ? static_cast<int>(lines_[line].size()) : 0;
    // The column after the last character, where the line break is read, is a position too, and so
    // is column 0 of the line after the last.
    return line >= 1 && line <= lines_.size() + 1 && column >= 0 && column <= length;
}

void textfile::seek(int line, int column) {
    if (!holds(line, column)) MB::uncle("SEEK outside buffer.");
    at_ = {line, column};
}

int textfile::peek() const {
    if (!lines_.has(at_.line)) return 0;
    const std::string& line = lines_[at_.line];
    // The cast keeps characters above 127 from turning negative, which `std::isspace` and
    // `std::isdigit` do not accept.
    return at_.column < std::ssize(line) ? static_cast<unsigned char>(line[at_.column]) : '\n';
}

int textfile::next_plain() {
    if (!lines_.has(at_.line)) return 0;
    if (echoed_line_ != at_.line) {
        echoed_line_ = at_.line;
        if (std::FILE* out = echo())
            std::fprintf(out, "%5d| %s\n", at_.line, lines_[at_.line].c_str());
    }
    const int c = peek();
    if (at_.column < std::ssize(lines_[at_.line]))
        ++at_.column;
    else
        next_line();
    return c;
}

void textfile::skip_white_space() {
    while (std::isspace(peek())) next_plain();
}

void textfile::skip_digits() {
    while (std::isdigit(peek())) next_plain();
}

/// The number whose first or second digit is the next character.
std::uint32_t textfile::number_at_cursor() const {
    const std::string& line = lines_[at_.line];
    int i = at_.column;
    if (i > 0 && std::isdigit(static_cast<unsigned char>(line[i - 1]))) --i;
    std::uint32_t number = 0;
    // At the end of the line `line[i]` is the null character, which stops the loop.
    for (; std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        number = number * 10 + (line[i] - '0');
    return number;
}

// Between the two characters of a number the cursor rests after its first digit. The position
// alone then says what comes next, so seeking and pushing back work as in plain text.
int textfile::next_coded() {
    skip_white_space();
    // A blank stands for the end of the segment, and the '#' is left for plain reading.
    if (peek() == 0 || peek() == '#') {
        coded_ = false;
        return ' ';
    }
    if (!std::isdigit(peek())) parse_error(position(), "Illegal Character");
    // In "0123456789" the first call finds the cursor before the 0 and moves it by one. The second
    // finds a digit behind it, takes the low byte and skips the rest.
    const bool second = at_.column > 0 &&
                        std::isdigit(static_cast<unsigned char>(lines_[at_.line][at_.column - 1]));
    const unsigned pair = coded_text::decode(number_at_cursor()) ^ salt_;
    if (second)
        skip_digits();
    else
        next_plain();
    // A pair of 0x4142 gives 'A' and then 'B'. A zero byte would read as the end of the text, so
    // it becomes a blank.
    const int c = second ? pair & 0xff : pair >> 8;
    return c == 0 ? ' ' : c;
}

int textfile::next_dcode() {
    earlier_[reads_++ % earlier_.size()] = at_;
    return coded_ ? next_coded() : next_plain();
}

// Each step back needs an earlier read, and the size of `earlier_` limits how many can follow one
// another.
void textfile::unget_dcode() { at_ = earlier_[--reads_ % earlier_.size()]; }

void textfile::begin_coded() {
    skip_white_space();
    if (!std::isdigit(peek())) parse_error(position(), "Illegal Character");
    salt_ = coded_text::decode(number_at_cursor());
    skip_digits();
    coded_ = true;
}

std::string textfile::extract(const textloc& from, const textloc& to) const {
    if (coded_) return {};
    if (!holds(from.line, from.column) || !holds(to.line, to.column))
        MB::uncle("EXTRACT outside buffer.");
    std::string text;
    // `to` is exclusive and may lie on the line after the last, hence the limit. From column 1 of
    // "ab" to column 1 of "cd" on the next line the result is "b c".
    for (int n = from.line; n <= std::min(to.line, lines_.size()); ++n) {
        const int first = n == from.line ? from.column : 0;
        const int last = n == to.line ? to.column : static_cast<int>(lines_[n].size());
        if (n > from.line) text += ' ';
        if (last > first) text.append(lines_[n], first, last - first);
    }
    return text;
}

void textfile::set_echo(std::FILE* stream) {
    // Given the present debug stream, the echo goes on following it if that stream is changed
    // later.
    echo_follows_debug_ = stream == debug_stream();
    echo_ = stream;
}

std::FILE* textfile::echo() const { return echo_follows_debug_ ? debug_stream() : echo_; }

textfilegroup::~textfilegroup() {
    if (current_script == this) current_script = nullptr;
}

/// The idle file of that name, or a new one.
textfile& textfilegroup::slot_for(const std::string& name) {
    // A file in the nest is passed over, since its text and position are still in use.
    for (const auto& file : files_)
        if (file->name() == name && std::ranges::find(nest_, file.get()) == nest_.end())
            return *file;
    files_.push_back(std::make_unique<textfile>());
    // Named at once, so that a slot whose file could not be opened is found again at the next
    // attempt.
    files_.back()->set_name(name);
    return *files_.back();
}

textfile* textfilegroup::load_file(const std::string& name) {
    textfile& file = slot_for(name);
    return file.open(name) ? &file : nullptr;
}

bool textfilegroup::nest_file(const std::string& name, const bstringvector* lines) {
    if (lines) {
        textfile& file = slot_for(name);
        file.assign(name, *lines);
        nest_.push_back(&file);
        return true;
    }
    std::error_code missing;
    // Compares the files themselves, so another spelling of the same path is caught. With the
    // error code, a name that has no file on disk counts as different instead of throwing.
    for (const textfile* open : nest_)
        if (std::filesystem::equivalent(open->name(), name, missing))
            parse_error(current()->position(), strformat("File %s Includes Itself", name.c_str()));
    textfile* file = load_file(name);
    if (file) nest_.push_back(file);
    return file != nullptr;
}

bool textfilegroup::pop_file() {
    if (nest_.size() < 2) return false;
    nest_.pop_back();
    return true;
}

void textfilegroup::reset() {
    for (const auto& file : files_) file->reset();
    // Resizing an empty nest would add a null pointer.
    if (!nest_.empty()) nest_.resize(1);
}

void textfilegroup::clear() {
    nest_.clear();
    files_.clear();
}

textfile* textfilegroup::file_of(const textloc& position) const {
    // Compares addresses only, so a position whose file the group no longer holds gives null
    // without being followed.
    for (const auto& file : files_)
        if (file.get() == position.file) return file.get();
    return nullptr;
}
