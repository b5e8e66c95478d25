// The eight steps. Operands enter the extended format exactly, each operation rounds to a
// 64-bit significand, and a step's value is rounded to single only when it is stored.
#include "calculator/bitrate_arithmetic.h"

#include <cmath>

namespace bitrate {
namespace {

constexpr Single secondsPerHour = 3600;
constexpr Single secondsPerMinute = 60;
constexpr Single kilobitsPerMegabyte = 8192;

}  // namespace

namespace {

// Steps 1 to 4: the running time and the audio track's size.
void runningTimeAndAudio(StepArithmetic& a, BitrateVariables& v) {
    a.store(a.add(a.multiply(v.hours, secondsPerHour), v.totalSeconds), v.totalSeconds,
            Step::addHours);
    a.store(a.add(a.multiply(v.minutes, secondsPerMinute), v.totalSeconds), v.totalSeconds,
            Step::addMinutes);
    a.store(a.add(v.totalSeconds, v.seconds), v.totalSeconds, Step::addSeconds);
    a.store(a.multiply(v.totalSeconds, v.audioKbps), v.audioKilobits, Step::audioSize);
}

constexpr Single bitsPerMegabyte = 8388608;
constexpr Single bitsPerSiKilobit = 1000;

}  // namespace

Single computeVideoBitrate(const FpuBackend& fpu, BitrateVariables& v, const BitratePlan& plan) {
    StepArithmetic a{fpu};
    runningTimeAndAudio(a, v);
    if (plan.keptMegabytes != 0) {
        a.store(a.subtract(v.fileMegabytes, plan.keptMegabytes), v.fileMegabytes,
                Step::calledService);
    }
    if (plan.si) {
        a.store(a.divide(a.multiply(v.fileMegabytes, bitsPerMegabyte), bitsPerSiKilobit),
                v.fileKilobits, Step::fileSize);
    } else {
        a.store(a.multiply(v.fileMegabytes, kilobitsPerMegabyte), v.fileKilobits, Step::fileSize);
    }
    a.store(a.subtract(v.fileKilobits, v.audioKilobits), v.videoKbps, Step::videoRoom);
    a.store(a.divide(v.videoKbps, v.totalSeconds), v.videoKbps, Step::videoRate);
    return roundDown(v.videoKbps);
}

// The floor of a finite Single is a Single: exact.
Single roundDown(Single x) { return std::floor(x); }

}  // namespace bitrate
