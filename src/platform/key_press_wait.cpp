#include "platform/key_press_wait.h"

#include <algorithm>

namespace bitrate {
namespace {

// While keys are already waiting the terminal stays readable, so poll cannot tell a new
// key from them: then the wait looks at the count of waiting bytes in steps this long.
constexpr int typeAheadStepMilliseconds = 20;

int bytesWaitingOn(const SystemCalls& sys, int fd) {
    int count = 0;
    if (sys.bytesWaiting(fd, &count) != 0) return 0;
    return count;
}

}  // namespace

WaitEnd waitForKeyPress(const SystemCalls& sys, const TickClock& clock, int keyboardFd,
                        std::optional<std::uint64_t> untilTick) {
    const std::optional<std::int64_t> deadline =
        untilTick ? std::optional(timeOfTick(clock, *untilTick)) : std::nullopt;
    if (keyboardFd < 0 && !deadline) return WaitEnd::timeUp;
    const int alreadyWaiting = keyboardFd < 0 ? 0 : bytesWaitingOn(sys, keyboardFd);
    for (;;) {
        int timeout = -1;
        if (deadline) {
            timeout = millisecondsUntil(sys, *deadline);
            if (timeout == 0) return WaitEnd::timeUp;
        }
        if (keyboardFd < 0) {
            pollOnce(sys, nullptr, 0, timeout);
            continue;
        }
        if (alreadyWaiting > 0) {
            const int step = timeout < 0 ? typeAheadStepMilliseconds
                                         : std::min(timeout, typeAheadStepMilliseconds);
            pollOnce(sys, nullptr, 0, step);
        } else {
            pollfd keyboard{keyboardFd, POLLIN, 0};
            pollOnce(sys, &keyboard, 1, timeout);
            // A terminal that hung up stays "ready" for ever: wait for the tick alone.
            if ((keyboard.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                return waitForKeyPress(sys, clock, -1, untilTick);
            }
        }
        if (bytesWaitingOn(sys, keyboardFd) > alreadyWaiting) return WaitEnd::keyPressed;
    }
}

}  // namespace bitrate
