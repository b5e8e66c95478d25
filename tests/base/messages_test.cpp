#include "base/messages.h"

#include <gtest/gtest.h>

namespace bitrate {
namespace {

// The ids as numbers, so that a mistyped name's value shows here.
TEST(MessageText, LooksUpErrorNumbersIdsAndFallsBackToUnprintable) {
    const struct {
        std::uint16_t id;
        std::string_view text;
    } cases[] = {
        {6, "Overflow"},
        {0x1006, "Overflow"},
        {0x3E, "Input past end of file"},
        {1, "Unprintable error"},
        {8, "Unprintable error"},
        {0xFF, "Unprintable error"},
        {0x1001, "Unprintable error"},
        {0x8000, "Redo from start"},
        {0x8008, " in "},
        {0x800C, " at address "},
        {0x800D, "*Break*"},
        {0x8007, "Hit any key to return to system"},
        {0x8001, "Bytes free\r"},
        {0x9AFF, "\r\nrun-time error "},
        {0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
        {0x9A01, "Unprintable error"},
        {0xFFFF, "Unprintable error"},
    };
    for (const auto& c : cases) EXPECT_EQ(messageText(MessageId{c.id}), c.text) << std::hex << c.id;
}

TEST(MessageTable, HoldsEachClassInItsRange) {
    // The table is the whole of the system's own texts; an entry outside the classes
    // would be a typing error in an id.
    for (const MessageEntry& entry : messageTable()) {
        const int id = static_cast<int>(entry.id);
        const bool known = (id > 0x1000 && id <= 0x10FF) || (id >= 0x8000 && id <= 0x800D) ||
                           (id >= 0x9000 && id <= 0x9007) || id == 0x9400 ||
                           (id >= 0x9800 && id <= 0x9804) || (id >= 0x9A00 && id <= 0x9AFF);
        EXPECT_TRUE(known) << std::hex << id;
        EXPECT_FALSE(entry.text.empty());
    }
}

}  // namespace
}  // namespace bitrate
