/*
 * Checks the timed pause from its arithmetic up: seconds to a tick limit, clock times to tick
 * numbers and back, then the pause itself on a fake system. The pause ends on a tick boundary or
 * at a new key press, whichever comes first. Since the fake clock moves only while the pause
 * sleeps, the tests can compare exact nanosecond times.
 */
#include "calculator/timed_pause.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/fake_system.h"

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

// The clock starts at 1000 rather than zero, so a tick counted from absolute time instead of the
// clock's start would show.
TEST(TickClock, TicksAtTheTimerRate) {
    const TickClock clock{1'000};
    EXPECT_EQ(tickAt(clock, 1'000), 0u);
    EXPECT_EQ(tickAt(clock, 1'000 + 1'000'000'000), 18u);  // 18.2065 ticks in a second
    EXPECT_EQ(tickAt(clock, 1'000 + 5'000'000'000), 91u);  // 91.03 in five
    for (std::uint64_t tick : {1u, 91u, 1000u, 123457u}) {
        // timeOfTick gives the first nanosecond of a tick: that moment belongs to the tick and the
        // one before it to the previous tick.
        const std::int64_t at = timeOfTick(clock, tick);
        EXPECT_EQ(tickAt(clock, at), tick);
        EXPECT_EQ(tickAt(clock, at - 1), tick - 1);
    }
}

constexpr std::int64_t millisecond = 1'000'000;

// The pause on the fake system, whose clock moves only while the pause sleeps: its length is
// read off the clock, not measured. A poll that would wait for ever fails the test.
struct Pause {
    // The order of these members matters: sys and keyboard are initialized from fake, so it must
    // be declared before them.
    FakeSystem fake;
    SystemCalls sys = fake.calls();
    int keyboard = fake.addTerminal();
    const std::string& waiting() { return fake.descriptor(keyboard).input; }
};

// The three starts are the first moment of tick 0, the last nanosecond of tick 6 and a point
// inside tick 7. The pause counts tick changes, so the second start uses up one tick almost at
// once and lasts barely more than 90, while the first lasts the full 91. The upper bound allows
// one millisecond for the end of the sleep.
TEST(TimedPause, LastsBetweenNinetyAndNinetyOneTicksForFiveSeconds) {
    const TickClock clock{0};
    for (const std::int64_t begin :
         {std::int64_t{0}, timeOfTick(clock, 7) - 1, timeOfTick(clock, 7) + 30 * millisecond}) {
        Pause pause;
        pause.fake.now = begin;
        timedPause(pause.sys, clock, pause.keyboard, 5);
        const std::uint64_t begunTick = tickAt(clock, begin);
        EXPECT_EQ(tickAt(clock, pause.fake.now), begunTick + 91) << begin;
        const std::int64_t lasted = pause.fake.now - begin;
        EXPECT_GT(lasted, timeOfTick(clock, 90) - timeOfTick(clock, 0));
        EXPECT_LE(lasted, timeOfTick(clock, 91) - timeOfTick(clock, 0) + millisecond);
    }
}

// Asking only whether input is ready would end the pause at once when keys are already queued. The
// pause has to notice input being added, and it must leave every key for whoever reads next.
TEST(TimedPause, AKeyPressEndsItAtOnceAndKeysAlreadyWaitingDoNot) {
    const TickClock clock{0};
    {
        Pause pause;
        pause.fake.scheduleInput(millisecond, pause.keyboard, "k");
        timedPause(pause.sys, clock, pause.keyboard, 5);
        EXPECT_EQ(pause.fake.now, millisecond) << "ended by the key, not by the clock";
        EXPECT_EQ(pause.waiting(), "k") << "the key is left unread";
    }
    {
        Pause pause;
        pause.fake.descriptor(pause.keyboard).input = "ab";
        timedPause(pause.sys, clock, pause.keyboard, 5);
        EXPECT_EQ(tickAt(clock, pause.fake.now), 91u) << "type-ahead does not end the pause";
    }
    // Both at once: two keys are waiting from the start and a third arrives after 800
    // milliseconds, well before tick 91.
    Pause pause;
    pause.fake.descriptor(pause.keyboard).input = "ab";
    pause.fake.scheduleInput(800 * millisecond, pause.keyboard, "c");
    timedPause(pause.sys, clock, pause.keyboard, 5);
    EXPECT_EQ(pause.waiting(), "abc");
    EXPECT_LT(tickAt(clock, pause.fake.now), 91u) << "a key typed behind them does";
}

// A keyboard of -1 means there is nothing to watch, so only the clock can end the pause. Zero
// seconds has no tick limit, and that means no pause rather than an endless one.
TEST(TimedPause, WithoutAKeyboardWaitsItsTimeAndWithoutALimitReturns) {
    const TickClock clock{0};
    Pause pause;
    timedPause(pause.sys, clock, -1, 5);
    EXPECT_EQ(tickAt(clock, pause.fake.now), 91u);
    const std::int64_t before = pause.fake.now;
    timedPause(pause.sys, clock, -1, 0);
    EXPECT_EQ(pause.fake.now, before) << "no wait at all";
}

}  // namespace
}  // namespace bitrate
