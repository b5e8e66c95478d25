// The software model of the coprocessor's extended arithmetic, in plain C++ for every
// machine. Each operation takes its operands' fields apart, works out the exact result with
// the bits beyond the 64th kept in an `extra` word (its lowest bit sticky), and ends in the
// one round-and-pack routine. Normal operands take a short path with no branch that ordinary
// data would take both ways; the operands the coprocessor treats specially (zeros,
// denormals, infinities, NaNs, unsupported encodings) take a slower path of their own, as do
// results at the edges of the exponent range.
#include "fpu/coprocessor_rules.h"

namespace bitrate {
namespace {

constexpr int maximumExponent = 0x7FFF;
constexpr std::uint64_t halfWay = std::uint64_t{1} << 63;

// A result inside the model: the significand, and the sign and exponent field in a word of
// its own. It comes back in two whole registers, where the 16-bit field of `Extended` has the
// compiler merge a partial register on every path that joins; the operations pack it last.
struct Result {
    std::uint64_t significand;
    std::uint64_t signExponent;
};

constexpr Extended extendedOf(Result x) {
    return {x.significand, static_cast<std::uint16_t>(x.signExponent)};
}

constexpr std::uint16_t signField(bool negative) { return negative ? extendedSignBit : 0; }
constexpr Extended infinity(std::uint32_t sign) {
    return {extendedIntegerBit, static_cast<std::uint16_t>(sign | maximumExponent)};
}
constexpr Extended zero(std::uint32_t sign) { return {0, static_cast<std::uint16_t>(sign)}; }

constexpr std::uint64_t high(UInt128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t low(UInt128 x) { return static_cast<std::uint64_t>(x); }
// Built from its two words: shifting a whole 128-bit value costs double-shift instructions,
// which are slow on some processors.
constexpr UInt128 words(std::uint64_t upper, std::uint64_t lower) {
    return (static_cast<UInt128>(upper) << 64) | lower;
}

// A normal number with its integer bit set: the common case, handled without unpacking.
constexpr bool isOrdinary(Extended x) {
    return static_cast<unsigned>(biasedExponent(x) - 1) < maximumExponent - 1 &&
           (x.significand & extendedIntegerBit) != 0;
}

// A finite non-zero operand as its sign bit, biased exponent and a significand with bit 63
// set. A denormal (or pseudo-denormal) has the exponent of the smallest normal, 1, before its
// significand is shifted up, so its exponent can go below 1.
struct Unpacked {
    std::uint32_t sign;
    int exponent;
    std::uint64_t significand;
};

constexpr Unpacked fields(Extended x) {
    return {static_cast<std::uint32_t>(x.signExponent & extendedSignBit), biasedExponent(x),
            x.significand};
}

Unpacked unpack(Extended x) {
    Unpacked value = fields(x);
    if (value.exponent == 0) {
        const int shift = std::countl_zero(value.significand);
        value.significand <<= shift;
        value.exponent = 1 - shift;
    }
    return value;
}

// Shifts right by `count`, keeping every bit shifted out as the lowest bit ("sticky").
UInt128 shiftRightSticky(UInt128 x, int count) {
    if (count == 0) return x;
    if (count >= 128) return x != 0 ? 1 : 0;
    const bool lost = (x << (128 - count)) != 0;
    return (x >> count) | (lost ? 1 : 0);
}

// Rounding to nearest with ties to even, for a kept value and the bits below it, which `below`
// holds from its top bit down: up when they are above one half, or exactly one half and the
// last kept bit odd. Setting the lowest bit below tells the two apart: it leaves more than a
// half above one half, one half with an odd last bit above it, and less than a half below.
constexpr std::uint64_t roundsUp(std::uint64_t kept, std::uint64_t below) {
    return static_cast<std::uint64_t>((below | (kept & 1)) > halfWay);
}

// The edges of the range: a result below the normal range is rounded once, at the position
// of the denormal; one too large becomes infinity and notes the overflow.
[[gnu::noinline]] Result roundAndPackAtEdges(std::uint32_t sign, int exponent,
                                             std::uint64_t significand, std::uint64_t extra,
                                             FpuStatus& status) {
    if (exponent <= 0) {
        const UInt128 denormal =
            shiftRightSticky((static_cast<UInt128>(significand) << 64) | extra, 1 - exponent);
        significand = high(denormal);
        extra = low(denormal);
        exponent = 0;
    }
    const UInt128 rounded = static_cast<UInt128>(significand) + roundsUp(significand, extra);
    significand = low(rounded);
    if (high(rounded) != 0) {
        significand = extendedIntegerBit;
        ++exponent;
    } else if (exponent == 0 && (significand & extendedIntegerBit) != 0) {
        exponent = 1;  // a denormal rounded up to the smallest normal
    }
    if (exponent >= maximumExponent) {
        status.overflow = true;
        return {extendedIntegerBit, sign | maximumExponent};
    }
    return {significand, sign | static_cast<std::uint32_t>(exponent)};
}

// The one round-and-pack routine, for a significand with bit 63 set. Inside the range a
// carry out of the significand (all ones rounded up) gives the next power of two and cannot
// overflow: it leaves the significand zero and moves into the exponent, and setting the
// integer bit, which every normal result has, makes that the power's 2^63.
constexpr bool insideRange(int exponent) {
    return static_cast<unsigned>(exponent - 1) < maximumExponent - 2;
}

// Inside the range, given the sign and exponent field already packed.
[[gnu::always_inline]] inline Result roundInside(std::uint32_t signExponent,
                                                 std::uint64_t significand, std::uint64_t extra) {
    const std::uint64_t rounded = significand + roundsUp(significand, extra);
    return {rounded | extendedIntegerBit, signExponent + (rounded == 0 ? 1u : 0u)};
}

[[gnu::always_inline]] inline Result roundAndPack(std::uint32_t sign, int exponent,
                                                  std::uint64_t significand, std::uint64_t extra,
                                                  FpuStatus& status) {
    if (!insideRange(exponent)) [[unlikely]]
        return roundAndPackAtEdges(sign, exponent, significand, extra, status);
    return roundInside(sign | static_cast<std::uint32_t>(exponent), significand, extra);
}

// Some operand is a NaN or unsupported: the result by the coprocessor's rules. An
// unsupported operand is invalid and gives the default NaN; a signalling NaN is invalid and
// comes out quietened; of a signalling and a quiet NaN the quiet one wins, of two of a kind
// the one with the larger significand.
[[gnu::noinline]] Extended propagateNaN(Extended a, Extended b, FpuStatus& status) {
    if (isUnsupported(a) || isUnsupported(b)) {
        status.invalid = true;
        return defaultNaN;
    }
    if (isSignallingNaN(a) || isSignallingNaN(b)) status.invalid = true;
    if (!isNaN(b)) return quietened(a);
    if (!isNaN(a)) return quietened(b);
    if (isSignallingNaN(a) != isSignallingNaN(b)) return isSignallingNaN(a) ? b : a;
    const Extended quietA = quietened(a), quietB = quietened(b);
    if (quietA.significand != quietB.significand)
        return quietA.significand > quietB.significand ? quietA : quietB;
    return isNegative(quietA) ? quietB : quietA;
}

bool needsPropagation(Extended a, Extended b) {
    return isNaN(a) || isNaN(b) || isUnsupported(a) || isUnsupported(b);
}

Extended invalidOperation(FpuStatus& status) {
    status.invalid = true;
    return defaultNaN;
}

// Sums. The significand of the operand with the larger exponent sits at bit 125 of a 128-bit
// word, two bits of room for a carry and a sign and 62 below the 64 kept, so that
// cancellation never needs a bit that was shifted out. The other one, shifted into place,
// comes in as its two words. Subtracting is adding its two's complement, its bits inverted
// by `negate` and one added in the lowest bit of the first, where it is free; so the signs
// need no branch.

constexpr std::uint32_t signOf(std::uint32_t signExponent) {
    return signExponent & extendedSignBit;
}
constexpr int exponentOf(std::uint32_t signExponent) {
    return static_cast<int>(signExponent & extendedExponentMask);
}

// Rounds a sum whose upper word is not zero, with the first operand's sign and exponent
// field and the places the sum lies below it: its leading bit moves to bit 127. Inside the
// range the field moves as the exponent does, without taking the sign apart.
[[gnu::always_inline]] inline Result roundSum(std::uint32_t signExponent, int below,
                                              std::uint64_t upper, std::uint64_t lower,
                                              FpuStatus& status) {
    const int shift = std::countl_zero(upper), leading = shift ^ 63;
    const std::uint64_t significand = (upper << shift) | ((lower >> 1) >> leading);
    const std::uint32_t moved = signExponent + static_cast<std::uint32_t>(leading - 61 - below);
    // The range tested on the moved field as it is: its exponent less one, in 15 bits, is below
    // 0x7F00 for every exponent from 1 to 0x7F00, and an exponent below 1 (at most 125 places
    // below the first operand's) wraps round to 0x7F83 or more. The few exponents above 0x7F00
    // that this sends to the edges are rounded there just as well.
    if (((moved - 1) & extendedExponentMask) >= 0x7F00) [[unlikely]]
        return roundAndPackAtEdges(signOf(signExponent),
                                   exponentOf(signExponent) + leading - 61 - below, significand,
                                   lower << shift, status);
    return roundInside(moved, significand, lower << shift);
}

// The sums the short path leaves: a difference that came out negative, the other operand
// having the larger significand at the same exponent, so that the result has its sign; and
// cancellation beyond the upper word, when the lower one holds the exact result. An exact
// zero, a difference of equal values, is positive when rounding to nearest.
[[gnu::noinline]] Result addReversedOrCancelled(std::uint32_t signExponent, UInt128 sum,
                                                FpuStatus& status) {
    if (static_cast<std::int64_t>(high(sum)) < 0) {
        sum = -sum;
        signExponent ^= extendedSignBit;
    }
    if (high(sum) != 0) return roundSum(signExponent, 0, high(sum), low(sum), status);
    if (low(sum) == 0) return {0, 0};
    return roundSum(signExponent, 64, low(sum), 0, status);
}

[[gnu::always_inline]] inline Result addAligned(std::uint32_t signExponent, std::uint64_t first,
                                                std::uint64_t bottomHigh, std::uint64_t bottomLow,
                                                std::uint64_t negate, FpuStatus& status) {
    const UInt128 sum = words(first >> 2, (first << 62) | (negate & 1)) +
                        words(bottomHigh ^ negate, bottomLow ^ negate);
    if (static_cast<std::int64_t>(high(sum)) <= 0) [[unlikely]]
        return addReversedOrCancelled(signExponent, sum, status);
    return roundSum(signExponent, 0, high(sum), low(sum), status);
}

// More than 61 places apart. More than 65 places down the smaller value is below a quarter of
// the larger one's last place, even of the place below a power of two, so the sum rounds to
// the larger value, which is normal that far above another. From 62 to 65 places the bits
// shifted out are kept sticky, below every bit that rounding looks at.
[[gnu::noinline]] Result addFarApart(std::uint32_t signExponent, std::uint64_t larger,
                                     std::uint64_t smaller, int distance, std::uint64_t negate,
                                     FpuStatus& status) {
    if (distance > 65) return {larger, signExponent};
    const UInt128 bottom = shiftRightSticky(static_cast<UInt128>(smaller) << 62, distance);
    return addAligned(signExponent, larger, high(bottom), low(bottom), negate, status);
}

// The sum of two finite values, not both zero, given by their fields. A denormal comes with
// its exponent field raised to 1, the exponent of the smallest normal, which is its value's;
// a significand without its integer bit is no matter to the exact sum.
[[gnu::always_inline]] inline Result addFields(std::uint64_t significandA,
                                               std::uint32_t signExponentA,
                                               std::uint64_t significandB,
                                               std::uint32_t signExponentB, FpuStatus& status) {
    const auto exponentA = static_cast<std::int64_t>(signExponentA & extendedExponentMask);
    const auto exponentB = static_cast<std::int64_t>(signExponentB & extendedExponentMask);
    // The operand with the larger exponent first, by masks rather than branches, which
    // random operands would send either way; at the same exponent a, the order a guess.
    const std::int64_t difference = exponentA - exponentB;
    const std::int64_t swap = difference >> 63;
    const auto distance = static_cast<int>((difference ^ swap) - swap);
    const std::uint64_t exchanged =
        (significandA ^ significandB) & static_cast<std::uint64_t>(swap);
    const std::uint64_t first = significandA ^ exchanged, second = significandB ^ exchanged;
    const std::uint32_t signs = signExponentA ^ signExponentB;
    const std::uint32_t signExponent = signExponentA ^ (signs & static_cast<std::uint32_t>(swap));
    // All ones when the signs differ: the sum is then a difference.
    const std::uint64_t negate = -static_cast<std::uint64_t>((signs >> 15) & 1);
    if (distance > 61) [[unlikely]]
        return addFarApart(signExponent, first, second, distance, negate, status);
    // Within 61 places nothing is shifted out, and neither shift reaches 64.
    return addAligned(signExponent, first, second >> (distance + 2), second << (62 - distance),
                      negate, status);
}

// A denormal's (or a zero's) exponent field raised to 1, for `addFields`.
constexpr std::uint32_t raisedSignExponent(Extended x) {
    return x.signExponent | static_cast<std::uint32_t>(biasedExponent(x) == 0);
}

// Zeros, NaNs, unsupported encodings, infinities and denormals in a sum. A zero beside a
// normal value, the most common of these, leaves that value as it is.
[[gnu::noinline]] Extended addSpecial(Extended a, Extended b, bool negateB, FpuStatus& status) {
    if (isZero(b) && isOrdinary(a)) return a;
    if (isZero(a) && isOrdinary(b)) return negateB ? negated(b) : b;
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    if (negateB) b = negated(b);
    if (isInfinity(a)) {
        if (isInfinity(b) && isNegative(a) != isNegative(b)) return invalidOperation(status);
        return a;
    }
    if (isInfinity(b)) return b;
    if (isZero(a) && isZero(b)) return zero(signField(isNegative(a) && isNegative(b)));
    // A zero beside a denormal leaves the denormal, in its canonical form.
    return extendedOf(addFields(a.significand, raisedSignExponent(a), b.significand,
                                raisedSignExponent(b), status));
}

Extended add(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return addSpecial(a, b, false, status);
    return extendedOf(
        addFields(a.significand, a.signExponent, b.significand, b.signExponent, status));
}

Extended subtract(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return addSpecial(a, b, true, status);
    return extendedOf(addFields(a.significand, a.signExponent, b.significand,
                                b.signExponent ^ extendedSignBit, status));
}

// The exact product of significands in [2^63, 2^64) lies in [2^126, 2^128): at most one
// shift puts its leading bit at 127.
[[gnu::always_inline]] inline Result multiplyUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    const UInt128 product = static_cast<UInt128>(a.significand) * b.significand;
    const std::uint64_t shift = ~high(product) >> 63;  // 1 when bit 127 is clear
    const std::uint64_t significand = (high(product) << shift) | ((low(product) >> 63) & shift);
    return roundAndPack(a.sign ^ b.sign,
                        a.exponent + b.exponent - extendedBias + 1 - static_cast<int>(shift),
                        significand, low(product) << shift, status);
}

[[gnu::noinline]] Extended multiplySpecial(Extended a, Extended b, FpuStatus& status) {
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    const std::uint16_t sign = (a.signExponent ^ b.signExponent) & extendedSignBit;
    if (isInfinity(a) || isInfinity(b)) {
        if (isZero(a) || isZero(b)) return invalidOperation(status);
        return infinity(sign);
    }
    if (isZero(a) || isZero(b)) return zero(sign);
    return extendedOf(multiplyUnpacked(unpack(a), unpack(b), status));
}

Extended multiply(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return multiplySpecial(a, b, status);
    return extendedOf(multiplyUnpacked(fields(a), fields(b), status));
}

// Quotients. The significands' quotient x = a 2^(63+s) / b, s one when a < b, lies in
// [2^63, 2^64 - 1/2] and is never halfway between two integers: that would take a factor
// 2^(64+s) in b. So rounding it needs only an estimate that no halfway point separates from
// it. One double-precision division, with no hardware integer division (slow and not
// pipelined), gives a reciprocal R of b good to 51 bits, b R = 2^125 (1 - d). Its products
// with a and with b, side by side, give x (1 - d) and d exactly; x (1 - d) (1 + d) is x
// within x d^2 < 2^-38, held with 48 bits of fraction. Within 2^-30 of a halfway point, or
// at the edges of the exponent range, an exact remainder corrects it instead.
constexpr int quotientFractionBits = 48;
constexpr std::uint64_t halfWayMargin = std::uint64_t{1} << (64 - 30);

// The significands' quotient's shift s, 1 when a < b; the quotient's sign and exponent.
constexpr std::uint64_t quotientShift(Unpacked a, Unpacked b) {
    return a.significand < b.significand ? 1 : 0;
}
constexpr int quotientExponent(Unpacked a, Unpacked b) {
    return a.exponent - b.exponent + extendedBias - static_cast<int>(quotientShift(a, b));
}

// The exact quotient and remainder from an estimate within one of x: the remainder of the
// estimate lies in (-b, 2 b), as a two's complement.
[[gnu::noinline]] Result divideExactly(Unpacked a, Unpacked b, std::uint64_t estimate,
                                       FpuStatus& status) {
    const std::uint64_t shift = quotientShift(a, b), divisor = b.significand;
    const UInt128 dividend = static_cast<UInt128>(a.significand) << (63 + shift);
    UInt128 rest = dividend - static_cast<UInt128>(estimate) * divisor;
    if (static_cast<std::int64_t>(high(rest)) < 0) {
        --estimate;
        rest += divisor;
    } else if (rest >= divisor) {
        ++estimate;
        rest -= divisor;
    }
    const std::uint64_t remainder = low(rest);
    // The rounding bit is one when twice the remainder passes the divisor, and any remainder
    // is sticky: a remainder of half the divisor would be a halfway quotient.
    const std::uint64_t roundBit = static_cast<std::uint64_t>(remainder > divisor - remainder);
    const std::uint64_t extra = (roundBit << 63) | static_cast<std::uint64_t>(remainder != 0);
    return roundAndPack(a.sign ^ b.sign, quotientExponent(a, b), estimate, extra, status);
}

[[gnu::always_inline]] inline Result divideUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    __extension__ using Int128 = __int128;
    const std::uint64_t shift = quotientShift(a, b);
    const int exponent = quotientExponent(a, b);
    // The top 53 bits of b, converted exactly; 2^114 over them is R = 2^125 / b within a
    // relative 1.5 2^-52 (2^-52 from the lost bits, 2^-53 from rounding), |d| < 2^-51, and a
    // whole number below 2^62, converted back exactly.
    const double divisor = static_cast<double>(static_cast<std::int64_t>(b.significand >> 11));
    const auto reciprocal =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(0x1p114 / divisor));
    // a R 2^s = x (1 - d) 2^62: its whole part (which can pass 2^64 and wrap round; the sum
    // below comes back) and 48 bits of its fraction.
    const UInt128 scaled = static_cast<UInt128>(a.significand) * (reciprocal << shift);
    const std::uint64_t whole = (high(scaled) << 2) | (low(scaled) >> 62);
    const std::uint64_t fraction = (low(scaled) << 2) >> (64 - quotientFractionBits);
    // -d 2^114 in a signed word, within one: bits 11 to 74 of b R = 2^125 - d 2^125, which
    // differs from 2^125 by less than 2^74.
    const UInt128 unity = static_cast<UInt128>(b.significand) * reciprocal;
    const auto excess = static_cast<std::int64_t>((high(unity) << 53) | (low(unity) >> 11));
    // x (1 - d) d in units of 2^-48, from the top of a R 2^s, x (1 - d) 2^-2: below 2^61.
    const auto correction = static_cast<std::int64_t>(high(static_cast<UInt128>(
        static_cast<Int128>(static_cast<std::int64_t>(high(scaled))) * excess)));
    const std::int64_t corrected = static_cast<std::int64_t>(fraction) - correction;
    const std::uint64_t estimate =
        whole + static_cast<std::uint64_t>(corrected >> quotientFractionBits);
    const std::uint64_t extra = static_cast<std::uint64_t>(corrected)
                                << (64 - quotientFractionBits);
    if (extra - (halfWay - halfWayMargin) < 2 * halfWayMargin || !insideRange(exponent))
        [[unlikely]]
        return divideExactly(a, b, estimate, status);
    // x is never halfway, so to nearest it rounds to the whole part of x + 1/2, as the
    // estimate does, no halfway point between them: below 2^64 (x is below 2^64 - 1/2), and
    // 2^63 or more (x is), with no carry into the exponent. The estimate can be just below an
    // integer that x is just above: both round to it.
    constexpr std::int64_t half = std::int64_t{1} << (quotientFractionBits - 1);
    return {whole + static_cast<std::uint64_t>((corrected + half) >> quotientFractionBits),
            (a.sign ^ b.sign) | static_cast<std::uint32_t>(exponent)};
}

