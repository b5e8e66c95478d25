// The whole program seen from outside: in a real terminal, and with standard input and
// output redirected and no terminal at all.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminfo.h"
#include "support/pty_session.h"
#include "support/redirected_run.h"
#include "support/transcripts.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

// Long enough for the five-second pause, also under the sanitizers.
constexpr auto pauseAndMore = 15s;

// Rows 0 to 3 of the screen, so the first prompt stands on row 4 and the Minutes prompt on row 5.
// The row numbers written out in the tests below count on these four rows: with one more here, the
// result would move from row 14 to row 15.
const std::vector<std::string> bannerRows = {"DIVX bitrate calculator", "by the bitrate developers",
                                             "", "Video"};

// Pumps until row `row` (from 0) reads `text`.
bool waitForRow(PtySession& session, std::size_t row, const std::string& text) {
    // The size is checked before the row is read, so a screen with too few rows counts as not
    // there yet and is not read past its end.
    return session.waitFor(
        [&](const PtySession& s) { return s.screen().size() > row && s.screen()[row] == text; });
}

// A key that ends the pause, once the pause waits: a key that comes before is type-ahead,
// which the pause leaves alone, and the run would wait out its five seconds.
void pressInThePause(PtySession& session, const std::string& key) {
    // A failed wait is recorded, but the key is still sent, so the test goes on to see how the run
    // ends. Callers wait for the result line first; otherwise the wait could be met by a prompt
    // that is still asking.
    EXPECT_TRUE(session.waitUntilWaitingForKey());
    session.send(key);
}

// The screen after the answers 1, 30, 0, 128 and 700, none of them rejected: the banner on rows 0
// to 3, the dialogue on rows 4 to 13, the result on row 14 and the cursor at the start of row 15.
// A test that gives other answers cannot use it.
std::vector<std::string> finishedScreen(const std::string& resultLine) {
    std::vector<std::string> rows = bannerRows;
    for (const char* row :
         {"Hours: 1", "Minutes: 30", "Seconds: 0", "", "Audio", "Bitrate (kilobits/sec): 128", "",
          "Output", "Desired filesize (megabytes): 700", ""}) {
        rows.emplace_back(row);
    }
    rows.push_back(resultLine);
    // A row with nothing but the cursor mark: the result line has been ended and the cursor stands
    // in column 0 below it.
    rows.emplace_back("‸");
    return rows;
}

// Rows come first, as in withSize and resize, so {25, 30} is a terminal of 25 rows and 30 columns.
// The trace of the smaller-terminal test prints them the other way round, as 30x25.
struct Size {
    int rows, columns;
};

