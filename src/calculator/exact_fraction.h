#pragma once
// Fractions of wide whole numbers, for the figures of media files and of the container models:
// a file's running time and its streams' rates are fractions (7200069/1000 seconds, a rate
// measured as 115177144 x 8 x 48000 / 345600600 bits a second), which no decimal holds.
// Nothing here rounds but the functions that say so.
#include <cstdint>
#include <string>

#include "base/rational.h"
#include "base/wide_unsigned.h"
#include "calculator/exact_decimal.h"

namespace bitrate {

// numerator / denominator, at least 0; the denominator is not 0.
struct ExactFraction {
    WideUnsigned numerator;
    WideUnsigned denominator = wideOf(1);
};

ExactFraction fractionOf(std::uint64_t whole);
ExactFraction fractionOf(const ExactDecimal& x);
ExactFraction fractionOf(const Rational& x);  // one of 0 or more

ExactFraction fractionSum(const ExactFraction& a, const ExactFraction& b);
ExactFraction fractionDifference(const ExactFraction& a, const ExactFraction& b);  // a >= b
ExactFraction fractionProduct(const ExactFraction& a, const ExactFraction& b);
ExactFraction fractionQuotient(const ExactFraction& a, const ExactFraction& b);  // b not 0
// -1, 0 or 1 as a is below, equal to or above b.
int compareFractions(const ExactFraction& a, const ExactFraction& b);

// The whole number at or below x, and the one at or above it.
WideUnsigned fractionFloor(const ExactFraction& x);
WideUnsigned fractionCeiling(const ExactFraction& x);

// x in decimal digits rounded to nearest with at most `places` decimals (a half away from
// zero), the zeros that end its decimals left out: 7200.21, 23.976, 0.057.
std::string fractionText(const ExactFraction& x, int places);

// `bytes` in a unit of `unitBytes` bytes, rounded up to two decimals; in whole bytes for a
// unit of one byte.
std::string sizeInUnit(const WideUnsigned& bytes, std::uint64_t unitBytes);

// x as a fraction of 64-bit numbers: x itself where its terms fit, else as many of their
// leading bits as fit (for the container models, which count in 64-bit numbers).
Rational nearRational(const ExactFraction& x);

}  // namespace bitrate
