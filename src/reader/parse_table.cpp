/*
 * Reads a table file: up to three axes, each a name, a count and its coordinates, followed by DATA
 * blocks of values. The grammar fixes the order of the parts, and its actions check and store each
 * number as it is reduced, so no list of values builds up on the parser's stack. Symbols carry no
 * value of their own; the latest name and number wait in name_ and number_, or in the tokenizer,
 * for the action that uses them.
 */
#include "reader/parse_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "baselib/runtime/errors.h"
#include "baselib/text/bstring.h"
#include "baselib/text/parser.h"
#include "reader/data_file.h"

namespace {

namespace symbol {
// Must follow the order of the terminals in table_grammar, where <empty> is 0, <eof> is 1 and DATA
// is 8.
enum { eof = 1, ident, integer, string, real, plus, minus, data };
}

enum action { none, finish, coord, coordreal, data, datareal, widen, negate };

// The lists are left-recursive, so each number is handled as soon as it is complete. Signs may
// repeat: "- - 3" is widened to 3, negated to -3 and negated again to 3.
constexpr grammar_rule table_rules[] = {
    {"<table> ::= <coordata> <eof>", finish},
    {"<coordata> ::= <coords> <data>"},
    {"<coordata> ::= <coordata> <data>"},
    {"<coords> ::= <coord>"},
    {"<coords> ::= <coords> <coord>"},
    {"<coord> ::= <ident> <integer>", coord},
    {"<coord> ::= <string> <integer>", coord},
    {"<coord> ::= <coord> <number>", coordreal},
    {"<data> ::= DATA", data},
    {"<data> ::= <data> <number>", datareal},
    {"<number> ::= <integer>", widen},
    {"<number> ::= <float>"},
    {"<number> ::= <plus> <number>"},
    {"<number> ::= <minus> <number>", negate},
};

const grammar& table_grammar() {
    static const grammar rules{
        "table", "<empty> <eof> <ident> <integer> <string> <float> <plus> <minus> DATA",
        "<table> <coordata> <coords> <data> <coord> <number>", table_rules};
    return rules;
}

/// Short data are padded, so the counts alone could ask for any amount of memory.
constexpr double most_values = 1e8;

// Reads one table and then gives it away. While it reads, counts_ runs in step with table_.axes,
// and values go into the last block.
class parse_table : public parser {
public:
    parse_table(textfile& file, const table_request& request)
        : parser{table_grammar()}, file_{file}, tokens_{file}, request_{request} {
        // A copy, because begin_axis fills in the sources that the request leaves at 0.
        table_.sources = request.sources;
    }

    table_contents read() {
        parse();
        return std::move(table_);
    }

private:
    [[noreturn]] void table_error(std::string_view message) const {
        parse_error(file_.position(), message);
    }
    [[noreturn]] void ask_for_repair(const std::string& message) const {
        table_error(message + "\nPlease EXIT Morvane to repair the file.");
    }

    int readsymbol(int) override {
        switch (tokens_.next()) {
        case token_kind::end: return symbol::eof;
        case token_kind::word:
            name_ = bstring::upcase(tokens_.text());
            // Only the bare word starts a block; a quoted "DATA" is a string and can still name an
            // axis.
            return name_ == "DATA" ? symbol::data : symbol::ident;
        case token_kind::string: name_ = bstring::upcase(tokens_.text()); return symbol::string;
        case token_kind::integer:
            if (tokens_.status() != token_status::ok) table_error("Integer Overflow (>9 digits)");
            return symbol::integer;
        case token_kind::real: number_ = tokens_.real(); return symbol::real;
        default:
            if (tokens_.character() == '+') return symbol::plus;
            if (tokens_.character() == '-') return symbol::minus;
            table_error("Illegal Character");
        }
    }

    void rpterror(int, int, int) override { table_error("Illegal Symbol"); }

    void reduce(int chosen, int, int) override {
        switch (chosen) {
        // The count comes from the token read last, so this reduction has to run before the next
        // readsymbol.
        case coord: return begin_axis(tokens_.integer());
        case coordreal: return add_coordinate();
        case data: return begin_block();
        case datareal: return add_value();
        case widen: number_ = tokens_.integer(); return;
        case negate: number_ = -number_; return;
        case finish:
            // begin_block refuses a surplus block, so passing here means that the number of blocks
            // is exact.
            if (std::ssize(table_.blocks) < request_.count) ask_for_repair("Too few DATA blocks");
        }
    }

