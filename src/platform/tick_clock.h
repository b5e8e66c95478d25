#pragma once
// The PC's clock tick, 1193182 / 65536 (about 18.2065) ticks a second, counted on the
// monotonic clock from the start of the run.
#include <cstdint>

#include "platform/system_calls.h"

namespace bitrate {

struct TickClock {
    std::int64_t startNanoseconds = 0;
};

TickClock startTickClock(const SystemCalls& sys);

// The number of whole ticks since the start of the run at `nanoseconds`.
std::uint64_t tickAt(const TickClock& clock, std::int64_t nanoseconds);

// The moment (on the monotonic clock) at which tick `tick` happens.
std::int64_t timeOfTick(const TickClock& clock, std::uint64_t tick);

}  // namespace bitrate
