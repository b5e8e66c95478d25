// The pseudo-terminal harness itself, proven on a small probe program.
#include "support/pty_session.h"

#include <csignal>
#include <system_error>

#include <gtest/gtest.h>

namespace bitrate {
namespace {

using std::chrono::milliseconds;

// Builds a session on the probe, with one argument for each step. The probe carries the steps out
// in order and returns 0 when they run out, so the tests below expect exitedWith(0) unless a step
// ends it otherwise. A doubled backslash in a step's C++ literal reaches the probe as a single
// one, which its write step then decodes.
PtySession probe(std::vector<std::string> steps, int rows = 25, int columns = 80) {
    return PtySession(PtyOptions()
                          .withProgram(TERMINAL_PROBE)
                          .withArguments(std::move(steps))
                          .withSize(rows, columns));
}

// In `expected`, the mark ‸ stands directly before the cell that holds the cursor. Blank rows at
// the bottom may be left out: the cleared screen has five rows but lists one.
struct ScreenCase {
    const char* name;
    int rows, columns;
    const char* written;  // in the probe's notation
    std::vector<std::string> expected;
};

TEST(PtySession, ShowsTheWholeScreenWithTheCursorAtEverySize) {
    // Where the cursor lands is the point of several cases. Five characters in a five-column row
    // leave it on the last cell, as a terminal wraps only when the next character comes, hence
    // "abcd‸e". The sequence \e[3;5H counts from 1, so row 3, column 5 gives two rows above and
    // four blanks before the mark. Four lines on three rows push "a" off the top.
    const ScreenCase cases[] = {
        {"text and a line end", 25, 80, "hello\\r\\n  world", {"hello", "  world‸"}},
        {"a long line wraps", 4, 10, "0123456789ab", {"0123456789", "ab‸"}},
        {"the last row scrolls", 3, 10, "a\\r\\nb\\r\\nc\\r\\nd", {"b", "c", "d‸"}},
        {"a cursor placed past the text", 25, 80, "x\\e[3;5H", {"x", "", "    ‸"}},
        {"a full row leaves the cursor on its last cell", 2, 5, "abcde", {"abcd‸e"}},
        {"a cleared screen", 5, 20, "junk\\e[2J\\e[H", {"‸"}},
        {"code page 437 glyphs in UTF-8", 25, 80, "\xe2\x98\xba \xe2\x86\x90 \xc3\xa9", {"☺ ← é‸"}},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session = probe({std::string("write=") + c.written}, c.rows, c.columns);
        // The probe has ended before the screen is compared, so the comparison is not made against
        // half-written output.
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_TRUE(screenMatches(session, c.expected));
    }
}

TEST(PtySession, FollowsTheCursorsVisibilityAndShapeAndCountsBells) {
    // take=1 holds the probe between its two writes, so the first cursor state can be examined for
    // as long as needed. In the first write \e[3 q asks for a blinking underline, in the second
    // \e[2 q for a steady block.
    PtySession session =
        probe({"write=\\e[?25l\\e[3 q\\a\\a", "raw", "take=1", "write=\\e[?25h\\e[2 q\\a"});
    // The bells come last in the first write, so once both are counted the cursor sequences before
    // them have been handled too.
    ASSERT_TRUE(session.waitFor([](const PtySession& s) { return s.bellCount() == 2; }));
    EXPECT_FALSE(session.cursorVisible());
    EXPECT_EQ(session.cursorShape(), TerminalCursorShape::underline);
    EXPECT_TRUE(session.cursorBlinking());
    // This key completes take=1. The second write then adds one bell to the two already counted,
    // which makes 3.
    session.send("k");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.bellCount(), 3);
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.cursorShape(), TerminalCursorShape::block);
    EXPECT_FALSE(session.cursorBlinking());
}

TEST(PtySession, AMismatchShowsBothWholeGrids) {
    PtySession session = probe({"write=abc\\r\\n\\r\\nlast"}, 4, 10);
    ASSERT_EQ(session.waitForExit(), exitedWith(0));
    // Only row 1 is given, so rows 2 to 4 are expected blank. Rows 1 and 3 therefore differ ("abd"
    // against "abc", blank against "last") and carry the star in the message, while rows 2 and 4
    // do not.
    const ::testing::AssertionResult result = screenMatches(session, {"abd"});
    ASSERT_FALSE(result);
    const std::string message = result.message();
    for (const char* row : {"  *  1 |abd|", "     2 ||", "  *  3 ||", "     4 ||",  // expected
                            "  *  1 |abc|", "  *  3 |last‸|"}) {                    // actual
        EXPECT_NE(message.find(row), std::string::npos) << row << " in\n" << message;
    }
    // Five expected rows cannot match a terminal of four, even though the first four agree.
    EXPECT_FALSE(screenMatches(session, {"abc", "", "last‸", "", "a fifth row"}));
    EXPECT_TRUE(screenMatches(session, {"abc", "", "last‸"}));
    // Unlike the expected rows, screen() gives all four rows, the blank last one included, and no
    // cursor mark.
    EXPECT_EQ(session.screen(), (std::vector<std::string>{"abc", "", "last", ""}));
    // Positions count from 0, unlike the row numbers in the message: the third row, after the four
    // letters of "last", is {2, 4}.
    EXPECT_EQ(session.cursor(), (ScreenPosition{2, 4}));
}

