/*
 * Drives runProgram from start-up to exit status against a faked operating system and faked
 * descriptors. A test builds a redirected or console run, changes the answers it cares about,
 * passes a small dialogue function and then compares the status, the bytes written and the state
 * left behind. The faked answers and counters are static and shared by the tests; constructing a
 * run resets them, so a test changes them only after that. Expected addresses are computed at run
 * time, because the segment is not a fixed number.
 */
#include "runtime/run_frame.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/error_report.h"
#include "support/fake_run.h"
#include "support/screen_grid.h"

namespace bitrate {
namespace {

// An operating system whose answers each test sets.
struct FakeOperatingSystem {
    // The functions handed out by services() capture nothing and reach their answers through these
    // statics, which therefore outlive each run.
    static inline OperatingSystemVersion reported{5, 0};
    static inline bool roomForData = true;
    static inline std::vector<BlockResult> reserveAnswers;  // taken from the front
    static inline BlockResult releaseAnswer = BlockResult::granted;
    static inline int reserveCalls = 0;
    static inline int releaseCalls = 0;
    static inline unsigned char block[256];

    // Puts every answer and counter back to a system that grants everything, so no case sees what
    // an earlier one left. An answer set before this call is lost.
    static OperatingSystem services() {
        reported = {5, 0};
        roomForData = true;
        reserveAnswers.clear();
        releaseAnswer = BlockResult::granted;
        reserveCalls = releaseCalls = 0;
        return {[] { return reported; }, [] { return roomForData; },
                [](std::size_t, void** granted) {
                    ++reserveCalls;
                    BlockResult answer = BlockResult::granted;
                    // An empty queue grants. One queued lackOfMemory therefore means a refusal
                    // first and a grant on the second call.
                    if (!reserveAnswers.empty()) {
                        answer = reserveAnswers.front();
                        reserveAnswers.erase(reserveAnswers.begin());
                    }
                    *granted = answer == BlockResult::granted ? block : nullptr;
                    return answer;
                },
                [](void*) {
                    ++releaseCalls;
                    return releaseAnswer;
                }};
    }
};

// Offsets as the code that raises a fault would name them.
constexpr CodeOffset stepSevenOffset{0x0072};
constexpr CodeOffset stepNineOffset{0x008E};
constexpr CodeOffset stepFifteenOffset{0x00E2};
constexpr CodeOffset videoRateOffset{0x01BE};

// Gives the location as a report prints it, for comparison with what a run writes: the offset
// 0x01BE yields the load segment, a colon and 01BE.
std::string locationText(CodeOffset offset) {
    const auto report = composeErrorReport(errorMessage(ErrorNumber::unprintableError),
                                           {loadSegment(), static_cast<std::uint16_t>(offset)});
    const std::string_view text = report.text();
    // The report ends in nine characters of location and "\r\n", hence eleven back from the end
    // and nine taken.
    return std::string(text.substr(text.size() - 11, 9));  // "SSSS:OOOO"
}

// A run with standard input and output redirected and no terminal at all.
struct RedirectedRun : RedirectedFakeRun {
    RedirectedRun() { run.os = FakeOperatingSystem::services(); }
};

// noteDialogue only ever sets this, so a test that reads it clears it before each run.
bool dialogueRan = false;
void noteDialogue(RunState&) { dialogueRan = true; }

// The minor number counts as a whole number, not as a decimal fraction: 2.9 is older than 2.10 and
// is refused. Version 1.25 is refused without a word, but still with status 1.
TEST(StartUp, RefusesOldSystemsAndStartsFromVersionTwoTen) {
    const struct {
        OperatingSystemVersion version;
        bool runs;
        std::string written;
    } cases[] = {
        {{1, 25}, false, ""},
        {{2, 0}, false, "\r\nRequires DOS 2.10 or later\r\n"},
        {{2, 9}, false, "\r\nRequires DOS 2.10 or later\r\n"},
        {{2, 10}, true, ""},
        {{2, 11}, true, ""},
        {{5, 0}, true, ""},
    };
    for (const auto& c : cases) {
        RedirectedRun redirected;
        FakeOperatingSystem::reported = c.version;
        dialogueRan = false;
        EXPECT_EQ(runProgram(redirected.run, noteDialogue), c.runs ? 0 : 1);
        EXPECT_EQ(dialogueRan, c.runs) << c.version.major << "." << c.version.minor;
        EXPECT_EQ(redirected.written(), c.written);
    }
}

// A missing data area ends the run before any block is asked for. A first lackOfMemory is retried
// once, and only a second one is fatal, reported at offset 0 because no dialogue step has run. The
// other refusals end the run at once, on the first call or on the retry.
TEST(StartUp, ReportsItsFaultsWithTextOnlyAndMemoryErrorsWithTheLocation) {
    const std::string startUpLocation = locationText(CodeOffset{0});
    const struct {
        const char* name;
        bool roomForData;
        std::vector<BlockResult> reserveAnswers;
        std::string written;
        int reserveCalls;
    } cases[] = {
        {"data area", false, {}, "\r\nOut of memory\r\n", 0},
        {"refused once", true, {BlockResult::lackOfMemory}, "", 2},
        {"refused twice",
         true,
         {BlockResult::lackOfMemory, BlockResult::lackOfMemory},
         "\r\nOut of memory in module BITRATE  at address " + startUpLocation + "\r\n",
         2},
        {"arena", true, {BlockResult::arenaDamaged}, "\r\nDOS memory-arena error\r\n", 1},
        {"other", true, {BlockResult::otherRefusal}, "\r\nFar heap corrupt\r\n", 1},
        {"refused, then arena",
         true,
         {BlockResult::lackOfMemory, BlockResult::arenaDamaged},
         "\r\nDOS memory-arena error\r\n",
         2},
    };
    for (const auto& c : cases) {
        RedirectedRun redirected;
        FakeOperatingSystem::roomForData = c.roomForData;
        FakeOperatingSystem::reserveAnswers = c.reserveAnswers;
        dialogueRan = false;
        // An empty expected text also stands for success: status 0 and a dialogue that ran.
        EXPECT_EQ(runProgram(redirected.run, noteDialogue), c.written.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(dialogueRan, c.written.empty()) << c.name;
        EXPECT_EQ(redirected.written(), c.written) << c.name;
        EXPECT_EQ(FakeOperatingSystem::reserveCalls, c.reserveCalls) << c.name;
    }
}

// The dialogue ends normally in each row, so a status of 1 comes from the refused release alone.
// The count of one shows that a refusal is not retried.
TEST(Shutdown, GivesTheBlockBackAndReportsARefusalAfterANormalEnd) {
    const struct {
        BlockResult answer;
        std::string written;
    } cases[] = {
        {BlockResult::granted, ""},
        {BlockResult::arenaDamaged, "\r\nDOS memory-arena error\r\n"},
        {BlockResult::otherRefusal, "\r\nFar heap corrupt\r\n"},
    };
    for (const auto& c : cases) {
        RedirectedRun redirected;
        // Set after construction, which has just reset the answer to granted.
        FakeOperatingSystem::releaseAnswer = c.answer;
        EXPECT_EQ(runProgram(redirected.run, noteDialogue), c.written.empty() ? 0 : 1);
        EXPECT_EQ(FakeOperatingSystem::releaseCalls, 1);
        EXPECT_EQ(redirected.written(), c.written);
    }
}

// Sets two different offsets on purpose: the one given to raiseError must win, so the report shows
// 01BE and not 00E2.
void divideByZeroAtStepFifteen(RunState& run) {
    run.callerOffset = stepFifteenOffset;
    raiseError(ErrorNumber::divisionByZero, videoRateOffset);
}

// With no offset given to raiseError, the report falls back on callerOffset, here 0072.
void failInsideAServiceAtStepSeven(RunState& run) {
    run.callerOffset = stepSevenOffset;
    raiseError(ErrorNumber::inputPastEndOfFile);
}

// A std::bad_alloc carries no location, so callerOffset is the only source for the 008E in the
// report.
void runOutOfMemoryAtStepNine(RunState& run) {
    run.callerOffset = stepNineOffset;
    throw std::bad_alloc{};
}

// A lack of memory anywhere is the system's own "Out of memory", reported as every fault.
TEST(Ending, AFaultIsReportedWithTheStepThatFailedAndExitsWithOne) {
    const struct {
        Dialogue dialogue;
        ErrorNumber error;
        std::string report;
    } cases[] = {
        {divideByZeroAtStepFifteen, ErrorNumber::divisionByZero,
         "Division by zero in module BITRATE  at address " + locationText(videoRateOffset)},
        {failInsideAServiceAtStepSeven, ErrorNumber::inputPastEndOfFile,
         "Input past end of file in module BITRATE  at address " + locationText(stepSevenOffset)},
        {runOutOfMemoryAtStepNine, ErrorNumber::outOfMemory,
         "Out of memory in module BITRATE  at address " + locationText(stepNineOffset)},
    };
    for (const auto& c : cases) {
        RedirectedRun redirected;
        EXPECT_EQ(runProgram(redirected.run, c.dialogue), 1) << c.report;
        // Compares the entire output, so a second report or a stray line would fail as well.
        EXPECT_EQ(redirected.written(), "\r\n" + c.report + "\r\n");
        EXPECT_EQ(redirected.run.endingCause, errorMessage(c.error));
    }
}

void breakOff(RunState&) { throw BreakRequest{}; }

// Unlike a fault, a break has no "\r\n" on either side of its text and a status apart from the 0
// and 1 of other endings.
TEST(Ending, ABreakWritesItsTextWithoutLineEndsAndExitsWith130) {
    RedirectedRun redirected;
    EXPECT_EQ(runProgram(redirected.run, breakOff), 130);
    EXPECT_EQ(redirected.written(), "*Break*");
    EXPECT_EQ(redirected.run.endingCause, MessageId::breakNotice);
}

void throwWhatNobodyExpects(RunState&) { throw std::runtime_error("no such ending"); }

// The run is built inside the statement because EXPECT_EXIT executes it in a child process. If
// runProgram swallowed the exception and returned, the child would not die by SIGABRT and the test
// would fail. The empty pattern accepts any error output.
TEST(Ending, AnExceptionNobodyExpectsEndsByAbortNotBySuccess) {
    EXPECT_EXIT(
        {
            RedirectedRun redirected;
            runProgram(redirected.run, throwWhatNobodyExpects);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

// The presence of "NO87=" selects the software model, even with a blank value. The value is
// written without its leading blanks and with a line end, unless nothing is left of it. A
// lower-case name or an entry without "=" does not count.
TEST(StartUp, TheNo87EntryChoosesTheSoftwareModelAndItsValueComesFirst) {
    const struct {
        std::vector<std::string> environment;
        bool software;
        std::string written;
    } cases[] = {
        {{"HOME=/root", "NO87=  Coprocessor off", "X=1"}, true, "Coprocessor off\r\n"},
        {{"NO87="}, true, ""},
        {{"NO87=   "}, true, ""},
        {{"no87=yes", "NO87"}, false, ""},
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        RedirectedRun redirected;
        redirected.setEnvironment(c.environment);
        EXPECT_EQ(runProgram(redirected.run, noteDialogue), 0);
        EXPECT_EQ(redirected.written(), c.written);
        const bool software = redirected.run.fpu == &softwareFpu;
        // Where hardwareFpu() gives null, the software model is expected whatever the environment
        // says, so the rows with false hold only on a machine that has the hardware.
        EXPECT_EQ(software, c.software || hardwareFpu() == nullptr);
    }
}

void writeALine(RunState& run) {
    writeLine(run.console, *run.store, constantText("DIVX bitrate calculator"));
}

TEST(Ending, AFailedWriteOfStandardOutputEndsWithStatusOneAndAMessage) {
    RedirectedRun redirected;
    // No room at all makes the write of standard output fail with the error set on the next line.
    redirected.fake.descriptor(redirected.output).room = 0;
    redirected.fake.descriptor(redirected.output).fullError = ENOSPC;
    EXPECT_EQ(runProgram(redirected.run, writeALine), 1);
    // The message goes to descriptor 2, since standard output is the one that failed; its tail is
    // the system's text for ENOSPC.
    EXPECT_EQ(redirected.fake.descriptor(2).output,
              "bitrate: cannot write standard output: No space left on device\n");
    EXPECT_EQ(FakeOperatingSystem::releaseCalls, 1) << "the block is given back all the same";
}

// A run on a terminal: standard input and output are the console.
struct ConsoleRun : ConsoleFakeRun {
    // A copy taken while the run is constructed, before runProgram can change the terminal, to
    // compare with the settings at the end.
    termios start = fake.descriptor(terminal).settings;

    ConsoleRun() { run.os = FakeOperatingSystem::services(); }
    // The grid marks the cursor with "‸", so the expected rows also fix where it stands.
    std::vector<std::string> screen() const {
        return screenGrid(run.console.devices.screen, withCursor);
    }
};

// Writes a line first, so that the report has to follow text already on the screen.
void divideByZeroAfterALine(RunState& run) {
    writeLine(run.console, *run.store, constantText("Desired filesize (megabytes): 700"));
    run.callerOffset = stepFifteenOffset;
    raiseError(ErrorNumber::divisionByZero, videoRateOffset);
}

TEST(Ending, OnAConsoleTheReportIsFollowedByTheReturnPromptAndOneKey) {
    ConsoleRun console;
    // The end of a faulting run waits for a key; this supplies the one it reads.
    console.fake.scheduleInput(1'000'000'000, console.terminal, "x");
    EXPECT_EQ(runProgram(console.run, divideByZeroAfterALine), 1);
    // The line has ended already, so the "\r\n" that opens the report leaves row two blank and
    // puts the text on row three. Another blank row separates it from the prompt, and the cursor
    // waits below.
    EXPECT_TRUE(gridMatches(console.screen(), {"Desired filesize (megabytes): 700", "",
                                               "Division by zero in module BITRATE  at address " +
                                                   locationText(videoRateOffset),
                                               "", "Hit any key to return to system", "‸"}));
    EXPECT_EQ(console.fake.descriptor(console.terminal).input, "") << "the key was read";
    const termios& end = console.fake.descriptor(console.terminal).settings;
    EXPECT_EQ(end.c_lflag, console.start.c_lflag);
    EXPECT_EQ(end.c_iflag, console.start.c_iflag);
    // An assertion that stops the test, because back() on an empty list is undefined.
    ASSERT_FALSE(console.fake.setAttributesCalls.empty());
    // TCSANOW restores the settings at once; TCSAFLUSH would also discard input not yet read.
    EXPECT_EQ(console.fake.setAttributesCalls.back().when, TCSANOW);
}

TEST(Ending, ANormalEndWritesNothingAndAwaitsNoKey) {
    ConsoleRun console;
    // The key lies ready before the run starts, so a wait for a key at the end would consume it
    // and leave the input empty.
    console.fake.descriptor(console.terminal).input = "k";
    EXPECT_EQ(runProgram(console.run, writeALine), 0);
    EXPECT_TRUE(gridMatches(console.screen(), {"DIVX bitrate calculator", "‸"}));
    EXPECT_EQ(console.fake.descriptor(console.terminal).input, "k") << "type-ahead is kept";
    EXPECT_EQ(console.fake.descriptor(console.terminal).settings.c_lflag, console.start.c_lflag);
}

}  // namespace
}  // namespace bitrate