// The dialogue, an answer edited in insert mode among it, on each kind of terminal and at
// two sizes: the same screen, insert mode shown wherever the terminal can show it, and the
// key that ends the pause left for the shell.
TEST(ProgramInATerminal, ShowsTheWholeDialogueOnEveryKindOfTerminal) {
    // How insert mode can be seen: by the cursor's shape as the terminal holds it, by the type's
    // own terminfo sequence for a very visible cursor among the bytes sent, or not at all.
    enum class Cue { shape, veryVisible, none };
    const struct {
        const char* term;
        Cue cue;
        Size size = {25, 80};
    } terminals[] = {
        {"xterm-256color", Cue::shape},
        {"xterm-256color", Cue::shape, {30, 100}},
        {"tmux-256color", Cue::shape},
        {"screen", Cue::veryVisible},
        {"linux", Cue::veryVisible},
        {"vt100", Cue::none},
        {"dumb", Cue::none},
    };
    for (const auto& t : terminals) {
        SCOPED_TRACE(std::string(t.term) + " " + std::to_string(t.size.rows) + "x" +
                     std::to_string(t.size.columns));
        PtySession session(PtyOptions()
                               .withSize(t.size.rows, t.size.columns)
                               .withEnvironment(withEntries(defaultEnvironment(),
                                                            {std::string("TERM=") + t.term})));
        ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
        // The Minutes answer is left unfinished at "0", so there is a character for the insert to
        // push aside.
        session.send("1\r0");
        ASSERT_TRUE(waitForRow(session, 5, "Minutes: 0"));
        // The output is marked once the "0" is on the screen. What was sent before, at the start
        // for instance, then cannot pass for the sign of insert mode looked for below.
        const std::size_t beforeInsert = session.output().size();
        // Home puts the cursor on the "0", and the 3 goes in before it, giving "30". Had Ins not
        // taken effect, the 3 would have replaced the 0 and the row would read "3".
        session.send("\x1b[H\x1b[2~3");  // Home, Ins, 3
        ASSERT_TRUE(waitForRow(session, 5, "Minutes: 30"));
        ASSERT_TRUE(session.waitUntilWaitingForKey());
        const std::string sent = session.output().substr(beforeInsert);
        const std::string veryVisible = loadTerminfo(t.term).capabilities.cursorVeryVisible;
        switch (t.cue) {
            case Cue::shape: EXPECT_EQ(session.cursorShape(), TerminalCursorShape::block); break;
            case Cue::veryVisible:
                // An empty string is found in any text, so without this check the search in the
                // next line would pass with nothing sent.
                ASSERT_FALSE(veryVisible.empty());
                EXPECT_NE(sent.find(veryVisible), std::string::npos);
                break;
            case Cue::none: EXPECT_EQ(sent.find("\x1b[1 q"), std::string::npos); break;
        }
        // "Minutes: " fills columns 0 to 8 and the inserted 3 column 9, so the cursor is on the 0
        // in column 10. Showing the insert cue must not have moved it.
        EXPECT_EQ(session.cursor(), (ScreenPosition{5, 10}));
        session.send("\r0\r128\r700\r");
        // 700 megabytes are 700 * 1024 * 8 = 5734400 kilobits. Over 1 h 30 min, 5400 seconds, that
        // is 1061.93 a second; less 128 for the audio it leaves 933.93, shown rounded down.
        ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be: 933kbps"));
        EXPECT_EQ(session.cursor(), (ScreenPosition{15, 0}));
        pressInThePause(session, "q");
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_TRUE(
            screenMatches(session, finishedScreen("DIVX video bitrate should be: 933kbps")));
        EXPECT_TRUE(session.cursorVisible());
        EXPECT_EQ(session.takeUnreadInput(), "q") << "the key that ended the pause is kept";
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
        // This type gets the same finished screen as the others, but from plain text alone,
        // without one escape character.
        if (std::string_view(t.term) == "dumb") {
            EXPECT_EQ(session.output().find('\x1b'), std::string::npos);
        }
    }
}

// Two terminfo entries of our own (compiled by tic, a part of every ncurses install): one
// that cannot place its cursor, and a generic one (gn) with every sequence of a vt100.
std::string ownTerminfoEntries() {
    const std::string directory = ::testing::TempDir() + "bitrate_terminfo";
    const std::string source = directory + ".src";
    // The stream is a temporary, closed at the end of this statement, so the source is complete on
    // disk before tic reads it. The first entry can clear its screen but has no cup; the second
    // takes its sequences from the installed vt100 entry, so that one must be present, and differs
    // from it by the gn flag.
    std::ofstream(source)
        << "bitrate-nocup|a terminal that cannot place its cursor,\n"
           "\tam, cols#80, lines#24, bel=^G, cr=\\r, clear=\\E[H\\E[2J, ind=\\n,\n"
           "bitrate-generic|a generic terminal type,\n"
           "\tgn, use=vt100,\n";
    const std::string command = "tic -x -o '" + directory + "' '" + source + "'";
    // A failure of tic is recorded here and the directory is returned all the same; the two cases
    // that need the entries then run without fresh ones, so look at this message first.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return directory;
}