TEST(PtySession, KeepsEveryByteTheProgramSent) {
    // The bold sequence and the control byte 1 put no character on the screen, so the rows alone
    // could not show that they arrived.
    PtySession session = probe({"write=\\e[1mA\\r\\n\\x01"});
    ASSERT_EQ(session.waitForExit(), exitedWith(0));
    // As the terminal got them: after its output processing, which turns NL into CR NL.
    EXPECT_EQ(session.output(), "\x1b[1mA\r\r\n\x01");
}

// `reads` is the number of pieces in which the bytes should arrive, and `shown` has one <...>
// group for each of them. If two pieces ran together, the probe would wait in a further read and
// not end by itself.
struct TypingCase {
    const char* name;
    int reads;
    std::function<bool(PtySession&)> type;
    const char* shown;
};

TEST(PtySession, TypesKeysWholeByteByByteOrSplitAtAnyPoint) {
    // clang-format off
    const TypingCase cases[] = {
        {"one write", 1, [](PtySession& s) { s.send("\x1b[A"); return true; }, "<1b 5b 41>"},
        {"byte by byte", 3, [](PtySession& s) { return s.sendByteByByte("\x1b[A"); }, "<1b><5b><41>"},
        {"split after 1", 2, [](PtySession& s) { return s.sendSplitAt("\x1b[A", 1); }, "<1b><5b 41>"},
        {"split after 2", 2, [](PtySession& s) { return s.sendSplitAt("\x1b[A", 2); }, "<1b 5b><41>"},
        {"split with a gap", 2, [](PtySession& s) { return s.sendSplitAt("\x1b[A", 1, milliseconds{60}); },
         "<1b><5b 41>"},
    };
    // clang-format on
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // "ready " is written after raw, so once it shows, keys are neither echoed nor held back
        // until a line end. Typing earlier could spoil the expected screen.
        PtySession session = probe({"raw", "write=ready ", "reads=" + std::to_string(c.reads)});
        ASSERT_TRUE(session.waitForScreen({"ready ‸"}));
        EXPECT_TRUE(c.type(session));
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_TRUE(screenMatches(session, {std::string("ready ") + c.shown + "‸"}));
    }
}

TEST(PtySession, TypesTheSameBytesInEveryWay) {
    const std::vector<Typing> ways = everyWayOfTyping("\x1b[A");
    EXPECT_EQ(ways.size(), 4u);  // whole, byte by byte, split after 1 and after 2
    for (const Typing& way : ways) {
        SCOPED_TRACE(way.name);
        // take reads one byte at a time, so the probe shows the same three groups however the
        // bytes were divided on the way.
        PtySession session = probe({"raw", "write=ready ", "take=3"});
        ASSERT_TRUE(session.waitForScreen({"ready ‸"}));
        EXPECT_TRUE(way.type(session));
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_TRUE(screenMatches(session, {"ready <1b><5b><41>‸"}));
    }
}

TEST(PtySession, PressesKeysAsAnXtermSendsThem) {
    PtySession session = probe({"raw", "write=ready ", "reads=1", "write=\\e[?1hok ", "reads=1"});
    ASSERT_TRUE(session.waitForScreen({"ready ‸"}));
    // These calls only ask which bytes a key would send. The probe stays in its first read, and
    // the screen checked below shows nothing but the Up key.
    EXPECT_EQ(session.keyBytes(Key::left, ctrl), "\x1b[1;5D");
    EXPECT_EQ(session.keyBytes(Key::f1), "\x1bOP");
    EXPECT_EQ(session.keyBytes(Key::f12), "\x1b[24~");
    EXPECT_EQ(session.keyBytes(Key::del), "\x1b[3~");
    EXPECT_EQ(session.keyBytes(Key::backspace), "\x7f");
    EXPECT_EQ(session.characterBytes(U'c', ctrl), "\x03");
    EXPECT_EQ(session.characterBytes(U'x', alt), "\x1bx");
    EXPECT_EQ(session.characterBytes(U'☺'), "\xe2\x98\xba");
    session.press(Key::up);
    // The "ok " follows \e[?1h in the same write, so seeing it means that the terminal has already
    // switched its cursor keys.
    ASSERT_TRUE(session.waitForScreen({"ready <1b 5b 41>ok ‸"}));
    // Once the program asks for application cursor keys, the terminal sends those.
    EXPECT_EQ(session.keyBytes(Key::up), "\x1bOA");
    session.press(Key::up);
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(session, {"ready <1b 5b 41>ok <1b 4f 41>‸"}));
}

