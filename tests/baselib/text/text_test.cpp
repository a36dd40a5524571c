/*
 * Checks the text layer from number formatting and path splitting up to tokens, line reading,
 * coded segments, nested files and symbol scopes. The token tests fill a reader's file from memory
 * and drain it through tokens_of, so that one string shows the kind, text and faults of a whole
 * run. Tests that need real files write them into a scratch_folder.
 */
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <utility>

#include "baselib/runtime/errors.h"
#include "baselib/text/btoken.h"
#include "baselib/text/coded_text.h"
#include "baselib/text/symtab.h"
#include "support/files.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// The tokens as "kind:text", with "!" after a faulty one.
std::string tokens_of(rftoken& reader) {
    std::string list;
    while (reader.token() != token_kind::end) {
        const bool comment = reader.kind() == token_kind::comment;
        // The kind's number picks the letter, so this string must follow the order of token_kind:
        // 1 is W, 2 is I, and so on to 6 for a comment. A comment's text is left out.
        list += std::string{"-WICSR#"[static_cast<int>(reader.kind())], ':'} +
                (comment ? "" : reader.text());
        list += reader.status() == token_status::ok ? " " : "! ";
    }
    return list;
}

}  // namespace

// A blank stands where a minus sign would. Zeros before the first significant digit do not count,
// so 0.0736713533 keeps six digits from the 7 on, but for the value 0 the leading zero is one of
// the four. 9.99996 rounds up to 10.000 and still has five digits. With full off, a request for 8
// digits yields only 5 beside the exponent.
TEST(Bstring, WritesRealsWithTheDigitsAskedFor) {
    const struct {
        double value;
        int digits;
        bool trim, full;
        const char* text;
    } cases[] = {
        {0, 4, false, true, " 0.000"},
        {-1.5, 8, true, true, "-1.5"},
        {100, 8, true, true, " 100"},
        {0.0736713533, 6, false, true, " 0.0736714"},
        {9.99996, 5, false, true, " 10.000"},
        {1.25e-7, 8, true, true, " 1.25e-7"},
        {1234567891, 12, true, true, " 1.234567891e+9"},
        {1.2345678e-5, 8, false, false, " 1.2346e-5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bstring::assign_real(c.value, c.digits, c.trim, c.full), c.text);
}

TEST(Bstring, KeepsABlankBetweenNumbersInFields) {
    EXPECT_EQ(bstring::assign_real_field(1.5, 12, 15), "  1.50000000000");
    EXPECT_EQ(bstring::assign_real_field(-0.25, 4, 9), "  -0.2500");
    // Wider than the field: the number still does not touch the one before it.
    EXPECT_EQ(bstring::assign_real_field(-1.23456789012e-10, 12, 15), " -1.23456789012e-10");
    // This takes 19 characters in a field of 15: the digits asked for are kept and the field gives
    // way.
    EXPECT_EQ(bstring::assign_real_field(2.5e+300, 12, 15), " 2.50000000000e+300");
}

TEST(Bstring, SplitsPaths) {
    const auto split = [](const char* path) {
        const auto parts = bstring::split_path(path);
        return parts.folder + '|' + parts.name + '|' + parts.extension;
    };
    // Only the last dot of the name starts the extension, a dot in a folder does not count, and
    // trailing blanks are dropped.
    EXPECT_EQ(split("/a.b/c.d.pde  "), "/a.b/|c.d|.pde");
    EXPECT_EQ(split("a.b/name"), "a.b/|name|");
}

TEST(Btoken, SplitsScriptText) {
    const std::pair<const char*, const char*> cases[] = {
        {"a_1=-2.5e-3", "W:a_1 C:= C:- R:2.5e-3 "},
        {".5 1. 2e 3e+x 4E2", "R:.5 R:1. I:2 W:e I:3 W:e C:+ W:x R:4E2 "},
        {"'say \"hi\"' 'open\nx", "S:say \"hi\" S:open! W:x "},
        {"a{ {b}\n }c/* } */d/e!f\ng", "W:a #: W:c #: W:d C:/ W:e #: W:g "},
        {"1234567890 { never", "I:1234567890! #:! "},
    };
    for (const auto& [text, tokens] : cases) {
        rftoken reader{'F'};
        reader.file().assign("text", split_lines(text));
        EXPECT_EQ(tokens_of(reader), tokens);
    }
}

TEST(Textfile, AcceptsEveryLineEnd) {
    const scratch_folder folder;
    // The zero byte is appended apart because it would end the literal. It closes the line "d",
    // and \x1a ends the text, so "lost" is not read; the empty line before it is dropped, while
    // the one between "c" and "d" stays.
    write_file("text", std::string{"a\r\nb\rc\n\nd"} + '\0' + "e\n\n\x1alost");
    textfile file;
    ASSERT_TRUE(file.open("text"));
    EXPECT_THAT(file.text_body(), ElementsAre("a", "b", "c", "", "d", "e"));
    EXPECT_EQ(file.extract({&file, 0, 2}, {&file, 1, 5}), "b c  d");
}

TEST(Textfile, DecodesACodedSegmentAndCanSeekInIt) {
    const std::string numbers = coded_text::encode("k=1.5e3 abc", 4711);
    EXPECT_EQ(numbers.find_first_not_of("0123456789 \n"), std::string::npos);
    rftoken reader{'F'};
    reader.file().assign("text", split_lines(numbers + "#plain"));
    reader.file().begin_coded();
    // Takes the "k", so that the position saved next lies within the coded digits and not at their
    // start.
    reader.token();
    const textloc inside_a_number = reader.file().position();
    // The "#" ends the coded segment, and the plain text after it is read by the same calls.
    EXPECT_EQ(tokens_of(reader), "C:= R:1.5e3 W:abc C:# W:plain ");

    reader.file().reset();
    reader.file().begin_coded();
    // Decoding has to resume from a spot reached by a jump and not by reading: the character after
    // "k" is "=".
    reader.file().seek(inside_a_number.line, inside_a_number.column);
    EXPECT_EQ(reader.file().next_dcode(), '=');
}

TEST(Textfilegroup, RefusesAFileThatIncludesItself) {
    const scratch_folder folder;
    write_file("outer", "1");
    write_file("inner", "2");
    textfilegroup group;
    ASSERT_TRUE(group.nest_file("outer") && group.nest_file("inner"));
    // "./outer" is another spelling of a file that is still open, so comparing names as written
    // would miss the cycle.
    EXPECT_THAT([&] { (void)group.nest_file("./outer"); },
                testing::ThrowsMessage<parserror>(HasSubstr("Includes Itself")));
    EXPECT_TRUE(group.pop_file());
    EXPECT_TRUE(group.nest_file("inner")) << "a second inclusion is no cycle";
}

TEST(Symtab, InnerScopesHideOuterOnesAndOutliveTheirClosing) {
    symtab scopes;
    const SYMnode* outer = scopes.nest().enterid(std::make_unique<SYMnode>("A"));
    const SYMnode* inner = scopes.nest().enterid(std::make_unique<SYMnode>("A"));
    // A second node of the same name in one scope is not entered; the caller gets the first one
    // back.
    EXPECT_EQ(scopes.innermost().enterid(std::make_unique<SYMnode>("A")), inner);
    EXPECT_EQ(scopes.lookupid("A"), inner);
    scopes.unnest();
    EXPECT_EQ(scopes.lookupid("A"), outer);
    // The scope is closed, but its nodes still belong to the symtab, so pointers to them stay
    // valid.
    EXPECT_EQ(inner->name, "A");
}
