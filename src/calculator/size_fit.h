#pragma once
// The check after the second pass, and the rule for another try: never over the size asked,
// close under it where the content can use the room. Pure, so that every case is a row of a
// table in the tests.
#include <cstdint>
#include <optional>
#include <span>

#include "calculator/encode_plan.h"

namespace bitrate {

// One second pass: the video rate it was given and the size of the file it wrote.
struct EncodeTry {
    std::int64_t videoBitsPerSecond = 0;
    std::int64_t sizeBytes = 0;
};

// The size asked, and what of it the video cannot change: the audio and the container's
// own bytes.
struct SizeTarget {
    std::int64_t sizeBytes = 0;
    std::int64_t fixedBytes = 0;
};

// At most three second passes in all.
constexpr int mostSecondPasses = 3;
// A try under this share of the size may be followed by one upwards...
constexpr double wellFilledShare = 0.97;
// ... but only where the first try filled at least this share: content that left more
// room than that needs no more bits.
constexpr double contentNeedsMoreShare = 0.90;
// Every scaled rate is this much lower again, for the encoder's own miss...
constexpr double scaledRateMargin = 0.995;
// ... and the last try, with none fitting before it, this much.
constexpr double lastTryMargin = 0.98;

// The first try's rate: the rate that fills the size, less what the codec's two passes are
// known to make over the rate they are given, in whole thousands.
std::int64_t firstTryRate(VideoCodec codec, std::int64_t bitsPerSecond);

// The rate of the next second pass, or none when the tries so far are the last.
std::optional<std::int64_t> nextTryRate(const SizeTarget& target, std::span<const EncodeTry> tries);

// The try to keep: the largest that fits; none when none does.
std::optional<std::size_t> keptTry(const SizeTarget& target, std::span<const EncodeTry> tries);

}  // namespace bitrate
