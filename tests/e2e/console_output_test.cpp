// Console output seen from outside: a small program writes through it, in a real terminal
// of several sizes and with standard output redirected.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

// The cursor is placed where the model has it only when it is to be seen: each test that
// looks at it while the program waits gives it a shape first.
PtySession writer(std::vector<std::string> steps, int rows, int columns) {
    return PtySession(PtyOptions()
                          .withProgram(CONSOLE_WRITER)
                          .withArguments(std::move(steps))
                          .withSize(rows, columns));
}

std::string text(std::size_t count, char c) { return std::string(count, c); }

struct Size {
    int rows, columns;
};

TEST(ConsoleOutputSeen, WritesLinesByTheFitRuleAtEverySize) {
    for (const Size size : {Size{25, 80}, Size{10, 40}}) {
        SCOPED_TRACE(std::to_string(size.columns) + " columns");
        const auto width = static_cast<std::size_t>(size.columns);
        PtySession session =
            writer({"clear", "line=bitrate", "line=",
                    // A text that fills its row exactly: no empty row after it.
                    "line=" + text(width, 'c'), "line=next",
                    // Column 21 from the end: 30 more do not fit, so a line end first.
                    "repeat=a," + std::to_string(width - 20), "line=" + text(30, 'x'),
                    // Codes 01 and 1B are shown as their glyphs.
                    "line=\\x01\\x1b", "shape=underline", "wait"},
                   size.rows, size.columns);
        EXPECT_TRUE(session.waitForScreen({"bitrate", "", text(width, 'c'), "next",
                                           text(width - 20, 'a'), text(30, 'x'), "☺←", "‸"}));
        session.send("k");
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_TRUE(screenMatches(session, {"bitrate", "", text(width, 'c'), "next",
                                            text(width - 20, 'a'), text(30, 'x'), "☺←", "‸"}));
        EXPECT_EQ(session.output().find_first_of(std::string("\x01\x7f", 2)), std::string::npos);
    }
}

TEST(ConsoleOutputSeen, ScrollsEveryRowButTheLast) {
    for (const Size size : {Size{25, 80}, Size{10, 40}}) {
        SCOPED_TRACE(std::to_string(size.rows) + " rows");
        PtySession session =
            writer({"clear", "bottom=F1 help", "lines=30", "shape=underline", "wait"}, size.rows,
                   size.columns);
        // Rows 1 to rows - 2 hold the last lines, the cursor waits on the blank row below.
        std::vector<std::string> expected;
        for (int line = 30 - (size.rows - 3); line <= 30; ++line)
            expected.push_back("line " + std::to_string(line));
        expected.push_back("‸");
        expected.push_back("F1 help");
        EXPECT_TRUE(session.waitForScreen(expected));
        session.send("k");
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
    }
}

TEST(ConsoleOutputSeen, DefersTheWrapAfterTheLastColumn) {
    PtySession session =
        writer({"clear", "shape=underline", "repeat=d,40", "wait", "text=e", "wait"}, 10, 40);
    // The cursor stays on the last column until the next character comes.
    ASSERT_TRUE(session.waitForScreen({text(39, 'd') + "‸d"}));
    session.send("k");
    EXPECT_TRUE(session.waitForScreen({text(40, 'd'), "e‸"}));
    session.send("k");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
}

TEST(ConsoleOutputSeen, ShowsTheCursorShapeWhileWaitingAndPutsTheUsersBack) {
    PtySession session =
        writer({"clear", "text=Hours: ", "shape=underline", "wait", "shape=block", "wait"}, 25, 80);
    ASSERT_TRUE(session.waitForScreen({"Hours: ‸"}));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.cursorShape(), TerminalCursorShape::underline);
    session.send("k");
    ASSERT_TRUE(session.waitFor(
        [](const PtySession& s) { return s.cursorShape() == TerminalCursorShape::block; }));
    EXPECT_TRUE(session.cursorVisible());
    session.send("k");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_NE(session.output().rfind("\x1b[0 q"), std::string::npos);  // the user's own shape
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

TEST(ConsoleOutputSeen, WritesLinesToARedirectedStandardOutputWithCrLf) {
    const std::vector<std::string> steps = {
        "clear", "line=Hello", "repeat=a,70", "line=" + text(20, 'x'), "line=" + text(100, 'y'),
        "end"};
    // 70 columns used: 20 more do not fit in 80, so a line end first; nothing ever wraps.
    const std::string expected =
        "Hello\r\n" + text(70, 'a') + "\r\n" + text(20, 'x') + "\r\n" + text(100, 'y') + "\r\n\r\n";
    for (const OutputTo to : {OutputTo::file, OutputTo::pipe}) {
        const RedirectedResult result = runRedirected(
            RedirectedOptions().withProgram(CONSOLE_WRITER).withArguments(steps).withOutputTo(to));
        EXPECT_EQ(result.status, exitedWith(0));
        EXPECT_EQ(result.output, expected);
        EXPECT_EQ(result.errors, "");
    }
    const RedirectedResult full = runRedirected(RedirectedOptions()
                                                    .withProgram(CONSOLE_WRITER)
                                                    .withArguments(steps)
                                                    .withOutputTo(OutputTo::fullDevice));
    EXPECT_EQ(full.status, exitedWith(1));
    EXPECT_EQ(full.errors, "standard output failed\n");
}

TEST(ConsoleOutputSeen, KeepsTheScreenWhenStandardOutputGoesToAFile) {
    // The terminal shows something already: the cleared screen is drawn on it all the same.
    PtySession session(PtyOptions()
                           .withProgram(CONSOLE_WRITER)
                           .withArguments({"clear", "line=to the file"})
                           .withStandardOutput(PtyHandle::file)
                           .withTypedAhead("old"));
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(session, {"‸"}));
    EXPECT_EQ(session.standardOutput(), "to the file\r\n");
    EXPECT_EQ(session.takeUnreadInput(), "old");
}

}  // namespace
}  // namespace bitrate
