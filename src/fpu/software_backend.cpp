// The software model of the coprocessor's extended arithmetic, in plain C++ for every
// machine. Each operation unpacks its operands, works out the exact result with the bits
// beyond the 64th kept in an `extra` word (its lowest bit sticky), and ends in the one
// round-and-pack routine. Operands and results the coprocessor treats specially (zeros,
// denormals, infinities, NaNs, unsupported encodings) take a slower path of their own.
#include "fpu/extended.h"

namespace bitrate {
namespace {

constexpr int maximumExponent = 0x7FFF;
constexpr std::uint64_t quietBit = std::uint64_t{1} << 62;
constexpr std::uint64_t halfWay = std::uint64_t{1} << 63;
// The coprocessor's answer to an invalid operation on numbers: a negative quiet NaN.
constexpr Extended defaultNaN{0xC000000000000000, 0xFFFF};

constexpr std::uint16_t signField(bool negative) { return negative ? extendedSignBit : 0; }
constexpr Extended infinity(bool negative) {
    return {extendedIntegerBit, static_cast<std::uint16_t>(signField(negative) | maximumExponent)};
}
constexpr Extended zero(bool negative) { return {0, signField(negative)}; }

constexpr std::uint64_t high(UInt128 x) { return static_cast<std::uint64_t>(x >> 64); }
constexpr std::uint64_t low(UInt128 x) { return static_cast<std::uint64_t>(x); }

// A normal number with its integer bit set: the common case, handled without unpacking.
constexpr bool isOrdinary(Extended x) {
    return static_cast<unsigned>(biasedExponent(x) - 1) < maximumExponent - 1 &&
           (x.significand & extendedIntegerBit) != 0;
}
constexpr Extended quietened(Extended x) { return {x.significand | quietBit, x.signExponent}; }

// A finite non-zero operand as sign, biased exponent and a significand with bit 63 set. A
// denormal (or pseudo-denormal) has the exponent of the smallest normal, 1, before its
// significand is shifted up, so its exponent can go below 1.
struct Unpacked {
    bool negative;
    int exponent;
    std::uint64_t significand;
};

Unpacked unpack(Extended x) {
    int exponent = biasedExponent(x);
    std::uint64_t significand = x.significand;
    if (exponent == 0) {
        const int shift = std::countl_zero(significand);
        significand <<= shift;
        exponent = 1 - shift;
    }
    return {isNegative(x), exponent, significand};
}

// Shifts right by `count`, keeping every bit shifted out as the lowest bit ("sticky").
UInt128 shiftRightSticky(UInt128 x, int count) {
    if (count == 0) return x;
    if (count >= 128) return x != 0 ? 1 : 0;
    const bool lost = (x << (128 - count)) != 0;
    return (x >> count) | (lost ? 1 : 0);
}

// The value significand.extra x 2^(exponent - 16383 - 63), significand's bit 63 set, rounded
// to nearest with ties to even. A result below the normal range is rounded once, at the
// position of the denormal; one too large becomes infinity and notes the overflow.
Extended roundAndPack(bool negative, int exponent, std::uint64_t significand,
                      std::uint64_t extra, FpuStatus& status) {
    if (exponent <= 0) [[unlikely]] {
        const UInt128 denormal =
            shiftRightSticky((static_cast<UInt128>(significand) << 64) | extra, 1 - exponent);
        significand = high(denormal);
        extra = low(denormal);
        exponent = 0;
    }
    // Round up when extra is above one half, or exactly one half and the last bit odd.
    const std::uint64_t roundUp =
        high(static_cast<UInt128>(extra) + (halfWay - 1) + (significand & 1));
    const UInt128 rounded = static_cast<UInt128>(significand) + roundUp;
    significand = low(rounded);
    if (high(rounded) != 0) {
        significand = extendedIntegerBit;
        ++exponent;
    } else if (exponent == 0 && (significand & extendedIntegerBit) != 0) {
        exponent = 1;  // a denormal rounded up to the smallest normal
    }
    if (exponent >= maximumExponent) [[unlikely]] {
        status.overflow = true;
        return infinity(negative);
    }
    return {significand, static_cast<std::uint16_t>(signField(negative) | exponent)};
}

// Some operand is a NaN or unsupported: the result by the coprocessor's rules. An
// unsupported operand is invalid and gives the default NaN; a signalling NaN is invalid and
// comes out quietened; of a signalling and a quiet NaN the quiet one wins, of two of a kind
// the one with the larger significand.
Extended propagateNaN(Extended a, Extended b, FpuStatus& status) {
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

// The exact sum of two finite non-zero values, `b` carrying the sign it is added with. The
// larger magnitude's significand sits at bit 125 of a 128-bit word: two bits of room for a
// carry and 62 below the 64 kept, so that cancellation never needs a bit that was shifted
// out; the smaller one is shifted into place with the bits shifted out kept sticky. Ordering
// by magnitude first keeps the difference non-negative and the signs out of the branches.
Extended addUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    const bool swap =
        a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand);
    const Unpacked larger = swap ? b : a;
    const Unpacked smaller = swap ? a : b;
    const int distance = larger.exponent - smaller.exponent;
    // More than 65 places down the smaller value is below a quarter of the larger one's last
    // place, even of the place below a power of two: the sum rounds to the larger value.
    if (distance > 65) [[unlikely]]
        return roundAndPack(larger.negative, larger.exponent, larger.significand, 0, status);
    const UInt128 top = static_cast<UInt128>(larger.significand) << 62;
    // Up to 62 places only zeros are shifted out; beyond, the lowest (distance - 62) bits.
    const std::uint64_t lostBits =
        distance > 62 ? (std::uint64_t{1} << (distance - 62)) - 1 : 0;
    const UInt128 bottom = ((static_cast<UInt128>(smaller.significand) << 62) >> distance) |
                           ((smaller.significand & lostBits) != 0 ? 1 : 0);
    // Subtracting is adding the two's complement: no branch on the signs.
    const UInt128 negate = larger.negative == smaller.negative ? 0 : ~UInt128{0};
    UInt128 sum = top + ((bottom ^ negate) - negate);
    if (sum == 0) return zero(false);  // an exact zero is positive when rounding to nearest
    const int shift = high(sum) != 0 ? std::countl_zero(high(sum))
                                     : 64 + std::countl_zero(low(sum));
    sum <<= shift;
    return roundAndPack(larger.negative, larger.exponent + 2 - shift, high(sum), low(sum),
                        status);
}

Extended addSigned(Extended a, Extended b, bool negateB, FpuStatus& status) {
    if (isOrdinary(a) && isOrdinary(b)) [[likely]] {
        Unpacked right{isNegative(b) != negateB, biasedExponent(b), b.significand};
        return addUnpacked({isNegative(a), biasedExponent(a), a.significand}, right, status);
    }
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    if (negateB) b = negated(b);
    if (isInfinity(a)) {
        if (isInfinity(b) && isNegative(a) != isNegative(b)) return invalidOperation(status);
        return a;
    }
    if (isInfinity(b)) return b;
    if (isZero(b)) {
        if (isZero(a)) return zero(isNegative(a) && isNegative(b));
        const Unpacked value = unpack(a);  // a denormal comes out in its canonical form
        return roundAndPack(value.negative, value.exponent, value.significand, 0, status);
    }
    if (isZero(a)) {
        const Unpacked value = unpack(b);
        return roundAndPack(value.negative, value.exponent, value.significand, 0, status);
    }
    return addUnpacked(unpack(a), unpack(b), status);
}

Extended add(Extended a, Extended b, FpuStatus& status) { return addSigned(a, b, false, status); }

Extended subtract(Extended a, Extended b, FpuStatus& status) {
    return addSigned(a, b, true, status);
}

// The exact product of significands in [2^63, 2^64) lies in [2^126, 2^128): at most one
// shift puts its leading bit at 127.
Extended multiplyUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    const UInt128 product = static_cast<UInt128>(a.significand) * b.significand;
    const int shift = static_cast<int>(~high(product) >> 63);  // 1 when bit 127 is clear
    const UInt128 normalised = product << shift;
    return roundAndPack(a.negative != b.negative, a.exponent + b.exponent - extendedBias + 1 - shift,
                        high(normalised), low(normalised), status);
}

