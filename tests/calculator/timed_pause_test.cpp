#include "calculator/timed_pause.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    FakeSystem fake;
    SystemCalls sys = fake.calls();
    int tty = fake.addTerminal();
    Keyboard keyboard = openKeyboard(sys, tty);
    const std::string& waiting() { return fake.descriptor(tty).input; }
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

TEST(TimedPause, AKeyPressEndsItAtOnceAndKeysAlreadyWaitingDoNot) {
    const TickClock clock{0};
    {
        Pause pause;
        pause.fake.scheduleInput(millisecond, pause.tty, "k");
        timedPause(pause.sys, clock, pause.keyboard, 5);
        EXPECT_EQ(pause.fake.now, millisecond) << "ended by the key, not by the clock";
        EXPECT_EQ(pause.waiting(), "k") << "the key is left unread";
    }
    {
        Pause pause;
        pause.fake.descriptor(pause.tty).input = "ab";
        timedPause(pause.sys, clock, pause.keyboard, 5);
        EXPECT_EQ(tickAt(clock, pause.fake.now), 91u) << "type-ahead does not end the pause";
    }
    Pause pause;
    pause.fake.descriptor(pause.tty).input = "ab";
    pause.fake.scheduleInput(800 * millisecond, pause.tty, "c");
    timedPause(pause.sys, clock, pause.keyboard, 5);
    EXPECT_EQ(pause.waiting(), "abc");
    EXPECT_LT(tickAt(clock, pause.fake.now), 91u) << "a key typed behind them does";
}

TEST(TimedPause, WithoutAKeyboardWaitsItsTimeAndWithoutALimitReturns) {
    const TickClock clock{0};
    Pause pause;
    Keyboard none;
    timedPause(pause.sys, clock, none, 5);
    EXPECT_EQ(tickAt(clock, pause.fake.now), 91u);
    const std::int64_t before = pause.fake.now;
    timedPause(pause.sys, clock, none, 0);
    EXPECT_EQ(pause.fake.now, before) << "no wait at all";
}

// What a terminal that speaks the keyboard protocol answers to the query, and one that
// gives the device attributes alone.
constexpr std::string_view flagsAnswer = "\x1b[?0u";
constexpr std::string_view attributesAnswer = "\x1b[?62;22c";
const std::string bothAnswers = std::string(flagsAnswer) + std::string(attributesAnswer);

// A pause that begins a millisecond after the query went out, as where keys typed ahead take
// the dialogue to its end at once; its input arrives at moments counted from its beginning.
struct PauseCase {
    std::string name;
    std::string typedBeforeQuery;  // waiting when the query goes out
    std::string typedBeforePause;  // typed after it, waiting when the pause begins
    std::vector<std::pair<int, std::string>> arrivals;  // milliseconds into the pause, bytes
    int endsAtMilliseconds;                             // -1: its full 91 ticks
    std::string leftUnread;
    bool answered;  // every answer was taken
};

TEST(TimedPause, TakesTheAnswersToTheQueryAndEndsUnreadOnAKeyWhenTheyCome) {
    const std::string f5 = "\x1b[15~";
    const std::vector<PauseCase> cases = {
        {"no answer, a key", "", "", {{100, "q"}}, 100, "q", false},
        {"no answer, Esc", "", "", {{0, "\x1b"}}, 0, "\x1b", false},
        {"no answer, an arrow", "", "", {{300, "\x1b[A"}}, 300, "\x1b[A", false},
        {"the answers waiting as it begins", "", bothAnswers, {{100, "q"}}, 100, "q", true},
        {"the answers coming apart within it",
         "",
         "",
         {{20, std::string(flagsAnswer)}, {40, std::string(attributesAnswer)}, {300, "q"}},
         300,
         "q",
         true},
        {"the device attributes alone",
         "",
         "",
         {{20, std::string(attributesAnswer)}, {100, "q"}},
         100,
         "q",
         true},
        {"the answers after the key", "", "", {{100, "q"}, {150, bothAnswers}}, 100, "q", false},
        // Keys typed ahead are never read: the answers behind them stay for the next reader.
        {"the answers behind a key typed before the query",
         "x",
         "",
         {{20, bothAnswers}},
         -1,
         "x" + bothAnswers,
         false},
        {"the answers behind a key typed before the pause",
         "",
         "x",
         {{20, bothAnswers}, {300, "q"}},
         300,
         "x" + bothAnswers + "q",
         false},
        // Half a second after the query, input is a key whatever it is.
        {"the answers after their patience", "", "", {{600, bothAnswers}}, 600, bothAnswers, false},
        // A key that sends as many bytes as an answer is read, and it ends the pause.
        {"F5 while the answers may come", "", "", {{100, f5}}, 100, "", false},
        {"F5 after their patience", "", "", {{600, f5}}, 600, f5, false},
    };
    const TickClock clock{0};
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pause pause;
        pause.fake.descriptor(pause.tty).input = c.typedBeforeQuery;
        askForPcKeys(pause.sys, pause.keyboard);
        pause.fake.advance(millisecond);
        pause.fake.descriptor(pause.tty).input += c.typedBeforePause;
        const std::int64_t begun = pause.fake.now;
        for (const auto& [at, bytes] : c.arrivals)
            pause.fake.scheduleInput(begun + at * millisecond + (at == 0 ? 1 : 0), pause.tty,
                                     bytes);
        timedPause(pause.sys, clock, pause.keyboard, 5);
        if (c.endsAtMilliseconds < 0) {
            EXPECT_EQ(tickAt(clock, pause.fake.now), tickAt(clock, begun) + 91);
        } else {
            EXPECT_LE(pause.fake.now - begun, c.endsAtMilliseconds * millisecond + 1);
            EXPECT_GE(pause.fake.now - begun, c.endsAtMilliseconds * millisecond);
        }
        EXPECT_EQ(pause.waiting(), c.leftUnread);
        EXPECT_EQ(pause.keyboard.pcKeys.answered, c.answered);
        EXPECT_EQ(pause.fake.descriptor(pause.tty).output, "\x1b[?u\x1b[c")
            << "no flags pushed for the pause";
    }
}

// SIGHUP ignored, the terminal gone during the pause: the pause sleeps out its time, having
// found the terminal hung up once. Every call costs the clock 20 us here, so a pause that
// polled the dead terminal instead would make some hundred thousand.
TEST(TimedPause, ATerminalThatHungUpIsWatchedNoLonger) {
    const struct {
        std::string name;
        std::string waiting;  // as the pause begins
        bool asked;           // the query went out just before, its answers still to come
    } cases[] = {
        {"nothing typed ahead", "", false},
        {"a key typed ahead", "x", false},
        {"the answers awaited", "", true},
    };
    const TickClock clock{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pause pause;
        if (c.asked) askForPcKeys(pause.sys, pause.keyboard);
        pause.fake.descriptor(pause.tty).input = c.waiting;
        pause.fake.descriptor(pause.tty).hangsUpAt = 200 * millisecond;
        pause.fake.systemCallNanoseconds = 20'000;
        const int callsBefore = pause.fake.systemCalls;
        timedPause(pause.sys, clock, pause.keyboard, 5);
        EXPECT_EQ(tickAt(clock, pause.fake.now), 91u);
        // A key typed ahead is looked for every 20 ms until the hang-up.
        EXPECT_LT(pause.fake.systemCalls - callsBefore, 30);
    }
}

}  // namespace
}  // namespace bitrate