// A terminal that cannot be addressed, by its type or its size, gets the text in order:
// the same dialogue, and not one escape sequence.
TEST(ProgramInATerminal, WritesTheTextInOrderWhereTheCursorCannotBePlaced) {
    // The variable is added just to the two cases that use our entries; the others keep the
    // ordinary search for theirs.
    const std::string terminfo = "TERMINFO=" + ownTerminfoEntries();
    const struct {
        const char* name;
        Environment environment;
        int rows;
    } cases[] = {
        {"TERM unset", withEntries(defaultEnvironment(), {"TERM"}), 25},
        {"TERM empty", withEntries(defaultEnvironment(), {"TERM="}), 25},
        {"dumb", withEntries(defaultEnvironment(), {"TERM=dumb"}), 25},
        {"unknown", withEntries(defaultEnvironment(), {"TERM=unknown"}), 25},
        {"no cup", withEntries(defaultEnvironment(), {terminfo, "TERM=bitrate-nocup"}), 25},
        {"generic", withEntries(defaultEnvironment(), {terminfo, "TERM=bitrate-generic"}), 25},
        {"two rows", defaultEnvironment(), 2},
    };
    // Looks through the whole output and not the screen: on the terminal of two rows a line
    // scrolls away soon after it is written. The predicate keeps its own copy of the text.
    const auto shown = [](const std::string& text) {
        return [text](const PtySession& s) { return s.output().find(text) != std::string::npos; };
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession session(PtyOptions().withEnvironment(c.environment).withSize(c.rows, 80));
        ASSERT_TRUE(session.waitFor(shown("Hours: ")));
        session.send("1\r30\r0\r128\r700\r");
        ASSERT_TRUE(session.waitFor(shown("DIVX video bitrate should be: 933kbps")));
        pressInThePause(session, "q");
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
        // The finished dialogue takes 16 rows, which 25 hold in full. Of the same text, two rows
        // keep the last two: the result and the empty line with the cursor.
        if (c.rows >= 25) {
            EXPECT_TRUE(
                screenMatches(session, finishedScreen("DIVX video bitrate should be: 933kbps")));
        } else {
            EXPECT_TRUE(screenMatches(session, {"DIVX video bitrate should be: 933kbps", "‸"}));
        }
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    }
}

// A type that is named but has no entry is not treated like the plain-text cases above: the full
// screen is drawn, beginning from the ANSI home and clear sequences. The test needs a machine
// without an xterm-kitty entry.
TEST(ProgramInATerminal, ATypeWithNoInstalledEntryGetsThePlainAnsiSequences) {
    PtySession session(
        PtyOptions().withEnvironment(withEntries(defaultEnvironment(), {"TERM=xterm-kitty"})));
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("1\r30\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be: 933kbps"));
    pressInThePause(session, "q");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(session, finishedScreen("DIVX video bitrate should be: 933kbps")));
    EXPECT_NE(session.output().find("\x1b[H\x1b[2J"), std::string::npos);
}

// Keys typed before the start were turned by the terminal's ordinary settings (ICRNL) from
// CR into LF: among them an LF is Enter. Once the run has the terminal, an LF is Ctrl+J.
TEST(ProgramInATerminal, KeysTypedBeforeTheStartKeepTheirEnter) {
    PtySession session(PtyOptions().withTypedAhead("1\r30\r"));
    // Both answers typed ahead must have been taken before more is sent: the keys that follow are
    // meant to arrive under the run's own terminal settings.
    ASSERT_TRUE(session.waitForScreen(
        {bannerRows[0], bannerRows[1], "", "Video", "Hours: 1", "Minutes: 30", "Seconds: ‸"}));
    // The LF after the 0 must do nothing here. Were it taken for Enter, the CR behind it would
    // give the Bitrate prompt an empty answer and the finished screen would not match.
    session.send("0\n\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be: 933kbps"));
    pressInThePause(session, "q");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_TRUE(screenMatches(session, finishedScreen("DIVX video bitrate should be: 933kbps")));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// Just the rejected question comes again: the Hours answer stays, and "abc" is followed by an
