#pragma once
// x times 10^k from two tables of rounded constants, one product per nonzero octal digit
// of |k|. Used by the text form of numbers and by the reading of typed numbers.
#include <cstdint>

#include "fpu/extended.h"

namespace bitrate {

Extended scaleByPowerOfTen(const FpuBackend& fpu, Extended x, std::int16_t k);

}  // namespace bitrate
