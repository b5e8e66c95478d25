// The eight steps. Operands enter the extended format exactly, each operation rounds to a
// 64-bit significand, and a step's value is rounded to single only when it is stored.
#include "calculator/bitrate_arithmetic.h"

#include <cmath>

#include "base/errors.h"

namespace bitrate {
namespace {

constexpr Single secondsPerHour = 3600;
constexpr Single secondsPerMinute = 60;
constexpr Single kilobitsPerMegabyte = 8192;

// The arithmetic of the steps, with the conditions the current step has met.
struct StepArithmetic {
    const FpuBackend& fpu;
    FpuStatus status{};

    Extended multiply(Single a, Single b) {
        return fpu.multiply(extendedFromSingle(a), extendedFromSingle(b), status);
    }
    Extended add(Extended a, Single b) { return fpu.add(a, extendedFromSingle(b), status); }
    Extended subtract(Single a, Single b) {
        return fpu.subtract(extendedFromSingle(a), extendedFromSingle(b), status);
    }
    Extended divide(Single a, Single b) {
        return fpu.divide(extendedFromSingle(a), extendedFromSingle(b), status);
    }

    // Rounds the step's value to single and stores it, or raises the step's error: 11 for
    // a division of a non-zero value by zero, 6 for an invalid operation or an overflow.
    void store(Extended value, Single& variable, Step step) {
        const Single rounded = fpu.toSingle(value, status);
        if (status.divideByZero) raiseError(ErrorNumber::divisionByZero, step);
        if (status.invalid || status.overflow) raiseError(ErrorNumber::overflow, step);
        variable = rounded;
    }
};

}  // namespace

Single computeVideoBitrate(const FpuBackend& fpu, BitrateVariables& v) {
    StepArithmetic a{fpu};
    a.store(a.add(a.multiply(v.hours, secondsPerHour), v.totalSeconds), v.totalSeconds,
            Step::addHours);
    a.store(a.add(a.multiply(v.minutes, secondsPerMinute), v.totalSeconds), v.totalSeconds,
            Step::addMinutes);
    a.store(a.add(extendedFromSingle(v.totalSeconds), v.seconds), v.totalSeconds, Step::addSeconds);
    a.store(a.multiply(v.totalSeconds, v.audioKbps), v.audioKilobits, Step::audioSize);
    a.store(a.multiply(v.fileMegabytes, kilobitsPerMegabyte), v.fileKilobits, Step::fileSize);
    a.store(a.subtract(v.fileKilobits, v.audioKilobits), v.videoKbps, Step::videoRoom);
    a.store(a.divide(v.videoKbps, v.totalSeconds), v.videoKbps, Step::videoRate);
    return roundDown(v.videoKbps);
}

// The floor of a finite Single is a Single: exact.
Single roundDown(Single x) { return std::floor(x); }

}  // namespace bitrate
