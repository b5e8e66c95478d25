#pragma once
// An exact fraction: a running time or a rate as a file gives it, kept without rounding.
#include <cstdint>

namespace bitrate {

// In lowest terms with a positive denominator, where made by the code that reads them.
struct Rational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    friend bool operator==(const Rational&, const Rational&) = default;
};

__extension__ using WideInteger = __int128;

// `numerator / denominator` (denominator not 0) in lowest terms; one that does not fit 64
// bits even then keeps as many of its leading bits as fit (no file gives such a value).
Rational reducedFraction(WideInteger numerator, WideInteger denominator);

// The fraction nearest `numerator / denominator` (both positive) whose numerator and
// denominator are at most `largest` (at most 2^31 - 1): the fraction itself where it fits,
// else the nearest convergent or intermediate fraction of its continued fraction, the
// convergent where two are as near. As the media library approximates the frame rates it
// gives, so that ours are the same numbers.
Rational nearestFraction(std::int64_t numerator, std::int64_t denominator, std::int64_t largest);

// The value of `a x b / c` rounded to the nearest whole number, halves away from zero
// (a, b at least 0, c above 0): a time in one clock's ticks in another's.
std::int64_t rescaledNearest(std::int64_t a, std::int64_t b, std::int64_t c);

}  // namespace bitrate
