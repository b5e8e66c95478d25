#pragma once
// The dialogue's closing pause: until a key is pressed or the time is up.
#include <cstdint>
#include <optional>

#include "platform/system_calls.h"
#include "platform/tick_clock.h"

namespace bitrate {

// The limit in clock ticks: 18 x seconds, plus seconds / 5 rounded (a remainder of 3 or 4
// rounds up), for 1 to 131071 seconds; no limit (a key alone ends the pause) otherwise.
std::optional<std::uint32_t> pauseLimitTicks(std::int32_t seconds);

// Counts from the first tick after the pause begins (or after `begunTick`, when the pause
// began before its wait) and ends on the tick that completes the limit, or at once on a key
// press, which is left unread. Keys already waiting do not end it. Sleeps; never spins.
void timedPause(const SystemCalls& sys, const TickClock& clock, int keyboardFd,
                std::int32_t seconds, std::optional<std::uint64_t> begunTick = std::nullopt);

}  // namespace bitrate
