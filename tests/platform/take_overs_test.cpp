#include "platform/take_overs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "platform/signals.h"
#include "support/fake_system.h"

namespace bitrate {
namespace {

// Each entry's context is its name; every guard function writes what it did into `walkLog`,
// and in a death test to standard error, where the test sees it.
std::string walkLog;
bool inDeathTest = false;
void logStep(const char* what, void* context) {
    const std::string step = std::string(what) + " " + static_cast<const char*>(context) + "; ";
    walkLog += step;
    if (inDeathTest) std::fputs(step.c_str(), stderr);
}

void giveBack(SystemCalls&, void* context) { logStep("give back", context); }
bool suspend(SystemCalls&, void* context) {
    logStep("suspend", context);
    return true;
}
void resume(SystemCalls&, void* context, bool suspended) {
    logStep(suspended ? "resume suspended" : "resume", context);
}
constexpr Guard logged{giveBack, suspend, resume};

void failToGiveBack(SystemCalls&, void* context) {
    logStep("fail", context);
    throw std::runtime_error(static_cast<const char*>(context));
}
constexpr Guard failing{failToGiveBack, nullptr, nullptr};

// The run's interrupt action called from within a give-back, as a write that waits for room
// calls it when a signal comes.
TakeOverStack* interrupted = nullptr;
void giveBackWhileASignalEndsTheRun(SystemCalls&, void* context) {
    logStep("give back", context);
    signalNotes().terminateBy = SIGUSR1;
    actOnSignalNotes(interrupted);
    logStep("write done", context);
}
constexpr Guard interruptedByAnEnding{giveBackWhileASignalEndsTheRun, nullptr, nullptr};

// A stop that a signal ending the run overtakes while the entries are being suspended.
bool suspendWhileASignalEndsTheRun(SystemCalls&, void* context) {
    logStep("suspend", context);
    signalNotes().terminateBy = SIGUSR1;
    actOnSignalNotes(interrupted);
    return true;
}
constexpr Guard overtakenStop{giveBack, suspendWhileASignalEndsTheRun, resume};

char first[] = "first", second[] = "second", third[] = "third";

struct Stack {
    FakeSystem fake;
    SystemCalls sys = fake.calls();
    TakeOverStack stack{sys};
    Stack() {
        walkLog.clear();
        interrupted = &stack;
    }
    void hold(const Guard& guard, char* name) { holdTakeOver(stack, {&guard, name, {}}); }
};

TEST(TakeOvers, AreGivenBackLastFirstAndEachOnlyOnce) {
    Stack s;
    s.hold(logged, first);
    s.hold(logged, second);
    EXPECT_TRUE(holds(s.stack, first));
    handBack(s.stack);
    EXPECT_EQ(walkLog, "give back second; give back first; ");
    EXPECT_FALSE(holds(s.stack, first));
    handBack(s.stack);
    EXPECT_EQ(walkLog, "give back second; give back first; ") << "nothing is given back twice";
}

TEST(TakeOvers, AFailedGiveBackStopsNoOtherAndTheFirstFailureComesLast) {
    Stack s;
    s.hold(logged, first);
    s.hold(failing, second);
    s.hold(failing, third);
    try {
        handBack(s.stack);
        ADD_FAILURE() << "the failure was not thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "third");
    }
    EXPECT_EQ(walkLog, "fail third; fail second; give back first; ");
}

TEST(TakeOvers, AContinueOrAResizeAloneResumesEveryEntryFromTheBottom) {
    for (volatile std::sig_atomic_t SignalNotes::*note :
         {&SignalNotes::resumed, &SignalNotes::resized}) {
        Stack s;
        s.hold(logged, first);
        s.hold(logged, second);
        signalNotes().*note = 1;
        actOnSignalNotes(&s.stack);
        EXPECT_EQ(walkLog, "resume first; resume second; ") << "nothing was suspended";
        EXPECT_EQ(signalNotes().*note, 0);
        handBack(s.stack);
    }
}

// The pop of the keyboard protocol's flags was left unwritten when a signal ended the run
// while the pop waited for room: the ending began a hand-back of its own within it.
TEST(TakeOvers, ASignalThatEndsTheRunDuringAGiveBackCutsNoGiveBackShort) {
    EXPECT_EXIT(
        {
            inDeathTest = true;
            Stack s;
            s.hold(logged, first);
            s.hold(interruptedByAnEnding, second);
            s.hold(logged, third);
            handBack(s.stack);
        },
        ::testing::KilledBySignal(SIGUSR1),
        "^give back third; give back second; write done second; give back first; $");
}

TEST(TakeOvers, ASignalThatEndsTheRunBeforeAStopEndsItWithoutStopping) {
    EXPECT_EXIT(
        {
            inDeathTest = true;
            Stack s;
            s.hold(logged, first);
            s.hold(overtakenStop, second);
            signalNotes().stopAsked = 1;
            actOnSignalNotes(&s.stack);
        },
        ::testing::KilledBySignal(SIGUSR1),
        "^suspend second; suspend first; give back second; give back first; $");
}

// What a signal handler writes for a fatal fault: the bytes kept for each entry held, from
// the top, those of a state the run is not in left out.
TEST(TakeOvers, AFatalFaultWritesTheBytesKeptForEachEntryStillHeldFromTheTop) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    volatile std::sig_atomic_t pushed = 0;
    {
        Stack s;
        holdTakeOver(s.stack, {&logged, first, faultBytes(ends[1], "first ")});
        FaultRestore whilePushed = faultBytes(ends[1], "popped ");
        whilePushed.onlyWhile = &pushed;
        holdTakeOver(s.stack, {&logged, second, whilePushed});
        holdTakeOver(s.stack, {&logged, third, faultBytes(ends[1], std::string(100, 'x'))});
        giveBackInFault();
        pushed = 1;
        giveBackInFault();
        handBack(s.stack);
        giveBackInFault();
    }
    {
        Stack s;
        holdTakeOver(s.stack, {&logged, first, faultBytes(ends[1], "gone ")});
    }
    giveBackInFault();
    close(ends[1]);
    std::string written(400, '\0');
    written.resize(static_cast<std::size_t>(read(ends[0], written.data(), written.size())));
    close(ends[0]);
    const std::string third64(faultBytesSize, 'x');
    EXPECT_EQ(written, third64 + "first " + third64 + "popped first ");
}

}  // namespace
}  // namespace bitrate
