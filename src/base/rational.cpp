/*
 * Brings a 128-bit fraction to lowest terms with Euclid's algorithm, the sign moved to the
 * numerator first, then narrows both halves to 64 bits.
 */
#include "base/rational.h"

#include <cstdint>
#include <utility>

namespace bitrate {
namespace {

WideInteger magnitude(WideInteger x) { return x < 0 ? -x : x; }

WideInteger commonDivisor(WideInteger a, WideInteger b) {
    a = magnitude(a);
    b = magnitude(b);
    while (b != 0) a = std::exchange(b, a % b);
    return a;
}

}  // namespace

Rational reducedFraction(WideInteger numerator, WideInteger denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // With a zero numerator the divisor is the denominator itself, so 0/5 becomes 0/1; 6/-4
    // arrives as -6/4 and leaves as -3/2.
    if (const WideInteger divisor = commonDivisor(numerator, denominator); divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
    constexpr WideInteger largest = INT64_MAX;
    while (magnitude(numerator) > largest || denominator > largest) {
        numerator /= 2;
        denominator /= 2;
    }
    return {static_cast<std::int64_t>(numerator), static_cast<std::int64_t>(denominator)};
}

}  // namespace bitrate
