#include "calculator/size_fit.h"

#include <algorithm>
#include <cmath>

namespace bitrate {
namespace {

// How far over its rate each codec's two passes go: the video's bytes over the bytes of the
// rate it was given, the 90th of each hundred first tries of the benchmark of encoding to a
// size (bench/measure_encode.py, the full set, on content that can use the rate), rounded
// up to 0.05 %. av1's few first tries then (two) came in under their rate: no margin.
struct Overshoot {
    VideoCodec codec;
    std::int64_t perTenThousand;
};
constexpr Overshoot knownOvershoots[] = {
    {VideoCodec::x264, 400}, {VideoCodec::x265, 25},  {VideoCodec::vp9, 370},
    {VideoCodec::av1, 0},    {VideoCodec::xvid, 135},
};

bool fits(const SizeTarget& target, const EncodeTry& tried) {
    return tried.sizeBytes <= target.sizeBytes;
}

double shareFilled(const SizeTarget& target, const EncodeTry& tried) {
    return double(tried.sizeBytes) / double(target.sizeBytes);
}

// The rate that would have made `tried` fill the video's room less `margin`: its rate scaled
// by the video's room over the video's bytes it got; none where the bytes that are not
// video leave no room or nothing to scale.
std::optional<std::int64_t> scaledRate(const SizeTarget& target, const EncodeTry& tried,
                                       double margin) {
    const double room = double(target.sizeBytes - target.fixedBytes);
    const double got = double(tried.sizeBytes - target.fixedBytes);
    if (room <= 0 || got <= 0) return {};
    const double rate = std::floor(double(tried.videoBitsPerSecond) * room / got * margin);
    return encoderRate(std::int64_t(rate));
}

// From the second try on, the line through the last two tries: an encoder's bytes do not
// follow its rate in proportion (libaom's tries at 268,108, 251,033, then 250,664 bytes for
// 250,346 asked, scaling each time), and the line measures how they do follow it. None where
// the two show the bytes falling as the rate grows (nothing to follow); below zero where the
// encoder cannot come down to the room at all, or made the same bytes at both rates.
std::optional<double> lineRate(const SizeTarget& target, std::span<const EncodeTry> tries,
                               double margin) {
    if (tries.size() < 2) return {};
    const EncodeTry& a = tries[tries.size() - 2];
    const EncodeTry& b = tries.back();
    const double rateStep = double(b.videoBitsPerSecond - a.videoBitsPerSecond);
    const double byteStep = double(b.sizeBytes - a.sizeBytes);
    if (rateStep == 0 || byteStep / rateStep < 0) return {};
    if (byteStep == 0) return -1;  // the same file at another rate: the encoder is at its end
    const double aim =
        double(target.fixedBytes) + double(target.sizeBytes - target.fixedBytes) * margin;
    return double(b.videoBitsPerSecond) + (aim - double(b.sizeBytes)) * rateStep / byteStep;
}

// The rate of the next try aiming at the room less `margin`.
std::optional<std::int64_t> aimedRate(const SizeTarget& target, std::span<const EncodeTry> tries,
                                      double margin) {
    if (const std::optional<double> line = lineRate(target, tries, margin)) {
        if (*line < 1000) return {};
        return encoderRate(std::int64_t(std::floor(*line)));
    }
    return scaledRate(target, tries.back(), margin);
}

}  // namespace

std::int64_t firstTryRate(VideoCodec codec, std::int64_t bitsPerSecond) {
    const auto row = std::find_if(std::begin(knownOvershoots), std::end(knownOvershoots),
                                  [&](const Overshoot& o) { return o.codec == codec; });
    return encoderRate(bitsPerSecond * 10'000 / (10'000 + row->perTenThousand));
}

std::optional<std::int64_t> nextTryRate(const SizeTarget& target,
                                        std::span<const EncodeTry> tries) {
    if (tries.empty() || tries.size() >= std::size_t(mostSecondPasses)) return {};
    const EncodeTry& last = tries.back();
    // The rates already known too high, and too low, bracket the next one.
    std::int64_t lowestOver = INT64_MAX;
    std::int64_t highestFitting = 0;
    for (const EncodeTry& tried : tries) {
        if (fits(target, tried)) {
            highestFitting = std::max(highestFitting, tried.videoBitsPerSecond);
        } else {
            lowestOver = std::min(lowestOver, tried.videoBitsPerSecond);
        }
    }
    // The last try that may be made, with none fitting yet, aims lower: it is the one to keep.
    const bool lastChance =
        highestFitting == 0 && tries.size() + 1 == std::size_t(mostSecondPasses);
    const std::optional<std::int64_t> scaled =
        aimedRate(target, tries, lastChance ? lastTryMargin : scaledRateMargin);
    if (!scaled) return {};
    if (!fits(target, last)) {
        const std::int64_t rate = std::min(*scaled, encoderRate(last.videoBitsPerSecond) - 1000);
        if (rate <= highestFitting || rate < 1000) return {};
        return rate;
    }
    // A fitting try: upwards once, where it left more than a little room and the first try
    // showed content that can use it.
    const bool upwardsTried = std::any_of(tries.begin() + 1, tries.end(), [&](const EncodeTry& t) {
        return t.videoBitsPerSecond > tries.front().videoBitsPerSecond;
    });
    if (upwardsTried || shareFilled(target, last) >= wellFilledShare ||
        shareFilled(target, tries.front()) < contentNeedsMoreShare) {
        return {};
    }
    const std::int64_t rate =
        std::min(*scaled, lowestOver == INT64_MAX ? *scaled : lowestOver - 1000);
    if (rate <= highestFitting) return {};
    return rate;
}

std::optional<std::size_t> keptTry(const SizeTarget& target, std::span<const EncodeTry> tries) {
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < tries.size(); ++i) {
        if (fits(target, tries[i]) && (!kept || tries[i].sizeBytes > tries[*kept].sizeBytes)) {
            kept = i;
        }
    }
    return kept;
}

}  // namespace bitrate
