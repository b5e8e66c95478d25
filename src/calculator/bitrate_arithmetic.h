#pragma once
// The video bit rate from the five answers: eight steps over nine `Single` variables under
// the floating-point rule (extended working values, one rounding to single on each store).
#include "calculator/code_offsets.h"
#include "base/errors.h"
#include "fpu/extended.h"

namespace bitrate {

struct BitrateVariables {
    Single hours = 0, minutes = 0, seconds = 0, audioKbps = 0, fileMegabytes = 0;
    Single totalSeconds = 0, audioKilobits = 0, fileKilobits = 0, videoKbps = 0;
};

// The arithmetic of the steps, with the conditions the current step has met: operands enter
// the extended format exactly, each operation rounds to a 64-bit significand.
struct StepArithmetic {
    const FpuBackend& fpu;
    FpuStatus status{};

    static Extended extended(Single a) { return extendedFromSingle(a); }
    static Extended extended(Extended a) { return a; }

    Extended multiply(auto a, auto b) { return fpu.multiply(extended(a), extended(b), status); }
    Extended add(auto a, auto b) { return fpu.add(extended(a), extended(b), status); }
    Extended subtract(auto a, auto b) { return fpu.subtract(extended(a), extended(b), status); }
    Extended divide(auto a, auto b) { return fpu.divide(extended(a), extended(b), status); }

    // Rounds the step's value to single and stores it, or raises the step's error: 11 for
    // a division of a non-zero value by zero, 6 for an invalid operation or an overflow.
    void store(Extended value, Single& variable, Step step) {
        const Single rounded = fpu.toSingle(value, status);
        if (status.divideByZero) raiseError(ErrorNumber::divisionByZero, offsetOfStep(step));
        if (status.invalid || status.overflow)
            raiseError(ErrorNumber::overflow, offsetOfStep(step));
        variable = rounded;
    }
};

// What the planning extras change in the steps. With none, the steps are the dialogue's.
struct BitratePlan {
    // The container's overhead and the reserve, in megabytes: before step 5,
    // fileMegabytes <- fileMegabytes - keptMegabytes.
    Single keptMegabytes = 0;
    // Kilobits of 1000 bits: step 5 is fileKilobits <- fileMegabytes x 8388608 / 1000.
    bool si = false;
};

// Steps 1 to 8; raises RunTimeError 6 (invalid operation, overflow on a store) or 11
// (division of a non-zero value by zero) with the failing step.
Single computeVideoBitrate(const FpuBackend& fpu, BitrateVariables& variables,
                           const BitratePlan& plan = {});

// The floor of x, exact.
Single roundDown(Single x);

}  // namespace bitrate
