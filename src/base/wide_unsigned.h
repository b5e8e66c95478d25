#pragma once
// Whole numbers of up to 4096 bits, for exact sums, products and quotients of the decimal
// values a command line gives: a size of 3.4E+38 megabytes is 2^148 bytes, and a value
// written with 255 digits and an exponent, times two others, needs some 3,300 bits before
// its one division. Kept in 32-bit limbs, lowest first, so that a product of two limbs and
// a quotient digit of the long division fit a 64-bit integer. Nothing is allocated.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace bitrate {

struct WideUnsigned {
    static constexpr std::size_t capacity = 128;  // limbs: 4096 bits
    std::array<std::uint32_t, capacity> limbs{};
    std::size_t length = 0;  // the limbs in use, the highest of them nonzero; 0 for zero
};

WideUnsigned wideOf(std::uint64_t value);
bool isZero(const WideUnsigned& x);
// -1, 0 or 1 as a is below, equal to or above b.
int compare(const WideUnsigned& a, const WideUnsigned& b);

// The operations. A result beyond the capacity throws std::length_error: the command line's
// values stay far below it (see the bounds above).
WideUnsigned sum(const WideUnsigned& a, const WideUnsigned& b);
WideUnsigned difference(const WideUnsigned& a, const WideUnsigned& b);  // a >= b
WideUnsigned product(const WideUnsigned& a, const WideUnsigned& b);
// x <- x * factor + addend
void multiplyAdd(WideUnsigned& x, std::uint32_t factor, std::uint32_t addend);
WideUnsigned shiftedLeft(const WideUnsigned& x, unsigned bits);
// x <- x / divisor (divisor > 0), returning the remainder.
std::uint32_t divideInPlace(WideUnsigned& x, std::uint32_t divisor);
// The long division: quotient and remainder of dividend / divisor (divisor > 0).
void divide(const WideUnsigned& dividend, const WideUnsigned& divisor, WideUnsigned& quotient,
            WideUnsigned& remainder);

// In decimal digits, "0" for zero.
std::string decimalDigits(WideUnsigned x);

}  // namespace bitrate
