#pragma once
// x times 10^k from two tables of rounded constants, one product per nonzero octal digit
// of |k|. Used by the text form of numbers and by the reading of typed numbers.
#include <cstdint>

#include "fpu/extended.h"

namespace bitrate {

// Each product is rounded by the backend to nearest with a 64-bit significand: the caller
// holds a `ConversionModeScope` around the call, as both conversions do for their whole
// scaling. The tables reach 10^±383; beyond that the largest constant, 10^±320, is applied
// first as often as needed (the value has long become infinite or zero by then).
Extended scaleByPowerOfTen(const FpuBackend& fpu, Extended x, std::int16_t k);

}  // namespace bitrate
