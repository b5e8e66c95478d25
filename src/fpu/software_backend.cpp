// The software model of the coprocessor's extended arithmetic, in plain C++ for every
// machine. Each operation unpacks its operands, works out the exact result with the bits
// beyond the 64th kept in an `extra` word (its lowest bit sticky), and ends in the one
// round-and-pack routine. Normal operands take a short path with no branch that ordinary
// data would take both ways; the operands the coprocessor treats specially (zeros, denormals, infinities, NaNs,
// unsupported encodings) take a slower path of their own, as do results at the edges of the
// exponent range.
#include "fpu/coprocessor_rules.h"

#include <algorithm>

namespace bitrate {
namespace {

constexpr int maximumExponent = 0x7FFF;
constexpr std::uint64_t halfWay = std::uint64_t{1} << 63;

constexpr std::uint16_t signField(bool negative) { return negative ? extendedSignBit : 0; }
constexpr Extended infinity(std::uint16_t sign) {
    return {extendedIntegerBit, static_cast<std::uint16_t>(sign | maximumExponent)};
}
constexpr Extended zero(std::uint16_t sign) { return {0, sign}; }

constexpr std::uint64_t high(UInt128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t low(UInt128 x) { return static_cast<std::uint64_t>(x); }

// A normal number with its integer bit set: the common case, handled without unpacking.
constexpr bool isOrdinary(Extended x) {
    return static_cast<unsigned>(biasedExponent(x) - 1) < maximumExponent - 1 &&
           (x.significand & extendedIntegerBit) != 0;
}

// A finite non-zero operand as its sign bit, biased exponent and a significand with bit 63
// set. A denormal (or pseudo-denormal) has the exponent of the smallest normal, 1, before its
// significand is shifted up, so its exponent can go below 1.
struct Unpacked {
    std::uint16_t sign;
    int exponent;
    std::uint64_t significand;
};

constexpr Unpacked fields(Extended x) {
    return {static_cast<std::uint16_t>(x.signExponent & extendedSignBit), biasedExponent(x),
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

// Rounding: the value significand.extra x 2^(exponent - 16383 - 63), significand's bit 63
// set, to nearest with ties to even: up when extra is above one half, or exactly one half
// and the last bit odd.
constexpr std::uint64_t roundsUp(std::uint64_t significand, std::uint64_t extra) {
    return static_cast<std::uint64_t>(extra > halfWay - (significand & 1));
}

// The edges of the range: a result below the normal range is rounded once, at the position
// of the denormal; one too large becomes infinity and notes the overflow.
[[gnu::noinline]] Extended roundAndPackAtEdges(std::uint16_t sign, int exponent,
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
        return infinity(sign);
    }
    return {significand, static_cast<std::uint16_t>(sign | exponent)};
}

// The one round-and-pack routine. Inside the range a carry out of the significand (all
// ones rounded up) gives the next power of two and cannot overflow.
constexpr bool insideRange(int exponent) {
    return static_cast<unsigned>(exponent - 1) < maximumExponent - 2;
}

[[gnu::always_inline]] inline Extended roundAndPack(std::uint16_t sign, int exponent,
                                                    std::uint64_t significand, std::uint64_t extra,
                                                    FpuStatus& status) {
    if (!insideRange(exponent)) [[unlikely]]
        return roundAndPackAtEdges(sign, exponent, significand, extra, status);
    const std::uint64_t rounded = significand + roundsUp(significand, extra);
    const auto carry = static_cast<std::uint64_t>(rounded < significand);
    return {rounded | (carry << 63),
            static_cast<std::uint16_t>(sign | (exponent + static_cast<int>(carry)))};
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

// Sums. The larger magnitude's significand sits at bit 125 of a 128-bit word: two bits of
// room for a carry and 62 below the 64 kept, so that cancellation never needs a bit that was
// shifted out. The smaller one is shifted into place; subtracting is adding its two's
// complement, so the signs need no branch, and the difference is never negative.
[[gnu::always_inline]] inline Extended addAligned(Unpacked larger, std::uint16_t smallerSign,
                                                  UInt128 top, UInt128 bottom, FpuStatus& status) {
    const UInt128 negate = larger.sign == smallerSign ? 0 : ~UInt128{0};
    const UInt128 sum = top + ((bottom ^ negate) - negate);
    if (sum == 0) [[unlikely]]
        return zero(0);  // an exact zero is positive when rounding to nearest
    std::uint64_t upper = high(sum), lower = low(sum);
    int exponent = larger.exponent + 2;
    if (upper == 0) [[unlikely]] {  // cancelled beyond the upper word: the lower one is exact
        upper = lower;
        lower = 0;
        exponent -= 64;
    }
    const int shift = std::countl_zero(upper);
    upper = (upper << shift) | ((lower >> 1) >> (63 - shift));
    return roundAndPack(larger.sign, exponent - shift, upper, lower << shift, status);
}

// More than 61 places apart: the bits shifted out are kept sticky. More than 65 places down
// the smaller value is below a quarter of the larger one's last place, even of the place
// below a power of two, so the sum rounds to the larger value wherever below that the
// smaller one sits: 66 places stand for any more.
[[gnu::noinline]] Extended addFarApart(Unpacked larger, Unpacked smaller, FpuStatus& status) {
    const int distance = std::min(larger.exponent - smaller.exponent, 66);
    const UInt128 bottom =
        shiftRightSticky(static_cast<UInt128>(smaller.significand) << 62, distance);
    return addAligned(larger, smaller.sign, static_cast<UInt128>(larger.significand) << 62, bottom,
                      status);
}

[[gnu::always_inline]] inline Extended addUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    // The order is a coin toss: one comparison of exponent and significand together, so
    // that it takes no branch. A denormal's exponent is offset to stay positive.
    const auto magnitude = [](Unpacked x) {
        return (static_cast<UInt128>(static_cast<std::uint32_t>(x.exponent + 64)) << 64) |
               x.significand;
    };
    const bool swap = magnitude(a) < magnitude(b);
    const Unpacked larger = swap ? b : a;
    const Unpacked smaller = swap ? a : b;
    const int distance = larger.exponent - smaller.exponent;
    if (distance > 61) [[unlikely]]
        return addFarApart(larger, smaller, status);
    // Within 61 places nothing is shifted out.
    const UInt128 bottom = (static_cast<UInt128>(smaller.significand >> (distance + 2)) << 64) |
                           (smaller.significand << (62 - distance));
    return addAligned(larger, smaller.sign, static_cast<UInt128>(larger.significand) << 62, bottom,
                      status);
}

// NaNs, unsupported encodings, zeros, infinities and denormals in a sum.
[[gnu::noinline]] Extended addSpecial(Extended a, Extended b, bool negateB, FpuStatus& status) {
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    if (negateB) b = negated(b);
    if (isInfinity(a)) {
        if (isInfinity(b) && isNegative(a) != isNegative(b)) return invalidOperation(status);
        return a;
    }
    if (isInfinity(b)) return b;
    if (isZero(a) && isZero(b)) return zero(signField(isNegative(a) && isNegative(b)));
    // A zero beside a denormal leaves the denormal, in its canonical form.
    if (isZero(a) || isZero(b)) {
        const Unpacked value = unpack(isZero(a) ? b : a);
        return roundAndPack(value.sign, value.exponent, value.significand, 0, status);
    }
    return addUnpacked(unpack(a), unpack(b), status);
}

Extended add(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return addSpecial(a, b, false, status);
    return addUnpacked(fields(a), fields(b), status);
}

Extended subtract(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return addSpecial(a, b, true, status);
    return addUnpacked(fields(a), fields(negated(b)), status);
}

// The exact product of significands in [2^63, 2^64) lies in [2^126, 2^128): at most one
// shift puts its leading bit at 127.
[[gnu::always_inline]] inline Extended multiplyUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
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
    return multiplyUnpacked(unpack(a), unpack(b), status);
}

Extended multiply(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return multiplySpecial(a, b, status);
    return multiplyUnpacked(fields(a), fields(b), status);
}

// Quotients. The significands' quotient x = a 2^(63+s) / b, s one when a < b, lies in
// [2^63, 2^64 - 1/2] and is never halfway between two integers: that would take a factor
// 2^(64+s) in b. So rounding it needs only an estimate that no halfway point separates from
// it. Two double-precision divisions at once, with no hardware integer division (slow and
// not pipelined), give an estimate within 2^13 and a reciprocal good to 51 bits; one exact
// remainder and its product with the reciprocal add what is left over, with 46 bits of
// fraction and an error below 2^-36. Within 2^-30 of a halfway point, or at the edges of
// the exponent range, the remainder is corrected exactly instead.
constexpr int fractionBits = 46;
constexpr std::uint64_t halfWayMargin = std::uint64_t{1} << (64 - 30);

// The exact quotient and remainder from an estimate within one: `rest`, the remainder of the
// estimate, lies in (-divisor, 2 divisor) as a two's complement.
[[gnu::noinline]] Extended divideExactly(std::uint16_t sign, int exponent, std::uint64_t estimate,
                                         UInt128 rest, std::uint64_t divisor, FpuStatus& status) {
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
    return roundAndPack(sign, exponent, estimate, extra, status);
}

[[gnu::always_inline]] inline Extended divideUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    const std::uint64_t shift = a.significand < b.significand ? 1 : 0;
    const UInt128 dividend = (static_cast<UInt128>(a.significand >> (1 - shift)) << 64) |
                             ((a.significand << 63) & (shift - 1));
    const std::uint16_t sign = a.sign ^ b.sign;
    const int exponent = a.exponent - b.exponent + extendedBias - static_cast<int>(shift);
    // The top 53 bits of each significand as doubles, exactly, put together from their bits
    // with no conversion: b's in [1, 2), a's in [1, 2) times 2^s, so that their quotient is
    // x / 2^63 in [1, 2] (the top bits of a are below twice those of b when s is 0, at most
    // those of b when it is 1). The results are read back from their bits the same way: a
    // double in [1, 2] less the bits of 1/2 is its value times 2^52, one in [1/2, 1] less
    // the bits of 1/4 its value times 2^53.
    const auto bitsOf = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    constexpr std::uint64_t binade = std::uint64_t{1} << 52;
    const double dividendTop =
        std::bit_cast<double>((a.significand >> 11) + bitsOf(0.5) + shift * binade);
    const double divisor = std::bit_cast<double>((b.significand >> 11) + bitsOf(0.5));
    // x within a relative 1.5 2^-52 (2^-52 from the lost bits, 2^-53 from rounding), so
    // within 1.5 2^12; and 2^125 / b within a relative 2^-51.
    const std::uint64_t quotientTop = bitsOf(dividendTop / divisor) - bitsOf(0.5);
    const std::uint64_t reciprocal = (bitsOf(1.0 / divisor) - bitsOf(0.25)) << 9;
    // Lowered by 2^14 the estimate is below x by more than 2^13 and less than 2^15, so its
    // remainder is positive and below 2^79.
    const std::uint64_t estimate = (quotientTop << 11) - (1 << 14);
    const UInt128 rest = dividend - static_cast<UInt128>(estimate) * b.significand;
    // (rest / b) 2^46, below 2^61, within 2^10 from the reciprocal's error and two from the
    // lost bits.
    const std::uint64_t leftOver =
        high(static_cast<UInt128>((high(rest) << 49) | (low(rest) >> 15)) * reciprocal);
    const std::uint64_t whole = leftOver >> fractionBits;
    const std::uint64_t extra = leftOver << (64 - fractionBits);
    if (extra - (halfWay - halfWayMargin) < 2 * halfWayMargin || !insideRange(exponent))
        [[unlikely]]
        return divideExactly(sign, exponent, estimate + whole,
                             rest - static_cast<UInt128>(whole) * b.significand, b.significand,
                             status);
    // The estimate can be just below an integer that x is just above: both round to it.
    return roundAndPack(sign, exponent, estimate + whole, extra, status);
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
    return divideUnpacked(unpack(a), unpack(b), status);
}

Extended divide(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return divideSpecial(a, b, status);
    return divideUnpacked(fields(a), fields(b), status);
}

// Rounds to an interchange format with `fractionBits` stored bits and `exponentBits` of
// exponent, to nearest with ties to even, denormal results allowed. A NaN keeps its sign and
// its leading fraction bits and comes out quiet.
template <int fractionBits, int exponentBits, typename Bits>
Bits narrow(Extended x, FpuStatus& status) {
    constexpr int bias = (1 << (exponentBits - 1)) - 1;
    constexpr Bits infinityExponent = (Bits{1} << exponentBits) - 1;
    constexpr Bits signBit = Bits{1} << (fractionBits + exponentBits);
    constexpr Bits quietFraction = Bits{1} << (fractionBits - 1);
    constexpr int dropped = 63 - fractionBits;
    const Bits sign = isNegative(x) ? signBit : 0;
    if (isUnsupported(x)) {
        status.invalid = true;
        return defaultNaNBits<Bits, fractionBits, exponentBits>();
    }
    if (biasedExponent(x) == maximumExponent) {
        if (isSignallingNaN(x)) status.invalid = true;
        const Bits fraction = static_cast<Bits>((x.significand << 1) >> (dropped + 1));
        return sign | (infinityExponent << fractionBits) |
               (isNaN(x) ? fraction | quietFraction : 0);
    }
    if (isZero(x)) return sign;
    const Unpacked value = unpack(x);
    int exponent = value.exponent - extendedBias + bias;
    int shift = dropped;
    if (exponent <= 0) {
        // A denormal result: fewer bits kept, the exponent field 0.
        shift += 1 - exponent;
        exponent = 0;
        if (shift > 64) return sign;  // below half the smallest denormal
    }
    const UInt128 wide = static_cast<UInt128>(value.significand);
    const UInt128 half = UInt128{1} << (shift - 1);
    const UInt128 rest = wide & ((UInt128{1} << shift) - 1);
    UInt128 kept = wide >> shift;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    // A carry out of the significand moves into the exponent field by itself: a denormal
    // becomes the smallest normal, a normal the next binade.
    const UInt128 packed =
        (static_cast<UInt128>(exponent == 0 ? 0 : exponent - 1) << fractionBits) + kept;
    if ((packed >> fractionBits) >= infinityExponent) {
        status.overflow = true;
        return sign | (infinityExponent << fractionBits);
    }
    return sign | static_cast<Bits>(packed);
}

Single toSingle(Extended x, FpuStatus& status) {
    return std::bit_cast<Single>(narrow<23, 8, std::uint32_t>(x, status));
}

double toDouble(Extended x, FpuStatus& status) {
    return std::bit_cast<double>(narrow<52, 11, std::uint64_t>(x, status));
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