// empty row, the message and a new Minutes prompt. These are three rows more than in a run without
// a mistake, so the result is on row 17 instead of row 14.
TEST(ProgramInATerminal, ARejectedAnswerIsAskedForAgain) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("1\rabc\r");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 1",
                                       "Minutes: abc", "", "Redo from start", "Minutes: ‸"}));
    session.send("30\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 17, "DIVX video bitrate should be: 933kbps"));
    pressInThePause(session, " ");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// A playing time of 0 h 0 min 0 s leaves nothing to divide by. The report comes after the last
// answer, on row 14 where the result would have been, and the run ends with status 1 after a key
// at the return prompt.
TEST(ProgramInATerminal, DivisionByZeroIsReportedAndAKeyReturnsToTheSystem) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("0\r0\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 16, "Hit any key to return to system"));
    // Taken once row 16 is there, so rows 12 to 15 read below exist and are complete.
    const std::vector<std::string> rows = session.screen();
    EXPECT_EQ(rows[12], "Desired filesize (megabytes): 700");
    EXPECT_EQ(rows[13], "");
    EXPECT_TRUE(
        matchesWithLocation("Division by zero in module BITRATE  at address SSSS:OOOO", rows[14]))
        << rows[14];
    EXPECT_EQ(rows[15], "");
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_FALSE(session.cursorVisible()) << "the return prompt waits with the cursor hidden";
    session.send("k");
    EXPECT_EQ(session.waitForExit(), exitedWith(1));
    // The return prompt is on row 16. Its line is ended on the way out, so the shell's prompt
    // starts on a row of its own.
    EXPECT_EQ(session.cursor(), (ScreenPosition{17, 0}));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// Ctrl+C arrives as a key, the byte 3, and not as a signal. The break is written right behind the
// digits, and the run exits by itself with status 130, the shell's 128 plus the 2 of SIGINT. A
// SIGINT sent from outside kills the run instead, as a test below shows.
TEST(ProgramInATerminal, CtrlCAfterTwoDigitsBreaksTheRunOff) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("12\x03");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video",
                                       "Hours: 12*Break*", "Hit any key to return to system‸"}));
    session.send("k");
    EXPECT_EQ(session.waitForExit(), exitedWith(130));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// No key is sent after the answers, so the pause must end by its own clock, and the run still
// exits with status 0.
TEST(ProgramInATerminal, ThePauseWithoutAKeyLastsNinetyToNinetyOneTicks) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("1\r30\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be: 933kbps"));
    // The clock starts when the test sees the result, which can be a little after the pause has
    // begun. The measured time can therefore fall short of the real one, and the lower bound is 43
    // ms under the 4.943 s of 90 ticks.
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(session.waitForExit(pauseAndMore), exitedWith(0));
    const auto lasted = std::chrono::steady_clock::now() - shown;
    // 90 ticks of the 18.2065 Hz clock are 4.943 s, 91 are 4.998 s; the upper bound leaves
    // room for a slow machine to notice the end.
    EXPECT_GE(lasted, 4900ms);
    EXPECT_LT(lasted, 6500ms);
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// The run cleans up and then dies of the signal itself, so its parent sees the signal and not an
// exit status. The half-typed "12" makes sure that it is hit while the terminal is in its own
// settings.
TEST(ProgramInATerminal, ASignalInTheMiddleOfALineRestoresTheTerminal) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        PtySession session;
        ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
        session.send("12");
        // Waits until the digits are shown, so the signal meets a run that is reading a line and
        // not one still starting.
        ASSERT_TRUE(
            session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 12‸"}));
        session.sendSignal(signal);
        EXPECT_EQ(session.waitForExit(), killedBy(signal));
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
        EXPECT_TRUE(session.cursorVisible());
    }
}

