#pragma once
// The dialogue's closing pause: until a key is pressed or the time is up.
#include <cstdint>
#include <optional>

#include "platform/key_press_wait.h"
#include "platform/keyboard.h"
#include "platform/system_calls.h"
#include "platform/tick_clock.h"

namespace bitrate {

// The limit in clock ticks: 18 x seconds, plus seconds / 5 rounded (a remainder of 3 or 4
// rounds up), for 1 to 131071 seconds; no limit (a key alone ends the pause) otherwise.
std::optional<std::uint32_t> pauseLimitTicks(std::int32_t seconds);

// Where the pause begins: its tick, and the keys already waiting, which do not end it.
struct PauseBeginning {
    std::uint64_t tick = 0;
    KeyPressWatch keys;
};
// Taken before what the pause follows is shown, so that a key pressed once it is seen ends
// the pause however soon it comes.
PauseBeginning beginPause(const SystemCalls& sys, const TickClock& clock, const Keyboard& keyboard);

// Counts from the first tick after the pause begins (`begun`, when it began before its wait)
// and ends on the tick that completes the limit, or at once on a key press, which is left
// unread. Keys already waiting do not end it, nor do the keyboard protocol's answers, which
// it takes as they come (`waitForKeyPress`). Sleeps; never spins.
void timedPause(const SystemCalls& sys, const TickClock& clock, Keyboard& keyboard,
                std::int32_t seconds, std::optional<PauseBeginning> begun = std::nullopt);

}  // namespace bitrate
