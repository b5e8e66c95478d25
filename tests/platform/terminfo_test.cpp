/*
 * Checks how a terminal type's name becomes key strings and output capabilities, using the
 * terminfo entries installed on the machine. The first test fixes the fallback, an empty key map
 * with the plain ANSI set. The other two skip themselves when xterm or vt100 has no entry, which
 * they recognise by that fallback.
 */
#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include "platform/key_sequences.h"

namespace bitrate {
namespace {

TEST(Terminfo, ANameWithoutAnEntryGetsThePlainAnsiSetAndNoTypeGetsNothing) {
    const TerminfoEntry uninstalled = loadTerminfo("no-such-terminal");
    EXPECT_TRUE(uninstalled.keyStrings.empty());
    EXPECT_TRUE(uninstalled.capabilities == ansiCapabilities());
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // deduce.
    for (const char* none : {static_cast<const char*>(nullptr), "", "unknown"}) {
        const TerminfoEntry entry = loadTerminfo(none);
        EXPECT_TRUE(entry.keyStrings.empty()) << (none ? none : "null");
        EXPECT_TRUE(entry.capabilities == TerminalCapabilities{}) << (none ? none : "null");
    }
}

TEST(Terminfo, ReadsTheKeyStringsOfAnEntryForTheDecoder) {
    const KeyStrings xterm = loadTerminfo("xterm").keyStrings;
    if (xterm.empty()) GTEST_SKIP() << "no terminfo entry for xterm";
    EXPECT_EQ(xterm.at("kcuu1"), "\x1bOA");
    EXPECT_EQ(xterm.at("kf13"), "\x1b[1;2P");
    EXPECT_EQ(xterm.at("kf25"), "\x1b[1;5P");
    // A map counts each key as 0 or 1, so the sum is 2 only when both names are present.
    EXPECT_EQ(xterm.count("kent") + xterm.count("kf36"), 2u);
    KeyDecoder decoder = makeKeyDecoder(0x7F, xterm);
    std::vector<DecodeStep> steps;
    for (const char byte : std::string_view("\x1bOA\x1b[1;2P")) {
        const DecodeStep step = feedByte(decoder, static_cast<std::uint8_t>(byte));
        // The nine bytes hold two sequences; bytes that leave one unfinished yield nothingYet and
        // are dropped.
        if (step.what != Decoded::nothingYet) steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector{keytest::scanKey(0x48), keytest::scanKey(0x54)}));
}

TEST(Terminfo, ReadsTheOutputCapabilitiesWithoutPadding) {
    const TerminalCapabilities vt100 = loadTerminfo("vt100").capabilities;
    if (vt100 == ansiCapabilities()) GTEST_SKIP() << "no terminfo entry for vt100";
    EXPECT_EQ(vt100.cursorAddress, "\x1b[%i%p1%d;%p2%dH");  // "$<5>" in the entry
    EXPECT_EQ(vt100.clearScreen, "\x1b[H\x1b[J");           // "$<50>"
    EXPECT_EQ(vt100.clearToLineEnd, "\x1b[K");              // "$<3>"
    EXPECT_TRUE(vt100.autoMargins);
    EXPECT_TRUE(vt100.wrapIsDeferred);
    EXPECT_FALSE(vt100.cursorShapes);
    // Positions are passed from zero; %i adds one to both, so 24, 79 becomes 25;80.
    EXPECT_EQ(withParameters(vt100.cursorAddress, 24, 79), "\x1b[25;80H");

    const TerminalCapabilities dumb = loadTerminfo("dumb").capabilities;
    EXPECT_FALSE(dumb.canPlaceCursor());
    EXPECT_EQ(dumb.scrollForward, "\n");
    EXPECT_TRUE(dumb.autoMargins);
    EXPECT_FALSE(dumb.wrapIsDeferred);
}

}  // namespace
}  // namespace bitrate
