// The rows of a batch, read on the fake system: rows split anywhere across reads, every
// kind of line end, quoted fields holding line ends, comments, the byte-order mark, a read
// that fails, rows longer than a read and longer than a row may be, and the wait for input.
#include "calculator/batch_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_system.h"

namespace bitrate {
namespace {

struct ReadRows {
    std::vector<std::string> texts;  // a row too long as "(too long)"
    std::vector<std::size_t> lines;
    int readError = 0;
    std::size_t mostHeld = 0;  // the most bytes the reader had room for
};

// Every row of a pipe whose input comes in `pieces`, one after the other.
ReadRows readAll(FakeSystem& fake, const std::vector<std::string>& pieces) {
    const int fd = fake.addDescriptor();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        fake.scheduleInput(static_cast<std::int64_t>(i) * 1'000'000, fd, pieces[i]);
    }
    const SystemCalls sys = fake.calls();
    BatchReader reader = openBatchReader(sys, fd);
    ReadRows rows;
    BatchRow row;
    while (readBatchRow(reader, row)) {
        rows.texts.emplace_back(row.tooLong ? "(too long)" : row.text);
        rows.lines.push_back(row.line);
    }
    rows.readError = reader.readError;
    rows.mostHeld = reader.buffer.capacity();  // a string's room only ever grows
    return rows;
}

TEST(BatchReader, RowsSplitAnywhereAcrossReadsComeWholeWithTheirLineNumbers) {
    // CR LF, LF, CR and a last row without a line end; a blank line, a comment (with a quote
    // that opens nothing), a quoted field holding CR LF and LF, a byte-order mark first.
    const std::string input =
        "\xEF\xBB\xBF"
        "1:30:00,128,700\r\n\n2h,96,dvd5\r# a \"note\r\n  \t\n"
        "90m,\"96,\r\n96\",700,\"two\nlines\"\rlast,1,2";
    const std::vector<std::string> texts = {"1:30:00,128,700", "2h,96,dvd5",
                                            "90m,\"96,\r\n96\",700,\"two\nlines\"", "last,1,2"};
    const std::vector<std::size_t> lines = {1, 3, 6, 9};
    for (std::size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        FakeSystem fake;
        const ReadRows rows = readAll(fake, {input.substr(0, split), input.substr(split)});
        EXPECT_EQ(rows.texts, texts);
        EXPECT_EQ(rows.lines, lines);
        EXPECT_EQ(rows.readError, 0);
    }
}

TEST(BatchReader, LineEndsAndQuotesEachAsCsvAndTheDialogueTakeThem) {
    struct Case {
        std::string input;
        std::vector<std::string> texts;
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {"a\rb\r\rc", {"a", "b", "c"}, {1, 2, 4}},                 // CR alone, as the dialogue
        {"a\r\n\r\nb\n\rc", {"a", "b", "c"}, {1, 3, 5}},           // CR LF once, LF CR twice
        {"\"x\"\"y\nz\",1\nq", {"\"x\"\"y\nz\",1", "q"}, {1, 3}},  // "" inside a quoted field
        {"ab\"c\nd\n", {"ab\"c", "d"}, {1, 2}},                    // a quote inside a field
        {"  \"a\nb\"\n", {"  \"a\nb\""}, {1}},                     // blanks before a quote
        {"\"open\nrest", {"\"open\nrest"}, {1}},                   // never closed: to the end
        {"\xEF\xBB", {"\xEF\xBB"}, {1}},                           // not a whole mark
        {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}, {1}},                 // a mark not at the start
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        FakeSystem fake;
        const ReadRows rows = readAll(fake, {c.input});
        EXPECT_EQ(rows.texts, c.texts);
        EXPECT_EQ(rows.lines, c.lines);
    }
}

