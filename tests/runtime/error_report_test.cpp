/*
 * Compares whole composed reports byte for byte, line ends included, and checks that the load
 * segment stays the same within a process.
 */
#include "runtime/error_report.h"

#include <gtest/gtest.h>

namespace bitrate {
namespace {

// Segment and offset print as four upper-case hex digits each, padded with zeros: 3054 and 456
// become 0BEE:01C8. The last two rows pass a location too, yet expect the bare text.
TEST(ErrorReport, PrintsTextModuleAndLocationWithTwoBlanksBeforeAt) {
    const struct {
        MessageId id;
        Location location;
        std::string_view report;
    } cases[] = {
        {errorMessage(ErrorNumber::divisionByZero),
         {3054, 456},
         "\r\nDivision by zero in module BITRATE  at address 0BEE:01C8\r\n"},
        {errorMessage(ErrorNumber::overflow),
         {0xFFFF, 42},
         "\r\nOverflow in module BITRATE  at address FFFF:002A\r\n"},
        {errorMessage(ErrorNumber::inputPastEndOfFile),
         {0, 0},
         "\r\nInput past end of file in module BITRATE  at address 0000:0000\r\n"},
        {errorMessage(ErrorNumber{1}),  // a number with no text of its own
         {0xABCD, 0xEF01},
         "\r\nUnprintable error in module BITRATE  at address ABCD:EF01\r\n"},
        {MessageId::requiresNewerSystem, {1, 2}, "\r\nRequires DOS 2.10 or later\r\n"},
        {MessageId::farHeapCorrupt, {1, 2}, "\r\nFar heap corrupt\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(composeErrorReport(c.id, c.location).text(), c.report);
    }
}

// The run frame tests build their expected addresses from a loadSegment() call of their own, which
// relies on this.
TEST(Location, TheSegmentIsTheSameInEveryReportOfARun) { EXPECT_EQ(loadSegment(), loadSegment()); }

}  // namespace
}  // namespace bitrate
