#pragma once
// Extended values to and from MPFR numbers, for oracles that compute exactly (or round once
// to a 64-bit significand) and compare bits. Normal extended values only.
#include <mpfr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpu/extended.h"

namespace bitrate {

// x rounded to a 64-bit significand (to nearest, ties to even) as an extended value; x must
// be nonzero, finite and inside the normal extended range.
Extended extendedFromMpfr(mpfr_srcptr x);

// Sets `result` (of precision at least 64) to exactly x; x finite.
void mpfrFromExtended(mpfr_ptr result, Extended x);

// The backends every arithmetic test runs over: the hardware one where there is one, and
// the software model.
std::vector<const FpuBackend*> fpuBackends();
// Names the parameter of a test over `fpuBackends()`: "hardware" or "software".
std::string fpuBackendName(const testing::TestParamInfo<const FpuBackend*>& info);

}  // namespace bitrate
