// The whole program seen from outside: in a real terminal, and with standard input and
// output redirected and no terminal at all.
#include <chrono>
#include <csignal>
#include <string_view>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/redirected_run.h"

namespace bitrate {
namespace {

using namespace std::chrono_literals;

// Long enough for the five-second pause, also under the sanitizers.
constexpr auto pauseAndMore = 15s;

const std::vector<std::string> bannerRows = {"DIVX bitrate calculator", "by the bitrate developers",
                                             "", "Video"};

// Pumps until row `row` (from 0) reads `text`.
bool waitForRow(PtySession& session, std::size_t row, const std::string& text) {
    return session.waitFor(
        [&](const PtySession& s) { return s.screen().size() > row && s.screen()[row] == text; });
}

std::vector<std::string> finishedScreen(const std::string& resultLine) {
    std::vector<std::string> rows = bannerRows;
    for (const char* row :
         {"Hours: 1", "Minutes: 30", "Seconds: 0", "", "Audio", "Bitrate (kilobits/sec): 128", "",
          "Output", "Desired filesize (megabytes): 700", ""}) {
        rows.emplace_back(row);
    }
    rows.push_back(resultLine);
    rows.emplace_back("‸");
    return rows;
}

struct Size {
    int rows, columns;
};

// Locations change from run to run: where `expected` has "SSSS:OOOO", `actual` may have
// any location of that form (four upper-case hexadecimal digits, a colon, four more).
bool matchesWithLocation(std::string_view expected, std::string_view actual) {
    constexpr std::string_view anyLocation = "SSSS:OOOO";
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    while (!expected.empty()) {
        if (expected.substr(0, anyLocation.size()) == anyLocation) {
            if (actual.size() < anyLocation.size() || actual[4] != ':') return false;
            for (const std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
                if (!isHex(actual[i])) return false;
            }
            expected.remove_prefix(anyLocation.size());
            actual.remove_prefix(anyLocation.size());
        } else {
            if (actual.empty() || actual.front() != expected.front()) return false;
            expected.remove_prefix(1);
            actual.remove_prefix(1);
        }
    }
    return actual.empty();
}

TEST(ProgramInATerminal, ShowsTheWholeDialogueAndAKeyEndsThePauseAndStaysTyped) {
    for (const Size size : {Size{25, 80}, Size{30, 100}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
        PtySession session(PtyOptions().withSize(size.rows, size.columns));
        ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
        session.send("1\r30\r0\r128\r700\r");
        ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be: 933kbps"));
        EXPECT_EQ(session.cursor(), (ScreenPosition{15, 0}));
        session.send("q");
        EXPECT_EQ(session.waitForExit(), exitedWith(0));
        EXPECT_TRUE(
            screenMatches(session, finishedScreen("DIVX video bitrate should be: 933kbps")));
        EXPECT_TRUE(session.cursorVisible());
        EXPECT_EQ(session.takeUnreadInput(), "q") << "the key that ended the pause is kept";
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
    }
}

TEST(ProgramInATerminal, ARejectedAnswerIsAskedForAgain) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("1\rabc\r");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 1",
                                       "Minutes: abc", "", "Redo from start", "Minutes: ‸"}));
    session.send("30\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 17, "DIVX video bitrate should be: 933kbps"));
    session.send(" ");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

TEST(ProgramInATerminal, DivisionByZeroIsReportedAndAKeyReturnsToTheSystem) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("0\r0\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 16, "Hit any key to return to system"));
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
    EXPECT_EQ(session.cursor(), (ScreenPosition{17, 0}));
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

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

TEST(ProgramInATerminal, ThePauseWithoutAKeyLastsNinetyToNinetyOneTicks) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("1\r30\r0\r128\r700\r");
    ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be: 933kbps"));
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(session.waitForExit(pauseAndMore), exitedWith(0));
    const auto lasted = std::chrono::steady_clock::now() - shown;
    // 90 ticks of the 18.2065 Hz clock are 4.943 s, 91 are 4.998 s; the upper bound leaves
    // room for a slow machine to notice the end.
    EXPECT_GE(lasted, 4900ms);
    EXPECT_LT(lasted, 6500ms);
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

TEST(ProgramInATerminal, ASignalInTheMiddleOfALineRestoresTheTerminal) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        PtySession session;
        ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
        session.send("12");
        ASSERT_TRUE(
            session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 12‸"}));
        session.sendSignal(signal);
        EXPECT_EQ(session.waitForExit(), killedBy(signal));
        EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
        EXPECT_TRUE(session.cursorVisible());
    }
}

TEST(ProgramInATerminal, AStopHandsTheTerminalBackAndContinuingTakesItOverAgain) {
    PtySession session;
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: ‸"}));
    session.send("12");
    ASSERT_TRUE(session.waitForScreen({bannerRows[0], bannerRows[1], "", "Video", "Hours: 12‸"}));
    session.sendSignal(SIGTSTP);
    ASSERT_TRUE(session.waitFor([](const PtySession& s) { return s.stopped(); }));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart())
        << "the shell gets its terminal back";
    session.sendSignal(SIGCONT);
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    EXPECT_NE(session.settingsNow(), session.settingsAtStart()) << "raw mode again";
    session.send("\r30\r0\r128\r700\r");
    // 12 h 30 min of 128 kbps audio need more than 700 megabytes: -0.57, rounded down.
    ASSERT_TRUE(waitForRow(session, 14, "DIVX video bitrate should be:-1kbps"));
    session.send(" ");
    EXPECT_EQ(session.waitForExit(), exitedWith(0));
    EXPECT_EQ(session.settingsNow(), session.settingsAtStart());
}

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

