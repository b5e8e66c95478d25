// The line editor seen from outside: a small program reads lines with it in a real
// terminal, typed as a terminal sends the keys, and with standard input and output
// redirected.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

PtySession lineReader() { return PtySession(PtyOptions().withProgram(LINE_READER)); }

// Types the keys of one line and Enter; succeeds once the program wrote `echo` for it on the
// row above the cursor and waits for the next key. Waiting for the row itself, not only for
// the program to settle, keeps a loaded machine from reading the row of the line before.
::testing::AssertionResult entersLine(PtySession& session, std::string_view keys,
                                      const std::string& echo) {
    session.send(keys);
    session.send("\r");
    const auto echoRow = [](const PtySession& s) {
        const int row = s.cursor().row;
        return row > 0 ? s.screen()[static_cast<std::size_t>(row - 1)] : std::string();
    };
    if (session.waitFor([&](const PtySession& s) { return echoRow(s) == echo; }) &&
        session.waitUntilWaitingForKey())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the row above the cursor reads \"" << echoRow(session)
                                         << "\", not \"" << echo << "\"";
}

std::string echoOf(const std::string& line) {
    return "=" + std::to_string(line.size()) + ":[" + line + "]";
}

// `text` as the rows of an 80-column screen, from the first column on.
std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size(); at += 80) rows.push_back(text.substr(at, 80));
    return rows;
}

std::string lettersOf(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(LineEditorSeen, EditingKeysInEachWayTerminalsSendThem) {
    struct KeyCase {
        const char* name;
        std::string keys;
        std::string line;
    };
    const KeyCase cases[] = {
        {"left and right", "abc\x1b[D\x1b[Dx\x1b[Cy", "axcy"},
        {"left and right in application mode", "abc\x1bOD\x1bODx\x1bOCy", "axcy"},
        {"home as CSI H", "abc\x1b[Hx", "xbc"},
        {"home as CSI 1 ~", "abc\x1b[1~x", "xbc"},
        {"home as CSI 7 ~", "abc\x1b[7~x", "xbc"},
        {"home as SS3 H", "abc\x1bOHx", "xbc"},
        {"end as CSI F", "abc\x1b[H\x1b[Fx", "abcx"},
        {"end as CSI 4 ~", "abc\x1b[H\x1b[4~x", "abcx"},
        {"end as CSI 8 ~", "abc\x1b[H\x1b[8~x", "abcx"},
        {"end as SS3 F", "abc\x1b[H\x1bOFx", "abcx"},
        {"ins", "abc\x1b[H\x1b[2~x", "xabc"},
        {"del", "abc\x1b[H\x1b[3~", "bc"},
        {"backspace", "abc\x7f", "ab"},
        {"ctrl+left", "12 abc\x1b[1;5D\x1b[1;5Dx", "x2 abc"},
        {"ctrl+right", "12 abc\x1b[H\x1b[1;5Cx", "12 xbc"},
        {"ctrl+end", "abcdef\x1b[D\x1b[D\x1b[1;5F", "abcd"},
    };
    // The same keys whatever the terminal's type, with its own way of drawing the line.
    for (const char* term :
         {"xterm-256color", "screen", "tmux-256color", "linux", "vt100", "dumb"}) {
        SCOPED_TRACE(term);
        PtySession session(
            PtyOptions()
                .withProgram(LINE_READER)
                .withEnvironment(withEntries(defaultEnvironment(), {std::string("TERM=") + term})));
        ASSERT_TRUE(session.waitForScreen({"? ‸"}));
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(entersLine(session, c.keys, echoOf(c.line)));
        }
        EXPECT_EQ(session.bellCount(), 0);
    }
}

