#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include "platform/key_sequences.h"

// Last: <term.h> defines a macro for every capability name.
#include <term.h>

namespace bitrate {
namespace {

TEST(Terminfo, ANameWithoutAnEntryGetsThePlainAnsiSetAndNoTypeGetsNothing) {
    const TerminfoEntry uninstalled = loadTerminfo("no-such-terminal");
    EXPECT_TRUE(uninstalled.keyStrings.empty());
    EXPECT_TRUE(uninstalled.capabilities == ansiCapabilities());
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
    EXPECT_EQ(xterm.count("kent") + xterm.count("kf36"), 2u);
    KeyDecoder decoder = makeKeyDecoder(0x7F, xterm);
    std::vector<DecodeStep> steps;
    for (const char byte : std::string_view("\x1bOA\x1b[1;2P")) {
        const DecodeStep step = feedByte(decoder, static_cast<std::uint8_t>(byte));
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
    EXPECT_EQ(withParameters(vt100.cursorAddress, 24, 79), "\x1b[25;80H");

    const TerminalCapabilities dumb = loadTerminfo("dumb").capabilities;
    EXPECT_FALSE(dumb.canPlaceCursor());
    EXPECT_EQ(dumb.scrollForward, "\n");
    EXPECT_TRUE(dumb.autoMargins);
    EXPECT_FALSE(dumb.wrapIsDeferred);
}

TEST(Terminfo, FillsInParametersAsTheTerminalLibraryDoes) {
    struct Case {
        const char* capability;
        int first;
        int second;
        const char* expected;
    };
    const Case cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", 0, 0, "\x1b[1;1H"},
        {"\x1b[%i%p1%d;%p2%dH", 9, 99, "\x1b[10;100H"},
        {"\x1b[%i%p2%d;%p1%dH", 4, 7, "\x1b[8;5H"},  // columns first
        {"\x1b[%p1%dD", 12, 0, "\x1b[12D"},
        {"%p1%d%%", 5, 0, "5%"},
        {"\x1b[P", 3, 0, "\x1b[P"},
        // Forms beyond the plain one: stack arithmetic, characters, widths, conditions.
        {"\x1b=%p1%' '%+%c%p2%' '%+%c", 2, 3, "\x1b=\"#"},
        {"\x1b[%p1%03dX", 7, 0, "\x1b[007X"},
        {"%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;", 10, 0, "92"},
        {"%p1%i%d", 4, 0, "4"},  // %i changes the parameters, not what was pushed
    };
    for (const Case& c : cases)
        EXPECT_EQ(withParameters(c.capability, c.first, c.second), c.expected) << c.capability;
}

TEST(Terminfo, MotionsOfInstalledEntriesAreWhatTheTerminalLibraryGives) {
    using Member = std::string TerminalCapabilities::*;
    const Member motions[] = {
        &TerminalCapabilities::cursorAddress,    &TerminalCapabilities::cursorLeftBy,
        &TerminalCapabilities::cursorRightBy,    &TerminalCapabilities::deleteCharacters,
        &TerminalCapabilities::insertCharacters, &TerminalCapabilities::scrollRegion};
    int compared = 0;
    for (const char* term : {"xterm-256color", "linux", "vt100", "vt220", "screen", "tmux",
                             "rxvt-unicode", "ansi", "Eterm"}) {
        const TerminalCapabilities caps = loadTerminfo(term).capabilities;
        for (const Member member : motions) {
            const std::string& capability = caps.*member;
            if (capability.empty()) continue;
            for (const int first : {0, 1, 9, 23, 99, 131})
                for (const int second : {0, 8, 79, 100}) {
                    const char* expected = tiparm(capability.c_str(), first, second);
                    ASSERT_NE(expected, nullptr) << term;
                    EXPECT_EQ(withParameters(capability, first, second), expected)
                        << term << " " << capability << " " << first << " " << second;
                    ++compared;
                }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no terminfo entries installed";
}

}  // namespace
}  // namespace bitrate
