/*
 * Checks binary files, buffered output, file replacement and the call trace, mostly by their
 * effects on real files. Failures are provoked with a missing folder and with /dev/full, the Linux
 * device that refuses each write for lack of space. Tests that write relative names set up a
 * scratch_folder first.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "baselib/runtime/binfile.h"
#include "baselib/runtime/errors.h"
#include "baselib/runtime/trace.h"
#include "support/files.h"

using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Binfile, RoundTripsInBothByteOrders) {
    const scratch_folder folder;
    for (const std::endian order : {std::endian::little, std::endian::big}) {
        binfile file;
        file.create("data");
        file.set_byte_order(order);
        file.put_long(0x01020304);
        file.put_short(-2);
        file.put_double(0.1);
        file.put_string("text");
        file.close_write();
        // Looks at the raw bytes, because a round trip alone would also succeed if both directions
        // ignored the order.
        EXPECT_EQ(read_file("data").substr(0, 4),
                  order == std::endian::big ? "\1\2\3\4" : "\4\3\2\1");

        ASSERT_TRUE(file.open("data"));
        file.set_byte_order(order);
        EXPECT_EQ(file.get_long(), 0x01020304);
        EXPECT_EQ(file.get_short(), -2);
        EXPECT_EQ(file.get_double(), 0.1);
        EXPECT_EQ(file.get_string(), "text");
        EXPECT_FALSE(file.at_end()) << "the last byte is not yet past the end";
        // A read past the end yields 0 and does not throw; only this failed attempt makes at_end
        // true.
        EXPECT_EQ(file.get_long(), 0);
        EXPECT_TRUE(file.at_end());
    }
}

TEST(Binfile, ReportsWhatItCannotWrite) {
    binfile file;
    EXPECT_THAT(
        [&] { file.create("/no/such/folder/file"); },
        ThrowsMessage<rt_exception>(HasSubstr("Create: /no/such/folder/file\nNo such file")));
    file.create("/dev/full");
    // The value is only buffered, so the lack of space comes to light when close_write flushes it.
    file.put_long(1);
    EXPECT_THAT([&] { file.close_write(); }, ThrowsMessage<rt_exception>(HasSubstr("No space")));
}

TEST(OutputFile, ALostWriteShowsAtTheClose) {
    output_file file;
    ASSERT_TRUE(file.open("/dev/full"));
    file.print("%d", 1);
    EXPECT_FALSE(file.close());
}

TEST(ReplaceFile, FollowsLinksAndLeavesNoTemporary) {
    const scratch_folder folder;
    write_file("real", "old");
    std::filesystem::create_symlink("real", "link");
    ASSERT_TRUE(replace_file("link", "new"));
    EXPECT_EQ(read_file("real"), "new");
    // The two entries are "real" and "link": the link is still there and no temporary file is left
    // beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{"."}, {}), 2);
    EXPECT_FALSE(replace_file("missing/file", "text"));
}

TEST(Trace, BoundsRecursionAndSummarisesIt) {
    // The lambda calls itself through the std::function it captures by reference. The recursion
    // has no end of its own and stops when the trace overflows.
    const std::function<void()> descend = [&] {
        const trace_scope trace{"test::descend"};
        descend();
    };
    const trace_scope outer{"test::outer"};
    EXPECT_THAT(descend, ThrowsMessage<rt_exception>("TRACEBACK OVERFLOW."));
    EXPECT_EQ(MB::trace_depth(), 1);
    // Unwinding has brought the depth back to 1, yet the traceback still tells of the descent:
    // 8191 equal scopes folded into one line, which with the outer one make 8192.
    EXPECT_EQ(MB::add_traceback("Failed"),
              "Failed\n(8191)Called from test::descend\n---Called from test::outer");
}