TEST(LineEditorSeen, FunctionKeysAreSilentAndUpBeeps) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    for (Key key : {Key::f1, Key::f2, Key::f3, Key::f4, Key::f5, Key::f6, Key::f7, Key::f8, Key::f9,
                    Key::f10, Key::f11, Key::f12})
        session.press(key);
    session.send("1");
    ASSERT_TRUE(session.waitForScreen({"? 1‸"}));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.bellCount(), 0);
    session.press(Key::up);
    EXPECT_TRUE(session.waitFor([](const PtySession& s) { return s.bellCount() == 1; }));
    EXPECT_TRUE(entersLine(session, "", echoOf("1")));
}

// A typed no-break space is code page 437's character FF: put in like any character and
// shown as a blank.
TEST(LineEditorSeen, ANoBreakSpaceIsTypedAsCharacterFF) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    session.send(
        "1\xc2\xa0"
        "2");
    ASSERT_TRUE(session.waitForScreen({"? 1 2‸"}));
    EXPECT_TRUE(entersLine(session, "", "=3:[1 2]"));
    EXPECT_EQ(session.bellCount(), 0);
}

// A lone Esc is a key once no further byte comes within the Esc timeout; a sequence whose
// bytes come in two writes, close together, is still one key.
TEST(LineEditorSeen, EscAloneErasesAndASplitSequenceIsOneKey) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    session.send("abc");
    ASSERT_TRUE(session.sendSplitAt("\x1bq", 1, 150ms));
    EXPECT_TRUE(entersLine(session, "", echoOf("q")));

    session.send("xy");
    ASSERT_TRUE(session.sendSplitAt("\x1b[D", 1));
    ASSERT_TRUE(session.sendSplitAt("\x1b[D", 2));
    EXPECT_TRUE(entersLine(session, "z", echoOf("zy")));
    EXPECT_EQ(session.bellCount(), 0);
}

// Pasted in one write, the line goes in as runs of 16: 15 runs fit, the next three would
// pass 255 and are refused with a beep each, and the last 12 characters fit again.
TEST(LineEditorSeen, APastedLineKeepsTheRunsThatFit) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    const std::string pasted = lettersOf(300);
    const std::string kept = pasted.substr(0, 240) + pasted.substr(288);
    session.send(pasted);
    std::vector<std::string> expected = rowsOf("? " + kept);
    expected.back() += "‸";
    EXPECT_TRUE(session.waitForScreen(expected));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.bellCount(), 3);
    session.send("\r");
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    std::vector<std::string> echoed = rowsOf("? " + kept);
    for (const std::string& row : rowsOf(echoOf(kept))) echoed.push_back(row);
    echoed.push_back("? ‸");
    EXPECT_TRUE(screenMatches(session, echoed));
}

TEST(LineEditorSeen, TheCharacterAfter255TypedOneByOneBeeps) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    ASSERT_TRUE(session.sendByteByByte(std::string(256, '7')));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_EQ(session.bellCount(), 1);
    std::vector<std::string> expected = rowsOf("? " + std::string(255, '7'));
    expected.back() += "‸";
    EXPECT_TRUE(screenMatches(session, expected));
    session.send("\r");
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    expected = rowsOf("? " + std::string(255, '7'));
    for (const std::string& row : rowsOf(echoOf(std::string(255, '7')))) expected.push_back(row);
    expected.push_back("? ‸");
    EXPECT_TRUE(screenMatches(session, expected));
}

