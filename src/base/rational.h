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

}  // namespace bitrate
