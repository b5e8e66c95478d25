/*
 * Runs the whole dialogue through runProgram on fake systems and checks what a user would be left
 * with: the screen, the exit status, the ending cause and the time spent. The first three tests
 * type keys ahead on a fake terminal and compare its grid of rows. The parameterized one redirects
 * both standard handles and compares bytes, once per worked example and arithmetic backend. Time
 * is read from the fake clock, so the five-second pause costs no real waiting.
 */
#include "calculator/dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/run_frame.h"
#include "support/fake_run.h"
#include "support/screen_grid.h"
#include "support/transcripts.h"

namespace bitrate {
namespace {

// The whole run on a fake terminal that is both standard handles, with keys typed ahead.
struct DialogueOnATerminal : ConsoleFakeRun {
    using ConsoleFakeRun::ConsoleFakeRun;
    // Reads the grid after the run, with the cursor marked as its own character, so an expected
    // screen also fixes where the cursor was left.
    std::vector<std::string> screen() const {
        return screenGrid(run.console.devices.screen, withCursor);
    }
};

const std::vector<std::string> banner = {"DIVX bitrate calculator", "by the bitrate developers", "",
                                         "Video"};

// Takes the rows by value, so the shared banner stays unchanged for the next test.
std::vector<std::string> with(std::vector<std::string> rows, const std::vector<std::string>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Ninety minutes are 5400 seconds, and 700 * 8192 / 5400 - 128 is 933.9, which the result line
// shows as 933.
TEST(Dialogue, LeavesItsFifteenLinesAndTheCursorOnTheSixteenth) {
    DialogueOnATerminal dialogue("1\r30\r0\r128\r700\r");
    EXPECT_EQ(runProgram(dialogue.run, runDialogue), 0);
    EXPECT_TRUE(gridMatches(dialogue.screen(),
                            with(banner, {"Hours: 1", "Minutes: 30", "Seconds: 0", "", "Audio",
                                          "Bitrate (kilobits/sec): 128", "", "Output",
                                          "Desired filesize (megabytes): 700", "",
                                          "DIVX video bitrate should be: 933kbps", "‸"})));
    EXPECT_EQ(temporariesInUse(*dialogue.run.store), 0)
        << "no temporary text is left once the result line is written";
    // The pause waited its 91 ticks on the fake clock: about five seconds.
    EXPECT_GE(dialogue.fake.now, 4'940'000'000);
    // At about 18.2 ticks a second, 90 ticks take 4.943 seconds and 91 take 4.998, so these bounds
    // admit a start anywhere within a tick.
    EXPECT_LE(dialogue.fake.now, 5'100'000'000);
}

TEST(Dialogue, ABreakTypedBeforeTheFirstPromptShowsRightBehindIt) {
    DialogueOnATerminal dialogue("\x03");
    // The key that answers the closing prompt arrives a second later on the fake clock, when the
    // break has already been reported.
    dialogue.fake.scheduleInput(1'000'000'000, dialogue.terminal, "k");
    EXPECT_EQ(runProgram(dialogue.run, runDialogue), 130);
    EXPECT_TRUE(
        gridMatches(dialogue.screen(),
                    with(banner, {"Hours: *Break*", "Hit any key to return to system", "‸"})));
    EXPECT_EQ(dialogue.run.endingCause, MessageId::breakNotice);
}

// Three zeros make a playing time of zero seconds, which ends the run in a division by zero after
// the last answer has been taken.
TEST(Dialogue, AFaultInTheArithmeticLeavesNoResultLine) {
    DialogueOnATerminal dialogue("0\r0\r0\r128\r700\r");
    dialogue.fake.scheduleInput(1'000'000'000, dialogue.terminal, "k");
    EXPECT_EQ(runProgram(dialogue.run, runDialogue), 1);
    const std::vector<std::string> rows = dialogue.screen();
    // Four banner rows and ten rows of dialogue come first, so the report is at index 14. A screen
    // with fewer rows makes at() throw.
    const std::string& report = rows.at(14);
    EXPECT_TRUE(
        matchesWithLocation("Division by zero in module BITRATE  at address SSSS:OOOO", report))
        << report;
    // The address was matched by pattern above, so the row itself can stand in for it here and the
    // rest of the screen is compared exactly.
    EXPECT_TRUE(gridMatches(rows, with(banner, {"Hours: 0", "Minutes: 0", "Seconds: 0", "", "Audio",
                                                "Bitrate (kilobits/sec): 128", "", "Output",
                                                "Desired filesize (megabytes): 700", "", report, "",
                                                "Hit any key to return to system", "‸"})));
    EXPECT_EQ(dialogue.run.endingCause, errorMessage(ErrorNumber::divisionByZero));
}

// Each worked example with standard input and output redirected and no terminal, with the
// coprocessor and with the software model ("NO87="): the same bytes and the same status.
class RedirectedDialogue : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(RedirectedDialogue, WritesExactlyTheseBytes) {
    const auto& [t, software] = GetParam();
    RedirectedFakeRun redirected(t.input);
    if (software) redirected.setEnvironment({"NO87="});
    EXPECT_EQ(runProgram(redirected.run, runDialogue), t.status);
    EXPECT_TRUE(sameTranscript(t.output, redirected.written()));
    EXPECT_EQ(redirected.errors(), "");
    // The software model is expected when NO87 asks for it and also where the machine offers no
    // hardware backend; there both variants run on the same arithmetic.
    EXPECT_EQ(redirected.run.fpu == &softwareFpu, software || hardwareFpu() == nullptr);
    // The result stays five seconds on the fake clock; a report ends the run at once.
    if (endsInThePause(t)) {
        EXPECT_GE(redirected.fake.now, 4'940'000'000);
        EXPECT_LE(redirected.fake.now, 5'100'000'000);
    } else {
        EXPECT_LT(redirected.fake.now, 1'000'000'000);
    }
}

// Combines each transcript with false and true, so both backends are held to one expected output.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, RedirectedDialogue,
                         ::testing::Combine(::testing::ValuesIn(workedTranscripts()),
                                            ::testing::Bool()),
                         transcriptCaseName);

}  // namespace
}  // namespace bitrate