[[gnu::noinline]] Extended divideSpecial(Extended a, Extended b, FpuStatus& status) {
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    const std::uint16_t sign = (a.signExponent ^ b.signExponent) & extendedSignBit;
    if (isInfinity(a)) {
        if (isInfinity(b)) return invalidOperation(status);
        return infinity(sign);
    }
    if (isInfinity(b)) return zero(sign);
    if (isZero(b)) {
        if (isZero(a)) return invalidOperation(status);
        status.divideByZero = true;
        return infinity(sign);
    }
    if (isZero(a)) return zero(sign);
    return extendedOf(divideUnpacked(unpack(a), unpack(b), status));
}

Extended divide(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return divideSpecial(a, b, status);
    return extendedOf(divideUnpacked(fields(a), fields(b), status));
}

// Narrowing what is not an ordinary value: unsupported encodings are invalid, infinities stay,
// a NaN keeps its sign and its leading fraction bits and comes out quiet, and zeros and
// extended denormals, far below half the smallest denormal of either format, give zero.
template <typename Bits, int fractionBits, int exponentBits>
[[gnu::noinline]] Bits narrowSpecial(Extended x, FpuStatus& status) {
    constexpr Bits signBit = Bits{1} << (fractionBits + exponentBits);
    const Bits sign = isNegative(x) ? signBit : 0;
    if (isUnsupported(x)) {
        status.invalid = true;
        return defaultNaNBits<Bits, fractionBits, exponentBits>();
    }
    if (biasedExponent(x) != maximumExponent) return sign;
    if (isSignallingNaN(x)) status.invalid = true;
    const auto fraction = static_cast<Bits>((x.significand << 1) >> (64 - fractionBits));
    constexpr Bits infinityField = ((Bits{1} << exponentBits) - 1) << fractionBits;
    constexpr Bits quietFraction = Bits{1} << (fractionBits - 1);
    return sign | infinityField | (isNaN(x) ? fraction | quietFraction : 0);
}