// The digits typed before the stop belong to the answer after it: the first CR sent after
// continuing ends "12" as the hours.
TEST(ProgramInATerminal, AStopHandsTheTerminalBackAndContinuingTakesItOverAgain) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("12");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 12‸"}));
    session.sendSignal(SIGTSTP);
    // The settings may be compared only once the run has really stopped; just after the signal is
    // sent they can still be those of the run.
    ASSERT_TRUE(session.waitFor([](const PtySession& s) { return s.stopped(); }));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart())
        << "the shell gets its terminal back";
    session.sendSignal(SIGCONT);
    // Continuing takes the terminal over again, but not at the instant of the signal. The wait for
    // a key shows that the run is back at its prompt before the settings are read.
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_NE(session.settingsNow(), session.settingsAtStart()) << "raw mode again";
    // The minus sign of the result stands where a positive number has a space, hence "be:-1kbps"
    // beside "be: 933kbps".
    session.send("\r30\r0\r128\r700\r");
    // 12 h 30 min of 128 kbps audio need more than 700 megabytes: -0.57, rounded down.
    ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be:-1kbps"));
    pressInThePause(session, " ");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

// The new size is larger both ways, so the text must stand exactly as before, with the cursor
// behind the "12". The Ctrl+C afterwards shows that the line was still being edited: the break
// comes right behind the same digits.
TEST(ProgramInATerminal, AResizeDrawsTheScreenAgainWithItsText) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("12");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 12‸"}));
    session.resize(30, 100);
    EXPECT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 12‸"}));
    session.send("\x03");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video",
                                       "Hours: 12*Break*", "Hit any key to return to system‸"}));
    session.send("k");
    EXPECT_EQ(session.waitForExit(), exitedWith(130));
}