    void end_axis() const {
        // Each new axis closes the one before it, and the first has none. Later DATA blocks merely
        // repeat the check of the last axis.
        if (table_.axes.empty()) return;
        const dvector& x = table_.axes.back();
        // add_coordinate already stops a surplus point, so a difference here means too few.
        if (x.size() != counts_.back()) ask_for_repair("Wrong Number of Coordinate Points");
        // A linear table may repeat a point to make a step; a spline cannot.
        const bool ordered = std::ranges::is_sorted(x) || std::ranges::is_sorted(x, std::greater{});
        // Falling order is accepted as well. The points 0 1 1 2 pass for a linear table but not
        // for a spline, and 0 2 1 fails for both.
        if (!ordered || (request_.spline && std::ranges::adjacent_find(x) != x.end()))
            ask_for_repair("Coordinate Points Out of Order");
    }

    void begin_axis(int count) {
        end_axis();
        if (table_.axes.size() == 3) ask_for_repair("Too Many Coordinates");
        // The axis is not pushed yet, so the size is its index; the check above keeps it below 3.
        // A source given by the request wins over the name in the file.
        int& source = table_.sources[table_.axes.size()];
        if (source == 0) source = request_.source_of(name_, file_.position());
        if (count < 2)
            table_error(strformat("Table <%s> Has NO DATA\nPlease EXIT Morvane and repair it.",
                                  request_.file_name.c_str()));
        if (source == 0) table_error("UNDEFINED NAME");
        table_.axes.push({});
        counts_.push(count);
    }

    double checked_number() const {
        // Values are stored as double but must fit the range of a float.
        if (std::abs(number_) > std::numeric_limits<float>::max())
            ask_for_repair("Number Too Large");
        return number_;
    }

    void add_coordinate() {
        if (table_.axes.back().size() == counts_.back()) table_error("Too Many Coordinate Points");
        table_.axes.back().push(checked_number());
    }

    void begin_block() {
        end_axis();
        if (std::ssize(table_.blocks) == request_.count) ask_for_repair("Too many DATA blocks");
        // Multiplied as double, because counts of up to nine digits would overflow an integer.
        // Three axes of 1000 points give 1e9 and are refused before anything is allocated.
        double size = 1;
        for (const int count : counts_) size *= count;
        if (size > most_values) ask_for_repair("Too Many Coordinate Points");
        // Allocated in full at once; filled_ then tells where the next value goes.
        table_.blocks.emplace_back(static_cast<std::size_t>(size));
        filled_ = 0;
    }

    void add_value() {
        if (filled_ == table_.blocks.back().size()) table_overflow();
        table_.blocks.back()[filled_++] = checked_number();
    }

    /// Names the place of the first value too many, outermost index first: the outermost index has
    /// passed its count and the inner ones have started again.
    [[noreturn]] void table_overflow() const {
        // counts_ is numbered from 1, and the first axis varies fastest. With counts 3 and 4, the
        // 13th value is reported as [5][1] of [4][3].
        switch (counts_.size()) {
        case 1:
            ask_for_repair(
                strformat("Too many data points [%d] of [%d]", counts_[1] + 1, counts_[1]));
        case 2:
            ask_for_repair(strformat("Too many data points [%d][%d] of [%d][%d]", counts_[2] + 1, 1,
                                     counts_[2], counts_[1]));
        default:
            ask_for_repair(strformat("Too many data points [%d][%d][%d] of [%d][%d][%d]",
                                     counts_[3] + 1, 1, 1, counts_[3], counts_[2], counts_[1]));
        }
    }

    textfile& file_;
    ttoken tokens_;
    // Held by reference, so the request must outlive the parser; in read_table_file both last for
    // the call.
    const table_request& request_;
    table_contents table_;
    lvector counts_;  ///< declared for each axis
    std::size_t filled_ = 0;
    std::string name_;
    double number_ = 0;
};

}  // namespace

table_contents tables::read_table_file(textfile& file, const table_request& request) {
    return parse_table{file, request}.read();
}
