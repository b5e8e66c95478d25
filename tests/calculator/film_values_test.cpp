// The sizes of the command line: every unit, and none, with and without --si, for the size,
// the reserve and the overhead alike; and the reverse question's unit when none is given.
#include "calculator/film_values.h"

#include <gtest/gtest.h>

#include <string>

#include "calculator/command_line_answer.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

// A unit as typed after a number, and what it is worth. Only the empty unit differs under --si; a
// named one means the same either way.
struct UnitCase {
    std::string unit;
    std::uint64_t bytes, siBytes;  // of one: without --si and with it
};

// clang-format off
const UnitCase unitCases[] = {
    {"",    1 << 20,          1'000'000},  // a number alone: megabytes of the dialogue, or decimal
    {"B",   1,                1},
    {"K",   1 << 10,          1 << 10},           {"KiB", 1 << 10,          1 << 10},
    {"M",   1 << 20,          1 << 20},           {"MiB", 1 << 20,          1 << 20},
    {"G",   1 << 30,          1 << 30},           {"GiB", 1 << 30,          1 << 30},
    {"T",   1ull << 40,       1ull << 40},        {"TiB", 1ull << 40,       1ull << 40},
    {"kB",  1000,             1000},              {"MB",  1'000'000,        1'000'000},
    {"GB",  1'000'000'000,    1'000'000'000},     {"TB",  1'000'000'000'000, 1'000'000'000'000},
    {"cd74", 681'984'000,     681'984'000},       {"bd50", 50'050'629'632,  50'050'629'632},
};
// clang-format on

std::string exactBytes(const ExactDecimal& bytes) { return decimalDigits(exactFloor(bytes)); }

// Sends each text down two paths, straight through readSizeMegabytes and through readAnswerPlan as
// reserve and overhead, and expects the same bytes and megabytes from both.
TEST(SizeUnits, EveryUnitWithAndWithoutSiForTheSizeTheReserveAndTheOverhead) {
    const FpuBackend& fpu = softwareFpu;
    const ConversionModeScope mode(fpu);
    FakeSystem fake;
    const SystemCalls sys = fake.calls();
    for (const UnitCase& c : unitCases) {
        for (const bool si : {false, true}) {
            // A disc name already stands for a whole size, so it goes without the leading 3 and
            // counts once.
            const bool medium = c.unit.starts_with("cd") || c.unit.starts_with("bd");
            const std::string text = (medium ? "" : "3") + c.unit;
            // "3M" is 3 x 1048576 = 3145728 bytes in both rounds; "3" alone is the same without
            // --si and 3000000 with it.
            const std::uint64_t expected = (medium ? 1 : 3) * (si ? c.siBytes : c.bytes);
            SCOPED_TRACE(text + (si ? " with --si" : ""));
            ExactDecimal bytes;
            const Single megabytes =
                readSizeMegabytes(fpu, text, "size", ValueRange::any, si, &bytes);
            EXPECT_EQ(exactBytes(bytes), std::to_string(expected));
            // The megabytes are units of 2^20 bytes even with --si, so 3000000 bytes come to about
            // 2.861.
            EXPECT_EQ(megabytes, static_cast<Single>(static_cast<double>(expected) / (1 << 20)));

            AnswerRequest request;
            request.si = si;
            request.format = AnswerFormat::json;  // the exact values are read
            request.reserves = {text};
            request.overhead = text;
            AnswerPlan plan;
            // Stops here on failure, so that the values of a plan that was not read are not
            // compared.
            ASSERT_EQ(readAnswerPlan(fpu, sys, request, plan).status, 0);
            EXPECT_EQ(exactBytes(plan.reserveBytes), std::to_string(expected));
            EXPECT_EQ(exactBytes(plan.overheadBytes), std::to_string(expected));
            EXPECT_EQ(plan.reserveMegabytes, megabytes);
            EXPECT_EQ(plan.overheadMegabytes, megabytes);
        }
    }
}

TEST(SizeUnits, AHexadecimalNumbersLastBIsADigit) {
    ExactDecimal bytes;
    // &H2BB is 2 x 256 + 11 x 16 + 11 = 699; taking the last B for bytes would leave &H2B, which
    // is 43. In the second text only kB is the unit: 699 x 1000 bytes.
    EXPECT_EQ(readSizeMegabytes(softwareFpu, "&H2BB", "size", ValueRange::any, false, &bytes), 699);
    EXPECT_EQ(exactBytes(bytes), std::to_string(699u << 20));
    readSizeMegabytes(softwareFpu, "&H2BBkB", "size", ValueRange::any, false, &bytes);
    EXPECT_EQ(exactBytes(bytes), "699000");
}

TEST(SizeUnits, TheReverseQuestionAnswersInMebibytesOrWithSiInMegabytes) {
    FakeSystem fake;
    for (const bool si : {false, true}) {
        AnswerRequest request;
        request.si = si;
        // A video rate with no size makes this the reverse question: the size is the answer, and
        // the unit checked below is the one it is given in.
        request.video = "933";
        AnswerPlan plan;
        ASSERT_EQ(readAnswerPlan(softwareFpu, fake.calls(), request, plan).status, 0);
        EXPECT_EQ(plan.layout.sizeUnit, si ? "MB" : "MiB");
        EXPECT_EQ(plan.sizeUnitBytes, si ? 1'000'000u : 1u << 20);
    }
}

}  // namespace
}  // namespace bitrate
