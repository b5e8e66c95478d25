#include "calculator/size_fit.h"

#include <algorithm>
#include <cmath>

#include "calculator/encode_plan.h"

namespace bitrate {
namespace {

bool fits(const SizeTarget& target, const EncodeTry& tried) {
    return tried.sizeBytes <= target.sizeBytes;
}

double shareFilled(const SizeTarget& target, const EncodeTry& tried) {
    return double(tried.sizeBytes) / double(target.sizeBytes);
}

// The rate that would have made `tried` as large as the size asked: its rate scaled by the
// video's room over the video's bytes it got, less the margin; none where the bytes that
// are not video leave no room or nothing to scale.
std::optional<std::int64_t> scaledRate(const SizeTarget& target, const EncodeTry& tried) {
    const double room = double(target.sizeBytes - target.fixedBytes);
    const double got = double(tried.sizeBytes - target.fixedBytes);
    if (room <= 0 || got <= 0) return {};
    const double rate =
        std::floor(double(tried.videoBitsPerSecond) * room / got * scaledRateMargin);
    return encoderRate(std::int64_t(rate));
}

}  // namespace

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
    const std::optional<std::int64_t> scaled = scaledRate(target, last);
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
