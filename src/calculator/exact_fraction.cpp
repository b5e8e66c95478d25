/*
 * Calculates with pairs of wide whole numbers, numerator over denominator, by cross-multiplying,
 * so that no step has to round. Whole numbers, decimals and 64-bit fractions are first turned into
 * such pairs, and results leave as a floor, a ceiling, text or a 64-bit fraction, which is where
 * digits can be lost. Nothing is reduced to lowest terms: the terms grow with each operation, and
 * equal values can have different terms, so they have to be compared by compareFractions.
 */
#include "calculator/exact_fraction.h"

#include <bit>

namespace bitrate {
namespace {

// The count must not be negative: the floor of such a power is 0, which could then end up as a
// denominator.
WideUnsigned powerOfTen(int count) { return exactFloor({wideOf(1), count}); }

// The bits `x` needs.
unsigned bitsOf(const WideUnsigned& x) {
    // Zero has no limbs, so there is no top limb to look at.
    if (x.length == 0) return 0;
    // Relies on the top limb not being zero. The number 5 has one limb with 29 leading zero bits,
    // so it needs 32 - 29 = 3.
    return static_cast<unsigned>(32 * x.length) -
           static_cast<unsigned>(std::countl_zero(x.limbs[x.length - 1]));
}

// Limbs above the second are ignored, so the value is whole only if it fits 64 bits; nearRational
// sees to that before it calls.
std::uint64_t lowBits(const WideUnsigned& x) {
    std::uint64_t value = 0;
    if (x.length > 0) value = x.limbs[0];
    if (x.length > 1) value |= std::uint64_t{x.limbs[1]} << 32;
    return value;
}

// x shifted right by `bits`.
WideUnsigned shiftedRight(const WideUnsigned& x, unsigned bits) {
    WideUnsigned quotient, remainder;
    divide(x, shiftedLeft(wideOf(1), bits), quotient, remainder);
    return quotient;
}

}  // namespace

ExactFraction fractionOf(std::uint64_t whole) { return {wideOf(whole), wideOf(1)}; }

ExactFraction fractionOf(const ExactDecimal& x) {
    if (x.exponent >= 0) return {exactFloor(x), wideOf(1)};
    // The digits stay as they are and the exponent becomes the denominator: 23.976 is 23976 /
    // 1000.
    return {x.digits, powerOfTen(-x.exponent)};
}

ExactFraction fractionOf(const Rational& x) {
    // The casts drop the sign, so a negative term would turn into a huge positive one.
    return {wideOf(static_cast<std::uint64_t>(x.numerator)),
            wideOf(static_cast<std::uint64_t>(x.denominator))};
}

ExactFraction fractionSum(const ExactFraction& a, const ExactFraction& b) {
    // Keeps the terms from growing when fractions over the same denominator are added up: 1/1000 +
    // 2/1000 stays over 1000 and not over 1000000.
    if (compare(a.denominator, b.denominator) == 0)
        return {sum(a.numerator, b.numerator), a.denominator};
    return {sum(product(a.numerator, b.denominator), product(b.numerator, a.denominator)),
            product(a.denominator, b.denominator)};
}

ExactFraction fractionDifference(const ExactFraction& a, const ExactFraction& b) {
    // The terms are unsigned, so the first product must not be below the second.
    return {difference(product(a.numerator, b.denominator), product(b.numerator, a.denominator)),
            product(a.denominator, b.denominator)};
}

ExactFraction fractionProduct(const ExactFraction& a, const ExactFraction& b) {
    return {product(a.numerator, b.numerator), product(a.denominator, b.denominator)};
}

ExactFraction fractionQuotient(const ExactFraction& a, const ExactFraction& b) {
    // The numerator of b becomes part of the denominator, which is why b must not be 0.
    return {product(a.numerator, b.denominator), product(a.denominator, b.numerator)};
}

int compareFractions(const ExactFraction& a, const ExactFraction& b) {
    // Denominators are above 0, so cross-multiplying keeps the order: 1/2 and 2/4 give 4 and 4,
    // and are equal.
    return compare(product(a.numerator, b.denominator), product(b.numerator, a.denominator));
}

WideUnsigned fractionFloor(const ExactFraction& x) {
    WideUnsigned quotient, remainder;
    divide(x.numerator, x.denominator, quotient, remainder);
    return quotient;
}

WideUnsigned fractionCeiling(const ExactFraction& x) {
    WideUnsigned quotient, remainder;
    divide(x.numerator, x.denominator, quotient, remainder);
    // Only a remainder adds one: 9/4 gives 3, while 8/4 stays 2.
    if (!isZero(remainder)) multiplyAdd(quotient, 1, 1);
    return quotient;
}

std::string fractionText(const ExactFraction& x, int places) {
    // x x 10^places + 1/2, rounded down: the digits with a half away from zero.
    const WideUnsigned scale = powerOfTen(places);
    // Both terms are doubled to keep the half whole. For 1/8 with two places this is (1 x 100 x 2
    // + 8) / (8 x 2) = 208/16, whose floor 13 is written as 0.13.
    const ExactFraction scaled{sum(product(product(x.numerator, scale), wideOf(2)), x.denominator),
                               product(x.denominator, wideOf(2))};
    const std::string digits = decimalDigits(fractionFloor(scaled));
    const auto decimals = static_cast<std::size_t>(places);
    // Built by appending: g++ 12 warns of overlapping copies in an insert at the front.
    std::string text;
    // Too few digits for a whole part: 57 with three places gets one zero in front and becomes
    // 0.057.
    if (digits.size() <= decimals) {
        text.append("0.").append(decimals - digits.size(), '0').append(digits);
    } else {
        text.append(digits, 0, digits.size() - decimals);
        if (decimals > 0) text.append(".").append(digits, digits.size() - decimals);
    }
    // Without decimals the text must leave here, as the next step would strip the zeros of a whole
    // number and turn 7200 into 72.
    if (decimals == 0) return text;
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string sizeInUnit(const WideUnsigned& bytes, std::uint64_t unitBytes) {
    if (unitBytes == 1) return decimalDigits(bytes);
    // Counted in hundredths of the unit and rounded up, so the text never shows less than the
    // bytes: 734,500,001 bytes in units of 1,000,000 are 73451 hundredths, 734.51.
    const std::string hundredths =
        decimalDigits(fractionCeiling({product(bytes, wideOf(100)), wideOf(unitBytes)}));
    std::string text;  // by appending, as above
    // One or two digits are all decimals: 5 hundredths become 0.05. Unlike in fractionText,
    // closing zeros stay.
    if (hundredths.size() < 3) {
        text.append("0.").append(3 - hundredths.size() - 1, '0').append(hundredths);
    } else {
        text.append(hundredths, 0, hundredths.size() - 2)
            .append(".")
            .append(hundredths, hundredths.size() - 2);
    }
    return text;
}

Rational nearRational(const ExactFraction& x) {
    const unsigned wider = std::max(bitsOf(x.numerator), bitsOf(x.denominator));
    // 63 bits are the most that a positive signed 64-bit number holds.
    if (wider <= 63)
        return {static_cast<std::int64_t>(lowBits(x.numerator)),
                static_cast<std::int64_t>(lowBits(x.denominator))};
    // Both terms lose the same number of low bits, so their ratio stays close and the wider one
    // keeps exactly 63.
    const unsigned shift = wider - 63;
    const WideUnsigned denominator = shiftedRight(x.denominator, shift);
    // A denominator far shorter than the numerator can be shifted away entirely; 1 then takes its
    // place, so that the result never has a denominator of 0.
    return {static_cast<std::int64_t>(lowBits(shiftedRight(x.numerator, shift))),
            isZero(denominator) ? 1 : static_cast<std::int64_t>(lowBits(denominator))};
}

}  // namespace bitrate
