#include "platform/tick_clock.h"

#include "base/uint128.h"

namespace bitrate {
namespace {

// A tick lasts 65536 periods of the PC's 1193182 Hz timer input.
constexpr std::uint64_t timerHertz = 1193182;
constexpr std::uint64_t periodsPerTick = 65536;
constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;

}  // namespace

TickClock startTickClock(const SystemCalls& sys) { return {sys.monotonicNanoseconds()}; }

std::uint64_t tickAt(const TickClock& clock, std::int64_t nanoseconds) {
    if (nanoseconds <= clock.startNanoseconds) return 0;
    const auto elapsed = static_cast<UInt128>(nanoseconds - clock.startNanoseconds);
    return static_cast<std::uint64_t>(elapsed * timerHertz /
                                      (UInt128{periodsPerTick} * nanosecondsPerSecond));
}

std::int64_t timeOfTick(const TickClock& clock, std::uint64_t tick) {
    // Rounded up, so that the tick has happened at the moment returned.
    const UInt128 scaled = static_cast<UInt128>(tick) * periodsPerTick * nanosecondsPerSecond;
    return clock.startNanoseconds +
           static_cast<std::int64_t>((scaled + timerHertz - 1) / timerHertz);
}

}  // namespace bitrate