Extended multiply(Extended a, Extended b, FpuStatus& status) {
    if (isOrdinary(a) && isOrdinary(b)) [[likely]] {
        return multiplyUnpacked({isNegative(a), biasedExponent(a), a.significand},
                                {isNegative(b), biasedExponent(b), b.significand}, status);
    }
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    const bool negative = isNegative(a) != isNegative(b);
    if (isInfinity(a) || isInfinity(b)) {
        if (isZero(a) || isZero(b)) return invalidOperation(status);
        return infinity(negative);
    }
    if (isZero(a) || isZero(b)) return zero(negative);
    return multiplyUnpacked(unpack(a), unpack(b), status);
}

// The 64 quotient bits of dividend / divisor (divisor's bit 63 set, the quotient below 2^64)
// and the remainder, without a hardware division, which is slow and not pipelined. A
// reciprocal good to 47 bits, from one double-precision division and kept below the true
// one, gives the quotient to within 2^17 and then what is left over to within one; integer
// arithmetic checks each step exactly. Every estimate is low, so only one correction can be
// needed, and then rarely.
struct Quotient {
    std::uint64_t quotient;
    std::uint64_t remainder;
};

Quotient divideSignificands(UInt128 dividend, std::uint64_t divisor) {
    // 2^126 / divisor from the divisor's top 53 bits: in (2^62, 2^63], with a relative error
    // below 2^-51 either way; halved for the conversion, then lowered by 2^14.
    const double top = static_cast<double>(static_cast<std::int64_t>(divisor >> 11));
    const auto halfReciprocal = static_cast<std::int64_t>(0x1p114 / top);
    const std::uint64_t reciprocal = (static_cast<std::uint64_t>(halfReciprocal) << 1) - (1 << 14);
    // The dividend's upper half times the reciprocal: low by less than 2^17.
    const UInt128 scaled = static_cast<UInt128>(high(dividend)) * reciprocal;
    const auto estimate = static_cast<std::uint64_t>(scaled >> 62);
    UInt128 rest = dividend - static_cast<UInt128>(estimate) * divisor;
    // The rest is below 2^81: its top 64 bits give the number of divisors left, low by at most
    // one.
    const auto restTop = static_cast<std::uint64_t>(rest >> 17);
    std::uint64_t correction = high(static_cast<UInt128>(restTop) * reciprocal) >> 45;
    rest -= static_cast<UInt128>(correction) * divisor;
    if (rest >= divisor) [[unlikely]] {
        ++correction;
        rest -= divisor;
    }
    return {estimate + correction, low(rest)};
}