// Made smaller in the middle of the dialogue, the terminal shows the part of the screen that
// holds the cursor: each prompt and each key as it is typed, the result in the pause, and
// at the end the shell's prompt comes on the line below it.
TEST(ProgramInATerminal, ATerminalMadeSmallerShowsThePromptsTheKeysAndTheResult) {
    // With 10 rows the window is moved down until the cursor's row is its last: rows 3 to 12 at
    // the size prompt, rows 6 to 15 in the pause. With 30 columns the cursor in column 31 does not
    // fit, and the window starts at column 15, so "DIVX bitrate calculator" reads "lculator". It
    // stays there in the pause, though the cursor has gone back to the start of a line, and the
    // end of the result line remains in view.
    const struct {
        Size size;
        std::vector<std::string> atTheSize;  // at the prompt for the size, with "7" typed
        std::vector<std::string> inThePause;
    } cases[] = {
        {{10, 80},
         {"Video", "Hours: 1", "Minutes: 30", "Seconds: 0", "", "Audio",
          "Bitrate (kilobits/sec): 128", "", "Output", "Desired filesize (megabytes): 7‸"},
         {"Seconds: 0", "", "Audio", "Bitrate (kilobits/sec): 128", "", "Output",
          "Desired filesize (megabytes): 700", "", "DIVX video bitrate should be: 933kbps", "‸"}},
        {{25, 30},
         {"lculator", "developers", "", "", "", "", "", "", "", "ts/sec): 128", "", "",
          "e (megabytes): 7‸"},
         {"lculator", "developers", "", "", "", "", "", "", "", "ts/sec): 128", "", "",
          "e (megabytes): 700", "", "ate should be: 933kbps", "‸"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
        PtySession session;
        ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
        session.send("1");
        ASSERT_TRUE(
            session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 1‸"}));
        session.resize(c.size.rows, c.size.columns);
        // At the Hours prompt the cursor is in row 4, column 8, which fits both sizes, so the
        // window still starts at the top left and row 0 shows the title. The title has 23
        // characters, so neither width shortens it.
        const std::string cut = bannerRows[0].substr(0, static_cast<std::size_t>(c.size.columns));
        ASSERT_TRUE(session.waitFor([&](const PtySession& s) { return s.screen()[0] == cut; }));
        session.send("\r30\r0\r128\r7");
        EXPECT_TRUE(session.waitForScreen(c.atTheSize));
        std::vector<std::string> typed = c.atTheSize;
        for (const char* key : {"0", "0"}) {
            session.send(key);
            // A reference, so the expected row grows with the loop: "7", "70", "700". The mark
            // takes several bytes in UTF-8, so the place before it is counted by its size and not
            // as one character.
            std::string& row = typed.back();
            row.insert(row.size() - cursorMark.size(), key);
            EXPECT_TRUE(session.waitForScreen(typed)) << "the key " << key << " as it is typed";
        }
        session.send("\r");
        EXPECT_TRUE(session.waitForScreen(c.inThePause));
        pressInThePause(session, " ");
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        // Leaving must not draw the whole screen again or scroll it: what the pause showed is what
        // stays for the shell.
        EXPECT_TRUE(screenMatches(session, c.inThePause));
        EXPECT_TRUE(session.cursorVisible());
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    }
}

// ---- Redirected: a few of the worked examples, byte for byte (the dialogue's tests play
// them all in-process), each with the coprocessor and with the software model ("NO87=").
class RedirectedTranscript : public ::testing::TestWithParam<TranscriptCase> {};

// The expected bytes are the same with and without the software model, so a difference between the
// two ways of calculating fails one of the pair. The timeout must outlast the pause, since no key
// can cut it short here. Nothing may appear on standard error, even in the runs that end with a
// report.
TEST_P(RedirectedTranscript, WritesExactlyTheseBytes) {
    const auto& [t, software] = GetParam();
    const RedirectedResult result =
        runRedirected(RedirectedOptions()
                          .withInput(t.input)
                          .withEnvironment(software ? withEntries(defaultEnvironment(), {"NO87="})
                                                    : defaultEnvironment())
                          .withTimeout(pauseAndMore));
    EXPECT_EQ(result.status, exitedWith(t.status));
    EXPECT_TRUE(sameTranscript(t.output, result.output));
    EXPECT_EQ(result.errors, "");
}

// The result, then the real five-second pause.
INSTANTIATE_TEST_SUITE_P(AfterThePause, RedirectedTranscript,
                         ::testing::Combine(::testing::Values(transcriptNamed("film")),
                                            ::testing::Bool()),
                         transcriptCaseName);
// A report ends the run at once.
INSTANTIATE_TEST_SUITE_P(WithoutAPause, RedirectedTranscript,
                         ::testing::Combine(::testing::Values(transcriptNamed("zeroTime"),
                                                              transcriptNamed("pastEndOfFile")),
                                            ::testing::Bool()),
                         transcriptCaseName);

// The value goes out before the banner, without its leading spaces and with a line end of its own.
// The five zeros lead to the division by zero, which spares the test the pause.
TEST(RedirectedProgram, TheNo87ValueIsTheFirstLine) {
    const RedirectedResult result = runRedirected(
        RedirectedOptions()
            .withInput("0\n0\n0\n0\n0\n")
            .withEnvironment(withEntries(defaultEnvironment(), {"NO87=  Software arithmetic"})));
    EXPECT_EQ(result.status, exitedWith(1)) << "a division by zero";
    // Searching backwards from position 0 can match at the very beginning only, so this tests how
    // the output starts.
    EXPECT_EQ(result.output.rfind("Software arithmetic\r\nDIVX bitrate calculator\r\n", 0), 0u)
        << result.output;
}

// Output can fail because the device is full or because nobody reads the pipe any more. Both must
// end in an ordinary exit with status 1; a run killed by SIGPIPE in the second case would fail the
// status check.
TEST(RedirectedProgram, AClosedStandardOutputEndsWithStatusOneAndOneLine) {
    for (const OutputTo to : {OutputTo::fullDevice, OutputTo::closedPipe}) {
        const RedirectedResult result =
            runRedirected(RedirectedOptions().withInput("1\n30\n0\n128\n700\n").withOutputTo(to));
        EXPECT_EQ(result.status, exitedWith(1));
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        // Just the fixed beginning is compared, as the reason after the colon differs between the
        // two failures.
        EXPECT_EQ(result.errors.rfind("bitrate: cannot write standard output: ", 0), 0u)
            << result.errors;
    }
}

}  // namespace
}  // namespace bitrate