// A line that runs past column 80, edited back across the row boundary: left from the
// first column goes to the last column of the row above, and an insertion there moves the
// rest of the line on to the next row.
TEST(LineEditorSeen, ALineEditedAcrossTheRowBoundary) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    std::string digits;
    for (int i = 0; i < 9; ++i) digits += "0123456789";
    session.send(digits);
    ASSERT_TRUE(session.waitForScreen({"? " + digits.substr(0, 78), digits.substr(78) + "‸"}));
    EXPECT_EQ(session.cursorShape(), TerminalCursorShape::underline);

    std::string lefts;
    for (int i = 0; i < 13; ++i) lefts += "\x1b[D";
    session.send(lefts);
    ASSERT_TRUE(session.waitForScreen(
        {"? " + digits.substr(0, 77) + "‸" + digits.substr(77, 1), digits.substr(78)}));
    EXPECT_EQ(session.cursor(), (ScreenPosition{0, 79}));

    session.send("\x1b[2~XY");
    ASSERT_TRUE(
        session.waitForScreen({"? " + digits.substr(0, 77) + "X", "Y‸" + digits.substr(77)}));
    EXPECT_EQ(session.cursorShape(), TerminalCursorShape::block);

    session.send("\x7f\x7f");
    ASSERT_TRUE(session.waitForScreen(
        {"? " + digits.substr(0, 77) + "‸" + digits.substr(77, 1), digits.substr(78)}));

    session.send("\r");
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    std::vector<std::string> echoed = {"? " + digits.substr(0, 78), digits.substr(78)};
    for (const std::string& row : rowsOf(echoOf(digits))) echoed.push_back(row);
    echoed.push_back("? ‸");
    EXPECT_TRUE(screenMatches(session, echoed));
}

TEST(LineEditorSeen, CtrlCBreaksAndCtrlTShowsTheFunctionKeyLine) {
    PtySession session = lineReader();
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    session.send("12\x14");
    std::vector<std::string> withKeys(25);
    withKeys[0] = "? 12‸";
    for (int key = 1; key <= 10; ++key)
        withKeys[24] += std::to_string(key) + (key < 10 ? "       " : "");
    EXPECT_TRUE(session.waitForScreen(withKeys));
    session.send("\x14");
    EXPECT_TRUE(session.waitForScreen({"? 12‸"}));
    session.send("\x1b[D\x03");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(session, {"? 12", "*Break*", "‸"}));
}

// Alt+P stands for Ctrl+PrtSc: it beeps and switches printer echo on, so that the line is
// copied to the printer at Enter, and what the program writes next goes there as well,
// until the next Alt+P switches it off.
TEST(LineEditorSeen, PrinterEchoCopiesTheLineAndWhatFollows) {
    const std::string printer = ::testing::TempDir() + "line_editor_printer";
    std::remove(printer.c_str());
    PtySession session(
        PtyOptions()
            .withProgram(LINE_READER)
            .withEnvironment(withEntries(defaultEnvironment(), {"BITRATE_PRINTER=" + printer})));
    ASSERT_TRUE(session.waitForScreen({"? ‸"}));
    EXPECT_TRUE(entersLine(session, "\x1bp12", echoOf("12")));
    EXPECT_TRUE(entersLine(session, "34\x1bp", echoOf("34")));
    EXPECT_TRUE(entersLine(session, "5", echoOf("5")));
    EXPECT_EQ(session.bellCount(), 2);
    std::ifstream printed(printer, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), "12\r\n=2:[12]\r\n? ");
    std::remove(printer.c_str());
}

// Each line end once (CR LF, LF), Backspace and Esc acting as keys, a zero byte typed as
// FE, and a last line without a line end, which is ended as if by Enter before the end of
// the input meets the next read.
TEST(LineEditorSeen, RedirectedLinesAreCopiedToStandardOutputWhole) {
    constexpr char input[] = "12\r\nab\bc\x1bq[D\n\0x\nlast";
    const RedirectedResult result =
        runRedirected(RedirectedOptions()
                          .withProgram(LINE_READER)
                          .withInput(std::string(input, sizeof input - 1)));
    EXPECT_EQ(result.status, exitedWith(0));
    EXPECT_EQ(
        result.output,
        "? 12\r\n=2:[12]\r\n? q[D\r\n=3:[q[D]\r\n? \xFEx\r\n=2:[\xFEx]\r\n? last\r\n=4:[last]\r\n"
        "? \r\nerror 62\r\n");
}

}  // namespace
}  // namespace bitrate
