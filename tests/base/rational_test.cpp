#include "base/rational.h"

#include <gtest/gtest.h>
#include <random>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

namespace bitrate {
namespace {

// The frame rates the media library gives from Matroska's frame durations in nanoseconds,
// which are the nearest fractions with terms of at most 30000.
TEST(NearestFraction, GivesTheFrameRatesOfTheCommonFrameDurations) {
    const struct {
        std::int64_t nanoseconds;
        Rational rate;
    } cases[] = {
        {40000000, {25, 1}}, {41708333, {24000, 1001}},   {33366667, {30000, 1001}},
        {41666667, {24, 1}}, {20000000, {50, 1}},         {1000000000, {1, 1}},
        {3, {30000, 1}},     {123456789011, {81, 10000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestFraction(1000000000, c.nanoseconds, 30000), c.rate) << c.nanoseconds;
    }
    EXPECT_EQ(nearestFraction(2878448000, 115201104, INT32_MAX), (Rational{179903000, 7200069}));
}

// Against the library's own reduction, over fractions of every size and the bounds the
// media readers use.
TEST(NearestFraction, IsTheLibrarysReductionOverRandomFractions) {
    std::mt19937_64 random(20260105);
    for (int i = 0; i < 200000; ++i) {
        const int numeratorBits = 1 + static_cast<int>(random() % 62);
        const int denominatorBits = 1 + static_cast<int>(random() % 62);
        const std::int64_t numerator =
            static_cast<std::int64_t>(random() >> (64 - numeratorBits)) | 1;
        const std::int64_t denominator =
            static_cast<std::int64_t>(random() >> (64 - denominatorBits)) | 1;
        for (const std::int64_t largest :
             {std::int64_t{255}, std::int64_t{30000}, std::int64_t{INT32_MAX}}) {
            int num = 0, den = 0;
            av_reduce(&num, &den, numerator, denominator, largest);
            ASSERT_EQ(nearestFraction(numerator, denominator, largest), (Rational{num, den}))
                << numerator << "/" << denominator << " within " << largest;
        }
    }
}

TEST(RescaledNearest, RoundsHalvesAwayFromZeroAsTheLibraryDoes) {
    EXPECT_EQ(rescaledNearest(7200210, 1000000, 1000), 7200210000);
    EXPECT_EQ(rescaledNearest(1, 1000000, 3), 333333);
    EXPECT_EQ(rescaledNearest(2, 1000000, 3), 666667);
    EXPECT_EQ(rescaledNearest(1, 1, 2), 1);
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t a = static_cast<std::int64_t>(random() >> 20);
        const std::int64_t c = static_cast<std::int64_t>(random() >> 33) + 1;
        ASSERT_EQ(rescaledNearest(a, 1000000, c), av_rescale(a, 1000000, c)) << a << " " << c;
    }
}

TEST(ReducedFraction, IsInLowestTermsWithAPositiveDenominator) {
    EXPECT_EQ(reducedFraction(10, -4), (Rational{-5, 2}));
    EXPECT_EQ(reducedFraction(0, 7), (Rational{0, 1}));
    EXPECT_EQ(reducedFraction(WideInteger{1} << 80, WideInteger{3} << 78), (Rational{4, 3}));
}

}  // namespace
}  // namespace bitrate
