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

// Why a test of the hardware backend is skipped where there is none.
inline constexpr const char* noCoprocessorHere =
    "no x87 coprocessor: long double is not its 80-bit format here, the software model is the "
    "only arithmetic";

// The parameters of a test over each backend: the hardware one, nullptr where there is none,
// and the software model. A test over nullptr is skipped, saying why (see BackendTest).
std::vector<const FpuBackend*> fpuBackendParameters();
// Names the parameter of a test over `fpuBackendParameters()`: "hardware" or "software".
std::string fpuBackendName(const testing::TestParamInfo<const FpuBackend*>& info);

// A test over one backend, skipped where that backend is missing. `fpu` is then the software
// model, only so that the fixture's members can be built; the test's body does not run.
class BackendTest : public testing::TestWithParam<const FpuBackend*> {
protected:
    void SetUp() override {
        if (GetParam() == nullptr) GTEST_SKIP() << noCoprocessorHere;
    }
    const FpuBackend& fpu = GetParam() != nullptr ? *GetParam() : softwareFpu;
};

}  // namespace bitrate