TEST(PtySession, WaitingForAKeyIsNotMistakenForASleepOrAShortWait) {
    const std::vector<std::string> waits[] = {
        {"sleep=150"},  // busy with something else
        {"poll=80"},    // deciding something within a short time (an Esc timeout)
    };
    for (const std::vector<std::string>& wait : waits) {
        SCOPED_TRACE(wait[0]);
        std::vector<std::string> steps = {"raw", "write=a"};
        steps.insert(steps.end(), wait.begin(), wait.end());
        // poll=-1 is the wait to be recognised. It leaves the key unread, so that reads=1 can take
        // it and show it as <78>, the code of "x".
        steps.insert(steps.end(), {"write=b", "poll=-1", "reads=1", "write=c", "sleep=50"});
        PtySession session = probe(steps);
        // Taking the earlier sleep or the 80 ms poll for a wait would return before "b" is
        // written, and the next check would find just "a".
        ASSERT_TRUE(session.waitUntilWaitingForKey());
        EXPECT_EQ(session.screen()[0], "ab");  // no waiting: it must already be there
        session.send("x");
        EXPECT_FALSE(session.waitUntilWaitingForKey());  // sleeps, then ends
        EXPECT_FALSE(session.running());
        EXPECT_EQ(session.screen()[0], "ab<78>c");
    }
}

TEST(PtySession, ComparesTheTerminalSettingsBeforeAndAfter) {
    // The settings belong to the terminal and outlive the probe, so raw without restore still
    // shows after the exit.
    const struct {
        std::vector<std::string> steps;
        bool restored;
    } cases[] = {{{"raw", "restore"}, true}, {{"raw"}, false}, {{}, true}};
    for (const auto& c : cases) {
        PtySession session = probe(c.steps);
        ASSERT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_EQ(session.settingsNow() == session.settingsAtStart(), c.restored)
            << describe(session.settingsNow()) << " after, " << describe(session.settingsAtStart())
            << " before";
    }
}

TEST(PtySession, ShowsTheKeysLeftUnreadAfterTheEnd) {
    // take=1 uses up the first byte typed, whether it came before or after the start: "abc" leaves
    // "bc", "xyz" leaves "yz" and "a" leaves nothing. The probe's restore applies the settings
    // with TCSANOW, which does not discard unread input as TCSAFLUSH would.
    const struct {
        const char* typedAhead;
        const char* sentAfterStart;
        const char* unread;
    } cases[] = {{"", "abc", "bc"}, {"xyz", "", "yz"}, {"", "a", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unread);
        PtySession session(PtyOptions()
                               .withProgram(TERMINAL_PROBE)
                               .withArguments({"raw", "write=ready", "take=1", "restore"})
                               .withTypedAhead(c.typedAhead));
        // Looks for "ready" in the output instead of matching the whole screen, because keys typed
        // ahead may be echoed before raw turns echo off.
        ASSERT_TRUE(session.waitFor(
            [](const PtySession& s) { return s.output().find("ready") != std::string::npos; }));
        if (*c.sentAfterStart != '\0') session.send(c.sentAfterStart);
        ASSERT_EQ(session.waitForExit(), exitedWith(0));
        // The probe has gone back to line mode by now and no line end was typed, so an ordinary
        // read would not deliver these bytes.
        EXPECT_EQ(session.takeUnreadInput(), c.unread);
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());  // taking them changed nothing
    }
}

TEST(PtySession, ReportsHowTheProgramEnded) {
    EXPECT_EQ(probe({"exit=3"}).waitForExit(), exitedWith(3));
    EXPECT_EQ(probe({"signal=15"}).waitForExit(), killedBy(SIGTERM));
    PtySession interrupted = probe({"write=up", "hang"});
    ASSERT_TRUE(interrupted.waitForScreen({"up‸"}));
    interrupted.sendSignal(SIGINT);
    EXPECT_EQ(interrupted.waitForExit(), killedBy(SIGINT));
    PtySession stuck = probe({"hang"});
    // hang does not end by itself, so the limit of 50 ms runs out. The next check expects that the
    // program is then gone, not left running.
    EXPECT_TRUE(stuck.waitForExit(milliseconds{50}).timedOut);
    EXPECT_FALSE(stuck.running());
}