// ---- Redirected: the transcripts, byte for byte.

std::string transcript(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes;
}

std::string answered(const std::string& hours, const std::string& minutes,
                     const std::string& seconds, const std::string& audio,
                     const std::string& size) {
    return transcript({"DIVX bitrate calculator", "by the bitrate developers", "", "Video",
                       "Hours: " + hours, "Minutes: " + minutes, "Seconds: " + seconds, "", "Audio",
                       "Bitrate (kilobits/sec): " + audio, "", "Output",
                       "Desired filesize (megabytes): " + size});
}

struct Transcript {
    const char* name;
    std::string input;
    std::string output;  // a "SSSS:OOOO" in it stands for any location
    int status = 0;      // the exit status: 1 after a report
};

// clang-format off
const Transcript transcripts[] = {
    {"film", "1\r\n30\r\n0\r\n128\r\n700\r\n",
     answered("1", "30", "0", "128", "700") + transcript({"", "DIVX video bitrate should be: 933kbps"})},
    {"twoHours", "2\n0\n0\n192\n1400\n",
     answered("2", "0", "0", "192", "1400") + transcript({"", "DIVX video bitrate should be: 1400kbps"})},
    {"minutesAndSeconds", "0\r45\r30\r96\r350\r",
     answered("0", "45", "30", "96", "350") + transcript({"", "DIVX video bitrate should be: 954kbps"})},
    {"fractionOfAnHour", "1.5\n0\n0\n112\n650\n",
     answered("1.5", "0", "0", "112", "650") + transcript({"", "DIVX video bitrate should be: 874kbps"})},
    {"negative", "1\n0\n0\n20000\n100\n",
     answered("1", "0", "0", "20000", "100") + transcript({"", "DIVX video bitrate should be:-19773kbps"})},
    {"exponentForm", "0\n0\n1\n0\n2000\n",
     answered("0", "0", "1", "0", "2000") + transcript({"", "DIVX video bitrate should be: 1.6384E+07kbps"})},
    {"zero", "1\n30\n0\n0\n0\n",
     answered("1", "30", "0", "0", "0") + transcript({"", "DIVX video bitrate should be: 0kbps"})},
    {"allEmpty", "\n\n\n\n\n",
     answered("", "", "", "", "") + "\r\nOverflow in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"zeroTime", "0\n0\n0\n128\n700\n",
     answered("0", "0", "0", "128", "700") + "\r\nDivision by zero in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"timeAddsUpToZero", "-1\n60\n0\n128\n700\n",
     answered("-1", "60", "0", "128", "700") + "\r\nDivision by zero in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"hugeFile", "1\n0\n0\n128\n1E+35\n",
     answered("1", "0", "0", "128", "1E+35") + "\r\nOverflow in module BITRATE  at address SSSS:OOOO\r\n", 1},
    {"rejected", "1\nabc\n30\n0\n128\n700\n",
     transcript({"DIVX bitrate calculator", "by the bitrate developers", "", "Video", "Hours: 1",
                 "Minutes: abc", "", "Redo from start", "Minutes: 30", "Seconds: 0", "", "Audio",
                 "Bitrate (kilobits/sec): 128", "", "Output", "Desired filesize (megabytes): 700", "",
                 "DIVX video bitrate should be: 933kbps"})},
    {"pastEndOfFile", "1\n30\n",
     transcript({"DIVX bitrate calculator", "by the bitrate developers", "", "Video", "Hours: 1",
                 "Minutes: 30"}) +
         "Seconds: \r\nInput past end of file in module BITRATE  at address SSSS:OOOO\r\n", 1},
};
// clang-format on

::testing::AssertionResult sameTranscript(const std::string& expected, const std::string& actual) {
    if (matchesWithLocation(expected, actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected:\n" << expected << "\nactual:\n" << actual;
}

void PrintTo(const Transcript& t, std::ostream* out) { *out << t.name; }

// Each transcript with the coprocessor and with the software model ("NO87="): the same bytes.
class RedirectedTranscript : public ::testing::TestWithParam<std::tuple<Transcript, bool>> {};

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

INSTANTIATE_TEST_SUITE_P(WorkedExamples, RedirectedTranscript,
                         ::testing::Combine(::testing::ValuesIn(transcripts), ::testing::Bool()),
                         [](const auto& example) {
                             return std::string(std::get<0>(example.param).name) +
                                    (std::get<1>(example.param) ? "_software" : "_coprocessor");
                         });

TEST(RedirectedProgram, TheNo87ValueIsTheFirstLine) {
    const RedirectedResult result = runRedirected(
        RedirectedOptions()
            .withInput("0\n0\n0\n0\n0\n")
            .withEnvironment(withEntries(defaultEnvironment(), {"NO87=  Software arithmetic"})));
    EXPECT_EQ(result.status, exitedWith(1)) << "a division by zero";
    EXPECT_EQ(result.output.rfind("Software arithmetic\r\nDIVX bitrate calculator\r\n", 0), 0u)
        << result.output;
}

TEST(RedirectedProgram, AClosedStandardOutputEndsWithStatusOneAndOneLine) {
    for (const OutputTo to : {OutputTo::fullDevice, OutputTo::closedPipe}) {
        const RedirectedResult result =
            runRedirected(RedirectedOptions().withInput("1\n30\n0\n128\n700\n").withOutputTo(to));
        EXPECT_EQ(result.status, exitedWith(1));
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_EQ(result.errors.rfind("bitrate: cannot write standard output: ", 0), 0u)
            << result.errors;
    }
}

}  // namespace
}  // namespace bitrate
