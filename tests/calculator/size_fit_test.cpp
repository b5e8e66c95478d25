// The fit rule: the next second pass's rate from the tries so far, and the try kept.
#include "calculator/size_fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bitrate {
namespace {

// The first try aims under the size by what each codec's two passes are known to make over
// their rate, and gives the encoder whole thousands, rounded down.
TEST(SizeFit, TheFirstTryIsLowerByTheCodecsKnownOvershoot) {
    struct Case {
        VideoCodec codec;
        std::int64_t bitsPerSecond;
        std::int64_t firstTry;
    };
    const Case cases[] = {
        // 1,040,000 / 1.04
        {VideoCodec::x264, 1'040'000, 1'000'000},
        {VideoCodec::x264, 1'040'999, 1'000'000},
        {VideoCodec::x264, 1'039'999, 999'000},
        // 1,000,000 / 1.0025 = 997,506.2...
        {VideoCodec::x265, 1'000'000, 997'000},
        // 1,000,000 / 1.037 = 964,320.1...
        {VideoCodec::vp9, 1'000'000, 964'000},
        // none known: the rate itself, in thousands
        {VideoCodec::av1, 1'000'999, 1'000'000},
        // 1,000,000 / 1.0135 = 986,679.8...
        {VideoCodec::xvid, 1'000'000, 986'000},
        {VideoCodec::xvid, 32'999, 32'000},
        // a film of hours at a high rate: no overflow on the way
        {VideoCodec::x264, 900'000'000'000, 865'384'615'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstTryRate(c.codec, c.bitsPerSecond), c.firstTry)
            << videoCodecName(c.codec) << " " << c.bitsPerSecond;
    }
}

TEST(SizeFit, TheNextTryFollowsTheRule) {
    // 10,000,000 bytes asked, 1,000,000 of them audio and overhead: the video's room is
    // 9,000,000. After one try its rate is scaled by that over its own video bytes, less
    // 0.5 %; after two, the line through them is followed to the room less 0.5 % (2 % for
    // the last try, where none has fitted).
    const SizeTarget target{10'000'000, 1'000'000};
    struct Case {
        std::string_view what;
        std::vector<EncodeTry> tries;
        std::optional<std::int64_t> next;
    };
    const Case cases[] = {
        {"well filled: kept", {{1'000'000, 9'800'000}}, std::nullopt},
        {"exactly the size: kept", {{1'000'000, 10'000'000}}, std::nullopt},
        // 1e6 x 9e6 / 9.2e6 x 0.995 = 973,369.5..., in thousands
        {"over: down by the video's share", {{1'000'000, 10'200'000}}, 973'000},
        {"a byte over", {{1'000'000, 10'000'001}}, 994'000},
        {"under 97 % and over 90 %: up once", {{1'000'000, 9'500'000}}, 1'053'000},
        {"under 90 %: the content needs no more", {{1'000'000, 8'999'999}}, std::nullopt},
        {"up once only", {{1'000'000, 9'500'000}, {1'053'000, 9'600'000}}, std::nullopt},
        // 1,053,000 + (9,955,000 - 10,100,000) x 53,000 / 600,000
        {"over after up: between the two, on their line",
         {{1'000'000, 9'500'000}, {1'053'000, 10'100'000}},
         1'040'000},
        // 940,000 + (9,820,000 - 10,050,000) x 60,000 / 450,000
        {"still over: the last try, on the line to 98 %",
         {{1'000'000, 10'500'000}, {940'000, 10'050'000}},
         909'000},
        {"three second passes at most",
         {{1'000'000, 10'500'000}, {940'000, 10'050'000}, {934'000, 10'010'000}},
         std::nullopt},
        // 900,000 + (9,955,000 - 9,400,000) x 100,000 / 700,000
        {"fits after a try over, under 97 %: up, between the two",
         {{1'000'000, 10'100'000}, {900'000, 9'400'000}},
         979'000},
        {"an encoder that cannot come down: no try more",
         {{1'000'000, 11'000'000}, {900'000, 10'990'000}},
         std::nullopt},
        {"the same bytes at a lower rate: no try more",
         {{1'000'000, 11'000'000}, {900'000, 11'000'000}},
         std::nullopt},
        {"no tries", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextTryRate(target, c.tries), c.next) << c.what;
    }
}

TEST(SizeFit, ATryAboveTheRateThatWasOverOrBelowOneThatFitIsNeverMade) {
    const SizeTarget target{10'000'000, 1'000'000};
    // Scaled, the try that fitted would give 1,105,000, above the one that was over; on the
    // line between the two, 1,047,000.
    EXPECT_EQ(nextTryRate(target,
                          std::vector<EncodeTry>{{1'100'000, 10'900'000}, {1'000'000, 9'100'000}}),
              1'047'000);
    // Scaled down to no more than the rate that fitted: nothing to try.
    EXPECT_EQ(nextTryRate(target,
                          std::vector<EncodeTry>{{1'000'000, 9'500'000}, {1'001'000, 20'000'000}}),
              std::nullopt);
}

// An encoder whose bytes follow its rate by less than in proportion: its video 3,000,000
// bytes and 6.5 a bit per second.
TEST(SizeFit, TheThirdTryScaledAgainLandedOverWhereTheEncoderFollowsItsRateByLess) {
    const SizeTarget target{10'000'000, 1'000'000};
    const auto encoded = [](std::int64_t rate) {
        return EncodeTry{rate, 1'000'000 + 3'000'000 + rate * 13 / 2};
    };
    std::vector<EncodeTry> tries = {encoded(1'000'000)};
    for (std::optional<std::int64_t> rate; (rate = nextTryRate(target, tries));) {
        tries.push_back(encoded(*rate));
    }
    ASSERT_EQ(tries.size(), 3U);
    EXPECT_GT(tries[1].sizeBytes, target.sizeBytes);  // 942,000: 10,123,000 bytes
    EXPECT_EQ(keptTry(target, tries), 2U);            // 895,000: 9,817,500 bytes
    EXPECT_EQ(tries[2].videoBitsPerSecond, 895'000);
}

TEST(SizeFit, AudioAndOverheadThatFillTheSizeLeaveNothingToScale) {
    EXPECT_EQ(nextTryRate({1'000, 1'000}, std::vector<EncodeTry>{{100'000, 2'000}}), std::nullopt);
    EXPECT_EQ(nextTryRate({1'000, 5'000}, std::vector<EncodeTry>{{100'000, 2'000}}), std::nullopt);
}

TEST(SizeFit, TheLargestTryThatFitsIsKept) {
    const SizeTarget target{1'000, 0};
    EXPECT_EQ(keptTry(target, std::vector<EncodeTry>{{1, 1'001}, {1, 990}, {1, 995}}), 2U);
    EXPECT_EQ(keptTry(target, std::vector<EncodeTry>{{1, 999}, {1, 1'001}}), 0U);
    EXPECT_EQ(keptTry(target, std::vector<EncodeTry>{{1, 1'000}}), 0U);
    EXPECT_EQ(keptTry(target, std::vector<EncodeTry>{{1, 1'001}, {1, 1'002}}), std::nullopt);
}

}  // namespace
}  // namespace bitrate
