/*
 * Turns a number of seconds into a limit in clock ticks, then waits for a key press until the
 * beginning's tick plus that limit, or for a key alone where there is no limit.
 */
#include "calculator/timed_pause.h"

namespace bitrate {

std::optional<std::uint32_t> pauseLimitTicks(std::int32_t seconds) {
    if (seconds < 1 || seconds > 131071) return std::nullopt;
    const auto whole = static_cast<std::uint32_t>(seconds);
    // 7 seconds give 126 + 1 + 0 = 127 ticks, 8 give 144 + 1 + 1 = 146.
    return 18 * whole + whole / 5 + (whole % 5 >= 3 ? 1 : 0);
}

PauseBeginning beginPause(const SystemCalls& sys, const TickClock& clock,
                          const Keyboard& keyboard) {
    return {tickAt(clock, sys.monotonicNanoseconds()), watchForKeyPress(sys, keyboard)};
}

void timedPause(const SystemCalls& sys, const TickClock& clock, Keyboard& keyboard,
                std::int32_t seconds, std::optional<PauseBeginning> begun) {
    const std::optional<std::uint32_t> limit = pauseLimitTicks(seconds);
    const PauseBeginning beginning = begun ? *begun : beginPause(sys, clock, keyboard);
    waitForKeyPress(sys, clock, keyboard, beginning.keys,
                    limit ? std::optional<std::uint64_t>(beginning.tick + *limit) : std::nullopt);
}

}  // namespace bitrate
