#include "platform/code_page_437.h"

#include <gtest/gtest.h>

namespace bitrate {
namespace {

// Every code's glyph, typed, is that code again; 00 is never given, nor a character the code
// page lacks.
TEST(CodePage437, TypedGlyphIsItsCode) {
    for (int code = 0x01; code <= 0xFF; ++code) {
        const char32_t glyph = unicodeOfCode(static_cast<std::uint8_t>(code));
        EXPECT_EQ(codeOfUnicode(glyph), code) << std::hex << code;
    }
    for (const std::uint32_t absent : {0x0000u, 0x007Fu, 0x0080u, 0x00A4u, 0x266Cu, 0x10FFFFu}) {
        EXPECT_EQ(codeOfUnicode(absent), std::nullopt) << std::hex << absent;
    }
}

}  // namespace
}  // namespace bitrate
