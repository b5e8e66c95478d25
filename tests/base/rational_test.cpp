/*
 * Checks that reducedFraction cancels common factors and moves the sign to the numerator, even for
 * operands past 64 bits.
 */
#include "base/rational.h"

#include <gtest/gtest.h>

namespace bitrate {
namespace {

TEST(ReducedFraction, IsInLowestTermsWithAPositiveDenominator) {
    EXPECT_EQ(reducedFraction(10, -4), (Rational{-5, 2}));
    EXPECT_EQ(reducedFraction(0, 7), (Rational{0, 1}));
    EXPECT_EQ(reducedFraction(WideInteger{1} << 80, WideInteger{3} << 78), (Rational{4, 3}));
}

}  // namespace
}  // namespace bitrate
