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

Rational nearestFraction(std::int64_t numerator, std::int64_t denominator, std::int64_t largest) {
    const Rational exact = reducedFraction(numerator, denominator);
    if (exact.numerator <= largest && exact.denominator <= largest) return exact;
    // The convergents p/q of the continued fraction, the last two kept; n/d is what is left
    // of the value after the terms taken.
    WideInteger p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    WideInteger n = exact.numerator, d = exact.denominator;
    while (d != 0) {
        const WideInteger term = n / d;
        const WideInteger p2 = term * p1 + p0, q2 = term * q1 + q0;
        if (p2 > largest || q2 > largest) {
            // The intermediate fraction with the largest term that still fits, where it is
            // nearer the value than the last convergent. The distances are compared as
            // |N q - p D| / q for the value N / D, all in whole numbers (below 2^126 for a
            // `largest` of 31 bits).
            WideInteger fit = p1 != 0 ? (largest - p0) / p1 : largest;
            if (q1 != 0 && (largest - q0) / q1 < fit) fit = (largest - q0) / q1;
            const WideInteger ps = fit * p1 + p0, qs = fit * q1 + q0;
            const WideInteger& bigN = exact.numerator;
            const WideInteger& bigD = exact.denominator;
            const WideInteger convergentMiss = magnitude(bigN * q1 - p1 * bigD) * qs;
            const WideInteger intermediateMiss = magnitude(bigN * qs - ps * bigD) * q1;
            if (fit > 0 && intermediateMiss < convergentMiss) {
                p1 = ps;
                q1 = qs;
            }
            break;
        }
        p0 = std::exchange(p1, p2);
        q0 = std::exchange(q1, q2);
        n = std::exchange(d, n - term * d);
    }
    return {static_cast<std::int64_t>(p1), static_cast<std::int64_t>(q1)};
}

std::int64_t rescaledNearest(std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int64_t>((WideInteger{a} * b + c / 2) / c);
}

}  // namespace bitrate
