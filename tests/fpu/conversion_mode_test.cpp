// The conversion mode: 64-bit precision and rounding to nearest inside the scope, the
// caller's own precision, rounding and exception masks afterwards.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/exact_extended.h"
#include "support/float_bits.h"
#include "support/x87_control.h"

namespace bitrate {
namespace {

#if defined(__x86_64__)

TEST(ConversionModeScope, PutsBackTheCallersPrecisionAndRounding) {
    const FpuBackend* hardware = hardwareFpu();
    if (hardware == nullptr) GTEST_SKIP() << noCoprocessorHere << ": no mode to keep";
    const std::uint16_t original = controlWord();
    // 1 + 3 x 2^-65 needs the full 64-bit significand and rounding to nearest to become
    // 1 + 2^-63; 53-bit precision gives 1, rounding up or down the other neighbours.
    const Extended one = extendedFromInteger(1);
    const Extended small{0xC000000000000000, extendedBias - 64};
    const Extended expected{extendedIntegerBit | 1, extendedBias};
    // Caller modes: 53-bit nearest, 64-bit toward zero, 24-bit upward, 53-bit downward with
    // the denormal-operand exception unmasked (no operand here is denormal).
    for (const std::uint16_t caller : {0x027F, 0x0F7F, 0x087F, 0x067D}) {
        setControlWord(caller);
        {
            ConversionModeScope scope(*hardware);
            EXPECT_EQ(controlWord(), (caller & 0xF0FF) | 0x0300) << std::hex << caller;
            FpuStatus status;
            EXPECT_EQ(hardware->add(one, small, status), expected) << std::hex << caller;
        }
        EXPECT_EQ(controlWord(), caller);
        setControlWord(original);
    }
}

#else

TEST(ConversionModeScope, PutsBackTheCallersPrecisionAndRounding) {
    GTEST_SKIP() << noCoprocessorHere << ": no mode to keep";
}

#endif

}  // namespace
}  // namespace bitrate
