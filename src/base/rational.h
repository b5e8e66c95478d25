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

}  // namespace bitrate
