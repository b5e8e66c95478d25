/*
 * Sends lines through a StandardOutput to a fake descriptor, then checks the bytes that arrived
 * and the number of writes they took. Lines gather in memory between flushes, so the last ones
 * arrive only through the closing flushStandardOutput. A second test lets that flush fail.
 */
#include "platform/standard_output.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string>

#include "base/errors.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

// 100,000 bytes in lines of 100, then the final flush: the output is flushed once on the
// way, when 65,600 bytes have gathered, and once at the end with the other 34,400.
constexpr int lineCount = 1000;
const std::string line(100, 'x');

TEST(StandardOutput, AFileTakesEachPieceInOneWriteAPipeOnlyWhatItTakesAtOnce) {
    const struct {
        const char* name;
        bool file;
        std::size_t mostPerWrite;
        // For the pipe, 65,600 bytes are 16 pieces of 4,096 and one of 64; 34,400 are 8 and one of
        // 1,632.
        int writes;
    } cases[] = {
        {"regular file", true, SIZE_MAX, 2},
        {"regular file writing short", true, 30'000, 5},  // 30,000 x 2 + 5,600; 30,000 + 4,400
        {"pipe", false, SIZE_MAX, 17 + 9},                // pieces of PIPE_BUF (4096 bytes)
    };
    static_assert(PIPE_BUF == 4096);
    for (const auto& c : cases) {
        FakeSystem fake;
        const int fd =
            c.file ? fake.calls().open("/out", O_WRONLY | O_CREAT, 0666) : fake.addDescriptor();
        fake.descriptor(fd).mostPerWrite = c.mostPerWrite;
        const SystemCalls sys = fake.calls();
        StandardOutput out = openStandardOutput(sys, fd);
        EXPECT_EQ(out.regularFile, c.file) << c.name;
        for (int i = 0; i < lineCount; ++i) putOutputBytes(sys, out, line);
        flushStandardOutput(sys, out);
        EXPECT_EQ(fake.descriptor(fd).output.size(), lineCount * line.size()) << c.name;
        EXPECT_EQ(fake.descriptor(fd).writes, c.writes) << c.name;
    }
}

TEST(StandardOutput, AFullFileFailsTheFlushWithItsError) {
    FakeSystem fake;
    const int fd = fake.calls().open("/out", O_WRONLY | O_CREAT, 0666);
    fake.descriptor(fd).room = 10;
    const SystemCalls sys = fake.calls();
    StandardOutput out = openStandardOutput(sys, fd);
    // These 100 bytes are too few to cause a flush, so this call can stand outside the try: the
    // error comes from the flush below.
    putOutputBytes(sys, out, line);
    try {
        flushStandardOutput(sys, out);
        FAIL() << "a full disk is a failed write";
    } catch (const OutputFailure& failure) {
        EXPECT_EQ(failure.error, ENOSPC);
    }
    // The 10 bytes that fitted stay written, though the flush failed.
    EXPECT_EQ(fake.descriptor(fd).output, line.substr(0, 10));
}

}  // namespace
}  // namespace bitrate