TEST(PtySession, RunsTheProgramAsTheTerminalsForegroundJob) {
    // Ctrl+C in the ordinary mode: the terminal interrupts its foreground group.
    PtySession interrupted = probe({"write=ready", "hang"});
    ASSERT_TRUE(interrupted.waitForScreen({"ready‸"}));
    interrupted.send("\x03");
    EXPECT_EQ(interrupted.waitForExit(), killedBy(SIGINT));
    // A job-control stop is not discarded, as it would be for an orphaned group.
    PtySession stopped = probe({"write=ready", "raw", "take=1"});
    ASSERT_TRUE(stopped.waitForScreen({"ready‸"}));
    stopped.sendSignal(SIGTSTP);
    EXPECT_TRUE(stopped.waitFor([](const PtySession& s) { return s.stopped(); }));
    stopped.sendSignal(SIGCONT);
    EXPECT_TRUE(stopped.waitFor([](const PtySession& s) { return !s.stopped(); }));
    // The exit status 0 shows that the probe went on after the stop and still took its one byte.
    stopped.send("k");
    EXPECT_EQ(stopped.waitForExit(), exitedWith(0));
}

TEST(PtySession, ResizesTheTerminalAndTellsTheProgram) {
    PtySession session = probe({"size", "winch"}, 25, 80);
    ASSERT_TRUE(session.waitForScreen({"25x80waiting‸"}));
    session.resize(10, 40);
    EXPECT_EQ(session.rows(), 10);
    EXPECT_EQ(session.columns(), 40);
    // The probe asks for the size again only after SIGWINCH has come, so "10x40" proves both the
    // signal and the new size.
    EXPECT_TRUE(session.waitForScreen({"25x80waiting 10x40‸"}));
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
}

TEST(PtySession, RunsInAControllingTerminalWithAUtf8Environment) {
    PtySession session = probe({"where", "write= ", "env=TERM", "write= ", "env=LC_ALL"});
    ASSERT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(session, {"ctty=yes in=tty out=tty xterm-256color C.UTF-8‸"}));
    // The default environment already has a TERM, as shown above, so "dumb" here means that the
    // given entry takes its place.
    PtySession dumb(PtyOptions()
                        .withProgram(TERMINAL_PROBE)
                        .withArguments({"env=TERM"})
                        .withEnvironment(withEntries(defaultEnvironment(), {"TERM=dumb"})));
    ASSERT_EQ(dumb.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(dumb, {"dumb‸"}));
}

TEST(PtySession, SendsAStandardHandleAwayFromTheTerminalOnRequest) {
    PtySession toFile(PtyOptions()
                          .withProgram(TERMINAL_PROBE)
                          .withArguments({"where", "error=shown"})
                          .withStandardOutput(PtyHandle::file));
    ASSERT_EQ(toFile.waitForExit(), exitedWith(0));
    // ctty stays "yes" because the probe opens /dev/tty itself, whatever its standard handles are.
    // Standard error still goes to the terminal, so the screen shows just "shown".
    EXPECT_EQ(toFile.standardOutput(), "ctty=yes in=tty out=file");
    EXPECT_TRUE(screenMatches(toFile, {"shown‸"}));
    // cat copies until the end of its input, so the probe ends by itself once the file's "typed"
    // has been read.
    PtySession fromFile(PtyOptions()
                            .withProgram(TERMINAL_PROBE)
                            .withArguments({"where", "write= ", "cat"})
                            .withStandardInput(PtyHandle::file, "typed"));
    ASSERT_EQ(fromFile.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(fromFile, {"ctty=yes in=file out=tty typed‸"}));
    PtySession nowhere(PtyOptions()
                           .withProgram(TERMINAL_PROBE)
                           .withArguments({"where"})
                           .withStandardInput(PtyHandle::nullDevice)
                           .withStandardOutput(PtyHandle::nullDevice));
    ASSERT_EQ(nowhere.waitForExit(), exitedWith(0));
    // What the probe writes goes to the null device, so an untouched screen with the cursor in its
    // first cell is all there is to see.
    EXPECT_TRUE(screenMatches(nowhere, {"‸"}));
}

TEST(PtySession, SaysWhenTheProgramCannotStart) {
    // The failure comes out of the constructor as an exception, so a program that cannot be
    // started is not confused with one that ended with an error status.
    EXPECT_THROW(PtySession(PtyOptions().withProgram("/nonexistent/program")), std::system_error);
}

}  // namespace
}  // namespace bitrate
