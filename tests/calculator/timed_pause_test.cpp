#include "calculator/timed_pause.h"

#include <gtest/gtest.h>

#include <climits>

namespace bitrate {
namespace {

TEST(PauseLimit, RoundsTheFifthOfASecondAndSetsNoLimitOutsideItsRange) {
    const struct {
        std::int32_t seconds;
        std::optional<std::uint32_t> ticks;
    } cases[] = {
        {1, 18},
        {2, 36},
        {3, 55},
        {4, 73},
        {5, 91},
        {10, 182},
        {13, 237},
        {131071, 2385492},
        {0, std::nullopt},
        {-1, std::nullopt},
        {131072, std::nullopt},
        {INT32_MIN, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pauseLimitTicks(c.seconds), c.ticks) << c.seconds;
}

TEST(TickClock, TicksAtTheTimerRate) {
    const TickClock clock{1'000};
    EXPECT_EQ(tickAt(clock, 1'000), 0u);
    EXPECT_EQ(tickAt(clock, 1'000 + 1'000'000'000), 18u);  // 18.2065 ticks in a second
    EXPECT_EQ(tickAt(clock, 1'000 + 5'000'000'000), 91u);  // 91.03 in five
    for (std::uint64_t tick : {1u, 91u, 1000u, 123457u}) {
        const std::int64_t at = timeOfTick(clock, tick);
        EXPECT_EQ(tickAt(clock, at), tick);
        EXPECT_EQ(tickAt(clock, at - 1), tick - 1);
    }
}

// A clock that moves only when the pause sleeps, and a keyboard whose waiting bytes the
// test sets: the pause's length is read off the clock, not measured.
struct SleepingClock {
    static inline std::int64_t now = 0;
    static inline int waiting = 0;
    static inline int pressAfterSleeps = -1;  // a key arrives after this many sleeps
    static inline int sleeps = 0;

    static std::int64_t monotonic(void*) { return now; }
    static int bytesWaiting(void*, int, int* count) {
        *count = waiting;
        return 0;
    }
    static int poll(void*, pollfd*, nfds_t, int timeout) {
        EXPECT_GE(timeout, 0) << "a pause with a limit always sleeps for a bounded time";
        ++sleeps;
        if (sleeps == pressAfterSleeps) {
            ++waiting;
            now += 1'000'000;
            return 1;
        }
        now += static_cast<std::int64_t>(timeout) * 1'000'000;
        return 0;
    }
    static SystemCalls calls() {
        SystemCalls sys = posixSystemCalls();
        sys.table.monotonicNanoseconds = monotonic;
        sys.table.bytesWaiting = bytesWaiting;
        sys.table.poll = poll;
        return sys;
    }
    static void reset(std::int64_t start, int waitingBytes, int pressAfter) {
        now = start;
        waiting = waitingBytes;
        pressAfterSleeps = pressAfter;
        sleeps = 0;
    }
};

TEST(TimedPause, LastsBetweenNinetyAndNinetyOneTicksForFiveSeconds) {
    const TickClock clock{0};
    for (const std::int64_t begin :
         {std::int64_t{0}, timeOfTick(clock, 7) - 1, timeOfTick(clock, 7) + 30'000'000}) {
        SleepingClock::reset(begin, 0, -1);
        const SystemCalls sys = SleepingClock::calls();
        timedPause(sys, clock, 3, 5);
        const std::uint64_t begunTick = tickAt(clock, begin);
        EXPECT_EQ(tickAt(clock, SleepingClock::now), begunTick + 91) << begin;
        const std::int64_t lasted = SleepingClock::now - begin;
        EXPECT_GT(lasted, timeOfTick(clock, 90) - timeOfTick(clock, 0));
        EXPECT_LE(lasted, timeOfTick(clock, 91) - timeOfTick(clock, 0) + 1'000'000);
    }
}

TEST(TimedPause, AKeyPressEndsItAtOnceAndKeysAlreadyWaitingDoNot) {
    const TickClock clock{0};
    SleepingClock::reset(0, 0, 1);
    SystemCalls sys = SleepingClock::calls();
    timedPause(sys, clock, 3, 5);
    EXPECT_EQ(SleepingClock::now, 1'000'000) << "ended by the key, not by the clock";
    EXPECT_EQ(SleepingClock::waiting, 1) << "the key is left unread";

    SleepingClock::reset(0, 2, -1);
    timedPause(sys, clock, 3, 5);
    EXPECT_EQ(tickAt(clock, SleepingClock::now), 91u) << "type-ahead does not end the pause";

    SleepingClock::reset(0, 2, 40);
    timedPause(sys, clock, 3, 5);
    EXPECT_EQ(SleepingClock::waiting, 3);
    EXPECT_LT(tickAt(clock, SleepingClock::now), 91u) << "a key typed behind them does";
}

TEST(TimedPause, WithoutAKeyboardWaitsItsTimeAndWithoutALimitReturns) {
    const TickClock clock{0};
    SleepingClock::reset(0, 0, -1);
    const SystemCalls sys = SleepingClock::calls();
    timedPause(sys, clock, -1, 5);
    EXPECT_EQ(tickAt(clock, SleepingClock::now), 91u);
    SleepingClock::reset(0, 0, -1);
    timedPause(sys, clock, -1, 0);
    EXPECT_EQ(SleepingClock::sleeps, 0);
}

}  // namespace
}  // namespace bitrate
