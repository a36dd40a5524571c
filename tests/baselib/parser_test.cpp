/*
 * Runs parser on a small arithmetic grammar and checks its values, how far it reads, what it
 * reports and which grammars are refused. The calculator keeps a value stack beside the parser's
 * own: readsymbol fills a slot and returns a symbol number, reduce folds the slots of a production
 * into its first one, and grow_stack and copy_stack keep both stacks in step. value() starts the
 * parse and takes the result from slot 1.
 */
#include "baselib/text/parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// reduce has no branch for none, so a production with that action leaves the value of its first
// symbol standing.
enum calculator_action { none, add, subtract, multiply, group, quoted };

const grammar& arithmetic() {
    static constexpr grammar_rule rules[] = {
        {"<line> ::= <sum> ;"},
        {"<sum> ::= <term>"},
        {"<sum> ::= <sum> + <term>", add},
        {"<sum> ::= <sum> - <term>", subtract},
        {"<term> ::= <factor>"},
        {"<term> ::= <term> * <factor>", multiply},
        {"<factor> ::= digit"},
        {"<factor> ::= ( <sum> )", group},
        {"<factor> ::= $", quoted},
    };
    // The order of the terminals is tied to readsymbol, which numbers them from 0: digit is 0, ";"
    // is 1 and "$" is 7.
    static const grammar tables{"sums", "digit ; + - * ( ) $", "<line> <sum> <term> <factor>",
                                rules};
    return tables;
}

/// Evaluates sums of digits; "$" stands for a sum that a second parser works out on the spot.
class calculator : public parser {
public:
    explicit calculator(std::string text) : parser(arithmetic()), text_(std::move(text)) {}

    int value() {
        parse();
        return values_[1];
    }
    std::size_t read = 0;
    std::size_t read_at_group = 0;

private:
    int readsymbol(int position) override {
        const char c = text_.at(read++);
        // An operator's slot gets a meaningless number here, but no reduction reads it.
        values_[position] = c - '0';
        // A digit is not in the list, so find gives npos and adding 1 wraps round to 0, while "+"
        // at index 1 becomes 2.
        return std::string_view{";+-*()$"}.find(c) + 1;
    }
    void reduce(int action, int at, int) override {
        if (action == add) values_[at] += values_[at + 2];
        if (action == subtract) values_[at] -= values_[at + 2];
        if (action == multiply) values_[at] *= values_[at + 2];
        // The inner calculator runs to its end inside this reduction, with its own value stack but
        // the same static grammar.
        if (action == quoted) values_[at] = calculator{"6*7;"}.value();
        if (action == group) {
            values_[at] = values_[at + 1];
            read_at_group = read;
        }
    }
    void rpterror(int, int got, int wanted) override {
        throw std::runtime_error(rules().symbol_name(got) + " for " + rules().symbol_name(wanted));
    }
    // One slot more than the capacity, since positions count from 1 and the last equals the
    // capacity.
    void grow_stack(int capacity) override { values_.resize(capacity + 1); }
    void copy_stack(int to, int from) override { values_[to] = values_[from]; }

    std::string text_;
    std::vector<int> values_;
};

// 9-3-2 must give 4, which needs grouping from the left; 9-(3-2) would be 8. The 500 open
// parentheses pile up on the stack before the first one can be reduced.
TEST(Parser, ReducesByTheGrammar) {
    const std::pair<std::string, int> cases[] = {
        {"2+3*4;", 14},
        {"9-3-2;", 4},
        {"2*(3+4)*5;", 70},
        {"1+$*2;", 85},
        {std::string(500, '(') + "7" + std::string(500, ')') + ";", 7},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(calculator{text}.value(), value) << text;
}

// The group is reduced as soon as ")" is read, the 5th character, without a look at "*". The parse
// ends with ";" as the 8th, so the "4" stays unread.
TEST(Parser, ReadsNoFurtherThanItMust) {
    calculator sum{"(1+2)*3;4"};
    EXPECT_EQ(sum.value(), 9);
    EXPECT_EQ(sum.read_at_group, 5u);
    EXPECT_EQ(sum.read, 8u);
}

TEST(Parser, NamesTheSymbolFoundAndOneWanted) {
    try {
        calculator{"1+*2;"}.value();
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "* for digit");
    }
}

// Refused are a symbol that is not declared, an empty right side, and an "a" that could be reduced
// to either <s> or <t>.
TEST(Grammar, RefusesFaultyProductions) {
    const std::vector<grammar_rule> cases[] = {
        {{"<s> ::= c"}},
        {{"<s> ::="}},
        {{"<s> ::= <t> b"}, {"<s> ::= a"}, {"<t> ::= a"}},
    };
    for (const auto& rules : cases) {
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        EXPECT_THROW((grammar{"bad", "a b", "<s> <t>", rules}), std::logic_error) << rules[0].text;
    }
}

}  // namespace
