// The encoder's reports read in pieces of any size, and the progress line made of them.
#include "calculator/encode_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bitrate {
namespace {

// Two blocks as FFmpeg 5.1 writes them, the first before the encoder knew its speed.
constexpr std::string_view twoBlocks =
    "frame=0\nfps=0.00\nstream_0_0_q=0.0\nbitrate=N/A\ntotal_size=N/A\nout_time_us=N/A\n"
    "out_time_ms=N/A\nout_time=N/A\ndup_frames=0\ndrop_frames=0\nspeed=N/A\nprogress=continue\n"
    "frame=250\nfps=120.5\ntotal_size=1234567\nout_time_us=10000000\nout_time_ms=10000000\n"
    "out_time=00:00:10.000000\nspeed=4.82x\nprogress=end\n";

// Cuts the text in two at `split` and feeds both pieces to one reader, which must carry over
// whatever the first piece leaves unfinished. The inner loop runs until readProgress returns
// false, because one piece can complete several blocks. `split` may be at most text.size(): substr
// throws past it.
std::vector<ProgressReport> readInPieces(std::string_view text, std::size_t split) {
    ProgressReader reader;
    std::vector<ProgressReport> blocks;
    for (std::string_view piece : {text.substr(0, split), text.substr(split)}) {
        // A new report for each piece, so the fields of a block cut in half have to survive in the
        // reader, not here.
        ProgressReport report;
        while (readProgress(reader, piece, report)) blocks.push_back(report);
    }
    return blocks;
}

TEST(EncodeProgress, BlocksAreReadTheSameWhereverTheBytesAreSplit) {
    // At 0 the first piece is empty, and at size() the second.
    for (std::size_t split = 0; split <= twoBlocks.size(); ++split) {
        SCOPED_TRACE(split);
        const std::vector<ProgressReport> blocks = readInPieces(twoBlocks, split);
        ASSERT_EQ(blocks.size(), 2U);
        EXPECT_EQ(blocks[0].outTimeMicroseconds, -1);
        EXPECT_EQ(blocks[0].speed, -1);
        EXPECT_EQ(blocks[0].totalSizeBytes, -1);
        EXPECT_FALSE(blocks[0].ended);
        EXPECT_EQ(blocks[1].outTimeMicroseconds, 10'000'000);
        EXPECT_DOUBLE_EQ(blocks[1].speed, 4.82);
        EXPECT_EQ(blocks[1].totalSizeBytes, 1'234'567);
        EXPECT_TRUE(blocks[1].ended);
    }
}

TEST(EncodeProgress, ValuesThatAreNotNumbersAreUnknown) {
    // The x after 12 spoils the number, while the x after a speed belongs to it; a lone minus sign
    // is no number either.
    const std::vector<ProgressReport> blocks =
        readInPieces("out_time_us=12x\nspeed= 1.5x\ntotal_size=-\r\nprogress=continue\r\n", 3);
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_EQ(blocks[0].outTimeMicroseconds, -1);
    EXPECT_DOUBLE_EQ(blocks[0].speed, 1.5);  // FFmpeg pads the speed with blanks
    EXPECT_EQ(blocks[0].totalSizeBytes, -1);
}

TEST(EncodeProgress, TheLineShowsThePassItsShareSpeedTimeLeftAndSizeCutToTheWidth) {
    ProgressReport midway;
    midway.outTimeMicroseconds = 45'000'000;
    midway.speed = 2.5;
    midway.totalSizeBytes = 3 * 1048576 / 2;
    // Cut down as the 0.625% below is to 0%, 99.9 of 100 seconds would show 99%; the ended flag
    // makes it 100% and drops the time left.
    ProgressReport ended = midway;
    ended.outTimeMicroseconds = 99'900'000;
    ended.ended = true;
    struct Case {
        ProgressLine line;
        int columns;
        std::string_view text;
    };
    // Time left is the rest of the film over the speed: (100 - 45) / 2.5 = 22 s, and (7200 - 45) /
    // 2.5 = 2862 s, or 47:42. The cut text stays one column short of the width: 20 columns give 19
    // characters, and 1 gives none.
    const Case cases[] = {
        {{1, 1, 100, {}}, 80, "pass 1 of 2: 0%"},
        {{1, 1, 100, midway}, 80, "pass 1 of 2: 45%, 2.50x, 0:22 left"},
        {{2, 1, 100, midway}, 80, "pass 2 of 2: 45%, 2.50x, 0:22 left, 1.5 MiB"},
        {{2, 3, 100, midway}, 80, "pass 2 of 2, try 3: 45%, 2.50x, 0:22 left, 1.5 MiB"},
        {{2, 1, 100, ended}, 80, "pass 2 of 2: 100%, 2.50x, 1.5 MiB"},
        {{1, 1, 7200, midway}, 80, "pass 1 of 2: 0%, 2.50x, 47:42 left"},
        {{1, 1, 20000, midway}, 80, "pass 1 of 2: 0%, 2.50x, 2:13:02 left"},
        {{2, 1, 100, midway}, 20, "pass 2 of 2: 45%, 2"},
        {{2, 1, 100, midway}, 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressLineText(c.line, c.columns), c.text);
    }
}

}  // namespace
}  // namespace bitrate
