/*
 * Checks fractions of wide integers against values worked out by hand: their text, floor, ceiling,
 * comparison and sum, and their narrowing to a 64-bit rational. The helper `fraction` does not
 * reduce what it builds, so equal values can have different parts, as 1/3 and 2/6 do.
 */
#include "calculator/exact_fraction.h"

#include <gtest/gtest.h>

namespace bitrate {
namespace {

ExactFraction fraction(std::uint64_t numerator, std::uint64_t denominator) {
    return {wideOf(numerator), wideOf(denominator)};
}

TEST(ExactFraction, TextRoundsToNearestWithTheZerosAtItsEndLeftOut) {
    // A tie goes up: 5/1000 is 0.005 and gives 0.01 at two places. 999999/1000000 carries into the
    // whole part, and 300/3 keeps its zeros because they stand before the point.
    const struct {
        std::uint64_t numerator, denominator;
        int places;
        const char* text;
    } cases[] = {
        {7200021, 1000, 6, "7200.021"},
        {24000, 1001, 3, "23.976"},
        {1, 3, 3, "0.333"},
        {2, 3, 3, "0.667"},
        {5, 1000, 2, "0.01"},
        {0, 7, 3, "0"},
        {300, 3, 3, "100"},
        {1, 2, 0, "1"},
        {999999, 1000000, 3, "1"},
        {127974, 1024, 3, "124.975"},
        {57, 1000, 3, "0.057"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fractionText(fraction(c.numerator, c.denominator), c.places), c.text)
            << c.numerator << "/" << c.denominator;
    }
}

TEST(ExactFraction, WholeNumbersBelowAndAbove) {
    EXPECT_EQ(decimalDigits(fractionFloor(fraction(7, 2))), "3");
    EXPECT_EQ(decimalDigits(fractionCeiling(fraction(7, 2))), "4");
    EXPECT_EQ(decimalDigits(fractionCeiling(fraction(8, 2))), "4");
    EXPECT_EQ(decimalDigits(fractionFloor(fractionOf(ExactDecimal{wideOf(7345), -1}))), "734");
    EXPECT_EQ(compareFractions(fraction(1, 3), fraction(2, 6)), 0);
    EXPECT_LT(compareFractions(fractionSum(fraction(1, 3), fraction(1, 6)), fraction(1, 1)), 0);
}

// The container models count in 64-bit numbers: a fraction too wide for them keeps its value
// in its leading bits.
TEST(ExactFraction, ANearRationalKeepsTheValueOfOneTooWide) {
    EXPECT_EQ(nearRational(fraction(7200021, 1000)), (Rational{7200021, 1000}));
    // The value is 3 x 1024 / 7, about 438.857; neither part fits 64 bits, so the result is
    // compared within a tolerance.
    const Rational near = nearRational({shiftedLeft(wideOf(3), 100), shiftedLeft(wideOf(7), 90)});
    EXPECT_NEAR(static_cast<double>(near.numerator) / static_cast<double>(near.denominator),
                3.0 * 1024 / 7, 1e-9);
}

}  // namespace
}  // namespace bitrate
