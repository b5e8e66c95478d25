#pragma once
// Waiting for a key press without taking it: new input on the keyboard terminal that was
// not already waiting when the wait began. The key stays unread for whatever reads next.
#include <cstdint>
#include <optional>

#include "platform/system_calls.h"
#include "platform/tick_clock.h"

namespace bitrate {

enum class WaitEnd { keyPressed, timeUp };

// Sleeps until a key is pressed on `keyboardFd` or, when `untilTick` is given, until that
// tick has happened. With no keyboard (fd -1) it waits for the tick alone, and returns at
// once when there is no tick to wait for either.
WaitEnd waitForKeyPress(const SystemCalls& sys, const TickClock& clock, int keyboardFd,
                        std::optional<std::uint64_t> untilTick);

}  // namespace bitrate
