// The fit rule: the next second pass's rate from the tries so far, and the try kept.
#include "calculator/size_fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bitrate {
namespace {

TEST(SizeFit, TheNextTryFollowsTheRule) {
    // 10,000,000 bytes asked, 1,000,000 of them audio and overhead: the video's room is
    // 9,000,000, and a try's rate is scaled by that over its own video bytes, less 0.5 %.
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
        {"over after up: between the two",
         {{1'000'000, 9'500'000}, {1'053'000, 10'100'000}},
         1'036'000},
        {"still over: again", {{1'000'000, 10'500'000}, {940'000, 10'050'000}}, 930'000},
        {"three second passes at most",
         {{1'000'000, 10'500'000}, {940'000, 10'050'000}, {934'000, 10'010'000}},
         std::nullopt},
        {"fits after a try over, under 97 %: up, below the rate that was over",
         {{1'000'000, 10'100'000}, {900'000, 9'400'000}},
         959'000},
        {"no tries", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextTryRate(target, c.tries), c.next) << c.what;
    }
}

TEST(SizeFit, ATryAboveTheRateThatWasOverOrBelowOneThatFitIsNeverMade) {
    const SizeTarget target{10'000'000, 1'000'000};
    // The scaled rate would be 1,105,000, above the try that was over: capped below it.
    EXPECT_EQ(nextTryRate(target,
                          std::vector<EncodeTry>{{1'100'000, 10'900'000}, {1'000'000, 9'100'000}}),
              1'099'000);
    // Scaled down to no more than the rate that fitted: nothing to try.
    EXPECT_EQ(nextTryRate(target,
                          std::vector<EncodeTry>{{1'000'000, 9'500'000}, {1'001'000, 20'000'000}}),
              std::nullopt);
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