// Rounds to an interchange format with `fractionBits` stored bits and `exponentBits` of
// exponent, to nearest with ties to even, denormal results allowed.
template <typename Bits, int fractionBits, int exponentBits>
Bits narrow(Extended x, FpuStatus& status) {
    if (!isOrdinary(x)) [[unlikely]]
        return narrowSpecial<Bits, fractionBits, exponentBits>(x, status);
    constexpr int bias = (1 << (exponentBits - 1)) - 1;
    constexpr int infinityExponent = (1 << exponentBits) - 1;
    constexpr Bits signBit = Bits{1} << (fractionBits + exponentBits);
    const Bits sign = isNegative(x) ? signBit : 0;
    const auto overflowed = [&] {
        status.overflow = true;
        return sign | (static_cast<Bits>(infinityExponent) << fractionBits);
    };
    const int exponent = biasedExponent(x) - extendedBias + bias;
    if (exponent >= infinityExponent) [[unlikely]]
        return overflowed();
    // The significand's integer bit adds one to the exponent field below it: the field holds
    // the exponent less one, and a carry out of the fraction moves into it by itself, a
    // denormal becoming the smallest normal, a normal the next binade.
    int shift = 63 - fractionBits;
    int field = exponent - 1;
    if (exponent <= 0) [[unlikely]] {
        // A denormal result: fewer bits kept, the exponent field 0.
        shift += 1 - exponent;
        field = 0;
        if (shift > 64) return sign;  // below half the smallest denormal
    }
    const std::uint64_t kept = (x.significand >> 1) >> (shift - 1);
    const std::uint64_t below = x.significand << (64 - shift);
    const Bits packed = (static_cast<Bits>(field) << fractionBits) +
                        static_cast<Bits>(kept + roundsUp(kept, below));
    if ((packed >> fractionBits) >= infinityExponent) [[unlikely]]
        return overflowed();
    return sign | packed;
}

Single toSingle(Extended x, FpuStatus& status) {
    return std::bit_cast<Single>(narrow<std::uint32_t, 23, 8>(x, status));
}

double toDouble(Extended x, FpuStatus& status) {
    return std::bit_cast<double>(narrow<std::uint64_t, 52, 11>(x, status));
}

// The model has no mode: it always rounds to a 64-bit significand, to nearest.
std::uint16_t enterConversionMode() { return 0; }
void restoreMode(std::uint16_t) {}

}  // namespace

const FpuBackend softwareFpu = {
    "software",          add,         subtract, multiply, divide, toSingle, toDouble,
    enterConversionMode, restoreMode,
};

}  // namespace bitrate
