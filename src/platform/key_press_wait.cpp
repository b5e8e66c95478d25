#include "platform/key_press_wait.h"

#include <algorithm>

namespace bitrate {
namespace {

// While keys are already waiting the terminal stays readable, so poll cannot tell a new
// key from them: then the wait looks at the count of waiting bytes in steps this long.
constexpr int typeAheadStepMilliseconds = 20;

// The shortest answer to the keyboard protocol's query: CSI ? 0 u, or the device
// attributes' CSI ? 6 c.
constexpr int shortestAnswerBytes = 5;

// The bytes waiting on the terminal; -1 when it cannot say, as once it has hung up.
int bytesWaitingOn(const SystemCalls& sys, int fd) {
    int count = 0;
    if (sys.bytesWaiting(fd, &count) != 0) return -1;
    return std::max(count, 0);
}

enum class Looked { keyPressed, nothingNew };

// Takes the answers waiting at the front of the input, while they may come, then looks
// whether new input has come.
Looked lookAtInput(const SystemCalls& sys, Keyboard& keyboard, KeyPressWatch& watch) {
    for (;;) {
        const int waiting = bytesWaitingOn(sys, watch.fd);
        if (waiting < 0) {
            watch.fd = -1;  // hung up: keys can no longer come, nor be counted
            return Looked::nothingNew;
        }
        const std::uint64_t end = keyboard.bytesRead + static_cast<std::uint64_t>(waiting);
        const std::uint64_t oldWaiting =
            watch.newFrom > keyboard.bytesRead ? watch.newFrom - keyboard.bytesRead : 0;
        // A key typed before the wait, too short to be an answer, keeps every answer behind
        // it out of reach.
        if (oldWaiting > 0 && oldWaiting < shortestAnswerBytes) watch.answersInReach = false;
        if (waiting < shortestAnswerBytes || !answersAwaited(sys, keyboard))
            return end > watch.newFrom ? Looked::keyPressed : Looked::nothingNew;
        if (!watch.answersInReach) {
            // Answers that keys hold back go on to the next reader with them; they are no key
            // press here either.
            if (end >= watch.newFrom + shortestAnswerBytes) watch.newFrom = end;
            return end > watch.newFrom ? Looked::keyPressed : Looked::nothingNew;
        }
        const TakenFromInput taken = takeAnswerOrKey(sys, keyboard);
        if (taken == TakenFromInput::nothing) return Looked::nothingNew;
        if (taken == TakenFromInput::answer) {
            watch.newFrom = std::max(watch.newFrom, keyboard.bytesRead);
            continue;
        }
        if (keyboard.bytesRead > watch.newFrom) return Looked::keyPressed;
        // Keys typed before the wait that came as an answer would: the first is read, and
        // the answers behind the rest are out of reach.
        watch.answersInReach = false;
    }
}

// Sleeps until input may have come, or for at most `timeout` (-1: no limit).
void waitForInput(const SystemCalls& sys, const Keyboard& keyboard, KeyPressWatch& watch,
                  int timeout) {
    if (watch.fd < 0) {
        pollOnce(sys, nullptr, 0, timeout);
    } else if (watch.newFrom > keyboard.bytesRead) {
        const int step =
            timeout < 0 ? typeAheadStepMilliseconds : std::min(timeout, typeAheadStepMilliseconds);
        pollOnce(sys, nullptr, 0, step);
    } else {
        pollfd terminal{watch.fd, POLLIN, 0};
        pollOnce(sys, &terminal, 1, timeout);
        // A terminal that hung up stays "ready" for ever: it is watched no longer.
        if ((terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) watch.fd = -1;
    }
}

}  // namespace

KeyPressWatch watchForKeyPress(const SystemCalls& sys, const Keyboard& keyboard) {
    KeyPressWatch watch{keyboard.fd};
    if (watch.fd < 0) return watch;
    const int waiting = bytesWaitingOn(sys, watch.fd);
    if (waiting < 0) watch.fd = -1;
    watch.newFrom = keyboard.bytesRead + static_cast<std::uint64_t>(std::max(waiting, 0));
    watch.answersInReach = !keysWaitBeforeAnswers(keyboard);
    return watch;
}

WaitEnd waitForKeyPress(const SystemCalls& sys, const TickClock& clock, Keyboard& keyboard,
                        KeyPressWatch watch, std::optional<std::uint64_t> untilTick) {
    const std::optional<std::int64_t> deadline =
        untilTick ? std::optional(timeOfTick(clock, *untilTick)) : std::nullopt;
    for (;;) {
        if (watch.fd >= 0 && lookAtInput(sys, keyboard, watch) == Looked::keyPressed)
            return WaitEnd::keyPressed;
        if (watch.fd < 0 && !deadline) return WaitEnd::timeUp;
        int timeout = -1;
        if (deadline) {
            timeout = millisecondsUntil(sys, *deadline);
            if (timeout == 0) return WaitEnd::timeUp;
        }
        waitForInput(sys, keyboard, watch, timeout);
    }
}

}  // namespace bitrate
