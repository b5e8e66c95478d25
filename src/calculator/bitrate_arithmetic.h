#pragma once
// The video bit rate from the five answers: eight steps over nine `Single` variables under
// the floating-point rule (extended working values, one rounding to single on each store).
#include "fpu/extended.h"

namespace bitrate {

struct BitrateVariables {
    Single hours = 0, minutes = 0, seconds = 0, audioKbps = 0, fileMegabytes = 0;
    Single totalSeconds = 0, audioKilobits = 0, fileKilobits = 0, videoKbps = 0;
};

// Steps 1 to 8; raises RunTimeError 6 (invalid operation, overflow on a store) or 11
// (division of a non-zero value by zero) with the failing step.
Single computeVideoBitrate(const FpuBackend& fpu, BitrateVariables& variables);

// The floor of x, exact.
Single roundDown(Single x);

}  // namespace bitrate
