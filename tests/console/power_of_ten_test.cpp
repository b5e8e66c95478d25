// The scaling against an exact oracle: each constant is 10^k computed by MPFR and rounded
// once to a 64-bit significand, and each product is rounded once the same way.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <random>

#include "console/power_of_ten.h"
#include "support/exact_extended.h"
#include "support/float_bits.h"

namespace bitrate {
namespace {

// 10^k rounded to nearest extended, computed exactly.
Extended exactPowerOfTen(long k) {
    mpfr_t power;
    mpfr_init2(power, 64);
    mpfr_set_ui(power, 10, MPFR_RNDN);
    mpfr_pow_si(power, power, k, MPFR_RNDN);
    const Extended result = extendedFromMpfr(power);
    mpfr_clear(power);
    return result;
}

// x times 10^k as the scaling must form it: the factors 10^(d*8^g) of the octal digits of
// |k|, lowest first (after whole factors 10^320 beyond the tables), each product rounded.
Extended expectedScaling(Extended x, int k) {
    const int sign = k < 0 ? -1 : 1;
    int remaining = k * sign;
    mpfr_t value, factor;
    mpfr_init2(value, 64);
    mpfr_init2(factor, 64);
    mpfrFromExtended(value, x);
    const auto applyFactor = [&](long power) {
        mpfrFromExtended(factor, exactPowerOfTen(sign * power));
        mpfr_mul(value, value, factor, MPFR_RNDN);
    };
    while (remaining > 383) {
        applyFactor(320);
        remaining -= 320;
    }
    for (long place = 1; remaining != 0; place *= 8, remaining /= 8) {
        if (remaining % 8 != 0) applyFactor(remaining % 8 * place);
    }
    const Extended result = extendedFromMpfr(value);
    mpfr_clear(factor);
    mpfr_clear(value);
    return result;
}

const Extended one = extendedFromUnsigned(1);

class ScaleByPowerOfTen : public BackendTest {
protected:
    ConversionModeScope mode{fpu};
};

TEST_P(ScaleByPowerOfTen, EveryConstantIsTheNearestExtendedValueOfItsPower) {
    for (int sign : {1, -1}) {
        for (const auto& [digits, place] : {std::pair{7, 1}, std::pair{7, 8}, std::pair{5, 64}}) {
            for (int d = 1; d <= digits; ++d) {
                const int k = sign * d * place;
                EXPECT_EQ(scaleByPowerOfTen(fpu, one, static_cast<std::int16_t>(k)),
                          exactPowerOfTen(k))
                    << "10^" << k;
            }
        }
    }
}

TEST_P(ScaleByPowerOfTen, ZeroLeavesTheValueAsItIs) {
    for (const Extended x : {one, Extended{}, negated(extendedFromUnsigned(12345)),
                             Extended{0xC000000000000001ULL, 0x7FFF}}) {
        EXPECT_EQ(scaleByPowerOfTen(fpu, x, 0), x);
    }
}

TEST_P(ScaleByPowerOfTen, EveryExponentRoundsEachProductOnce) {
    // Significands of typed numbers reach 18 digits; a few fixed ones and random ones.
    std::mt19937_64 random(20261222);
    std::vector<Extended> values = {one, extendedFromUnsigned(999999999999999999ULL),
                                    extendedFromUnsigned(123456789012345678ULL),
                                    negated(extendedFromUnsigned(7))};
    for (int i = 0; i < 4; ++i) values.push_back(extendedFromUnsigned(random() >> 4));
    for (const Extended x : values) {
        for (int k = -400; k <= 400; ++k) {
            ASSERT_EQ(scaleByPowerOfTen(fpu, x, static_cast<std::int16_t>(k)),
                      expectedScaling(x, k))
                << describe(x) << " x 10^" << k;
        }
    }
}

TEST_P(ScaleByPowerOfTen, FarBeyondTheTablesGivesInfinityOrZero) {
    const Extended infinity{extendedIntegerBit, 0x7FFF};
    EXPECT_EQ(scaleByPowerOfTen(fpu, one, 32767), infinity);
    EXPECT_EQ(scaleByPowerOfTen(fpu, one, -32768), Extended{});
    EXPECT_EQ(scaleByPowerOfTen(fpu, negated(one), 5000), negated(infinity));
}

INSTANTIATE_TEST_SUITE_P(Backends, ScaleByPowerOfTen, testing::ValuesIn(fpuBackendParameters()),
                         fpuBackendName);

}  // namespace
}  // namespace bitrate