Extended divideUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    // One more place when a's significand is the smaller, so the quotient has 64 bits.
    const int shift = a.significand < b.significand ? 1 : 0;
    const UInt128 dividend = (static_cast<UInt128>(a.significand) << 63) << shift;
    const auto [quotient, remainder] = divideSignificands(dividend, b.significand);
    // The rounding bit is one when twice the remainder reaches the divisor; what is left
    // after it is the sticky rest. Masks rather than branches: the bit is a coin toss.
    const std::uint64_t roundMask =
        0 - static_cast<std::uint64_t>(remainder >= b.significand - remainder);
    const std::uint64_t rest = remainder - ((b.significand - remainder) & roundMask);
    const std::uint64_t extra = (halfWay & roundMask) | (rest != 0 ? 1 : 0);
    return roundAndPack(a.negative != b.negative,
                        a.exponent - b.exponent + extendedBias - shift, quotient, extra, status);
}

Extended divide(Extended a, Extended b, FpuStatus& status) {
    if (isOrdinary(a) && isOrdinary(b)) [[likely]] {
        return divideUnpacked({isNegative(a), biasedExponent(a), a.significand},
                              {isNegative(b), biasedExponent(b), b.significand}, status);
    }
    if (needsPropagation(a, b)) return propagateNaN(a, b, status);
    const bool negative = isNegative(a) != isNegative(b);
    if (isInfinity(a)) {
        if (isInfinity(b)) return invalidOperation(status);
        return infinity(negative);
    }
    if (isInfinity(b)) return zero(negative);
    if (isZero(b)) {
        if (isZero(a)) return invalidOperation(status);
        status.divideByZero = true;
        return infinity(negative);
    }
    if (isZero(a)) return zero(negative);
    return divideUnpacked(unpack(a), unpack(b), status);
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
        return signBit | (infinityExponent << fractionBits) | quietFraction;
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
    const UInt128 packed = (static_cast<UInt128>(exponent == 0 ? 0 : exponent - 1) << fractionBits) + kept;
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
    "software", add,    subtract, multiply,      divide,
    toSingle,   toDouble, enterConversionMode, restoreMode,
};

}  // namespace bitrate