TEST(BatchReader, AReadThatFailsEndsTheRowsWithItsError) {
    FakeSystem fake;
    const int fd = fake.addDescriptor();
    fake.descriptor(fd).input = "1:30:00,128,700\n2h,96,dvd5\n";
    const SystemCalls sys = fake.calls();
    BatchReader reader = openBatchReader(sys, fd);
    BatchRow row;
    ASSERT_TRUE(readBatchRow(reader, row));
    EXPECT_EQ(row.text, "1:30:00,128,700");
    ASSERT_TRUE(readBatchRow(reader, row));
    EXPECT_EQ(row.text, "2h,96,dvd5");
    fake.failNext(FakeCall::read, EIO);
    EXPECT_FALSE(readBatchRow(reader, row));
    EXPECT_EQ(reader.readError, EIO);
}

TEST(BatchReader, ARowLongerThanOneReadComesWholeAndOneLongerThanARowMayBeComesAsTooLong) {
    FakeSystem fake;
    const std::string name(3 * batchReadSize, 'n');
    const std::string huge(5 * longestBatchRow, 'h');
    const std::string quoted = "\"" + std::string(longestBatchRow, 'q') + "\n\"";
    const ReadRows rows =
        readAll(fake, {"1,2,3," + name + "\n" + huge + "\n4,5,6\n", quoted, "\n7,8,9"});
    EXPECT_EQ(rows.texts, (std::vector<std::string>{"1,2,3," + name, "(too long)", "4,5,6",
                                                    "(too long)", "7,8,9"}));
    EXPECT_EQ(rows.lines, (std::vector<std::size_t>{1, 2, 3, 4, 6}));
    // A row and a read at most, in a string whose room grows by doubling.
    EXPECT_LE(rows.mostHeld, 2 * (longestBatchRow + 2 * batchReadSize)) << "memory stays flat";
}

TEST(BatchReader, TheWaitForInputIsToldFirstAndNothingElse) {
    FakeSystem fake;
    const int typed = fake.addTerminal("");  // a read of it waits for the next line
    fake.descriptor(typed).input = "1,2,3\n4,5";
    fake.scheduleInput(1'000'000'000, typed, ",6\n");
    const SystemCalls sys = fake.calls();
    BatchReader reader = openBatchReader(sys, typed);
    std::vector<std::int64_t> waits;
    struct Told {
        FakeSystem& fake;
        std::vector<std::int64_t>& waits;
    } told{fake, waits};
    reader.beforeWait = [](void* context) {
        Told& t = *static_cast<Told*>(context);
        t.waits.push_back(t.fake.now);
    };
    reader.beforeWaitContext = &told;
    BatchRow row;
    ASSERT_TRUE(readBatchRow(reader, row));  // the first read finds the bytes waiting
    EXPECT_EQ(row.text, "1,2,3");
    EXPECT_TRUE(waits.empty());
    ASSERT_TRUE(readBatchRow(reader, row));  // the rest of the row is a second away
    EXPECT_EQ(row.text, "4,5,6");
    EXPECT_EQ(waits, (std::vector<std::int64_t>{0}));
}

TEST(BatchRowFields, AreSplitAsCsvQuotesThem) {
    struct Case {
        std::string row;
        bool fits;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1:30:00,128,700", true, {"1:30:00", "128", "700"}},
        {" 1:30:00 , 128 ,\t700\t", true, {"1:30:00", "128", "700"}},
        {"2h,\"96,96\",dvd5,\"The \"\"Second\"\", film\"",
         true,
         {"2h", "96,96", "dvd5", "The \"Second\", film"}},
        {"1,2,3,\"two\r\nlines\"", true, {"1", "2", "3", "two\r\nlines"}},
        {"a,,b,", true, {"a", "", "b", ""}},
        {"\"open,1,2", false, {}},
        {"\"closed\"x,1", false, {}},
    };
    std::vector<std::string> fields;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(splitBatchRow(c.row, fields), c.fits);
        if (c.fits) {
            EXPECT_EQ(fields, c.fields);
        }
    }
}

}  // namespace
}  // namespace bitrate
