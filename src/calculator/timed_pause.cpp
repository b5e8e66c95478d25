#include "calculator/timed_pause.h"

#include "platform/key_press_wait.h"

namespace bitrate {

std::optional<std::uint32_t> pauseLimitTicks(std::int32_t seconds) {
    if (seconds < 1 || seconds > 131071) return std::nullopt;
    const auto whole = static_cast<std::uint32_t>(seconds);
    return 18 * whole + whole / 5 + (whole % 5 >= 3 ? 1 : 0);
}

void timedPause(const SystemCalls& sys, const TickClock& clock, int keyboardFd,
                std::int32_t seconds, std::optional<std::uint64_t> begunTick) {
    const std::optional<std::uint32_t> limit = pauseLimitTicks(seconds);
    const std::uint64_t begun = begunTick ? *begunTick : tickAt(clock, sys.monotonicNanoseconds());
    waitForKeyPress(sys, clock, keyboardFd,
                    limit ? std::optional<std::uint64_t>(begun + *limit) : std::nullopt);
}

}  // namespace bitrate
