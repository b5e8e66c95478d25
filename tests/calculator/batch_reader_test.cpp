// The rows of a batch, read on the fake system: rows split across reads, a read that fails,
// a row longer than one read, and the fields of a row.
#include "calculator/batch_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_system.h"

namespace bitrate {
namespace {

struct ReadRows {
    std::vector<std::string> texts;
    std::vector<std::size_t> lines;
    int readError = 0;
};

// Every row of `fd`, the input given in `pieces` that arrive one after the other.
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
        rows.texts.emplace_back(row.text);
        rows.lines.push_back(row.line);
    }
    rows.readError = reader.readError;
    return rows;
}

TEST(BatchReader, RowsSplitAnywhereAcrossReadsComeWholeWithTheirLineNumbers) {
    const std::string input = "1:30:00,128,700\r\n\n2h,96,dvd5\n# a note\nlast,1,2";
    const std::vector<std::string> texts = {"1:30:00,128,700", "", "2h,96,dvd5", "# a note",
                                            "last,1,2"};
    const std::vector<std::size_t> lines = {1, 2, 3, 4, 5};
    for (std::size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        FakeSystem fake;
        const ReadRows rows = readAll(fake, {input.substr(0, split), input.substr(split)});
        EXPECT_EQ(rows.texts, texts);
        EXPECT_EQ(rows.lines, lines);
        EXPECT_EQ(rows.readError, 0);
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

TEST(BatchReader, ARowLongerThanOneReadComesWhole) {
    FakeSystem fake;
    const std::string name(3 * batchReadSize, 'n');
    const ReadRows rows = readAll(fake, {"1,2,3," + name + "\n4,5,6\n"});
    ASSERT_EQ(rows.texts.size(), 2u);
    EXPECT_EQ(rows.texts[0], "1,2,3," + name);
    EXPECT_EQ(rows.texts[1], "4,5,6");
    EXPECT_EQ(rows.lines, (std::vector<std::size_t>{1, 2}));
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
