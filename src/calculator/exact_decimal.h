#pragma once
// The values of the command line exactly as written, for the figures that must not round:
// whole bytes and bits per second. A number that the dialogue's syntax reads as a Single is
// read here a second time, every digit counting (the dialogue keeps 18), into digits x
// 10^exponent; sums, products and one quotient of them are exact, so a size of 734.5MB is
// 734,500,000 bytes and not the 734,499,968 of its Single.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/wide_unsigned.h"

namespace bitrate {

// A number of 0 or more: digits x 10^exponent.
struct ExactDecimal {
    WideUnsigned digits;
    int exponent = 0;
};

ExactDecimal exactOf(std::uint64_t whole);

// The magnitude of `number`, a number that the dialogue's syntax takes (see
// console/number_scan.cpp, whose reading this follows: blanks inside a decimal number,
// the exponent letters E and D, the &H, &O and & forms with their 16- and 32-bit readings,
// a type suffix behind). At most 255 characters and a value that is not 0 as a Single, so
// that its exponent lies within -301 ... 38; 0 where the Single is 0.
ExactDecimal exactNumber(std::string_view number, bool singleIsZero);

ExactDecimal exactSum(const ExactDecimal& a, const ExactDecimal& b);
ExactDecimal exactDifference(const ExactDecimal& a, const ExactDecimal& b);  // a >= b
ExactDecimal exactProduct(const ExactDecimal& a, const ExactDecimal& b);

// The whole number below or at x, and the one at or above a / b (b not 0).
WideUnsigned exactFloor(const ExactDecimal& x);
WideUnsigned exactCeilingOfQuotient(const ExactDecimal& a, const ExactDecimal& b);

// In decimal digits, with a point only where there is a fraction: 5400, 102.4, 0.001.
std::string exactText(const ExactDecimal& x);

}  // namespace bitrate
