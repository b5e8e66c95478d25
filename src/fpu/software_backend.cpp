// The software model of the coprocessor's extended arithmetic, in plain C++ for every
// machine. Each operation unpacks its operands, works out the exact result with the bits
// beyond the 64th kept in an `extra` word (its lowest bit sticky), and ends in the one
// round-and-pack routine. Normal operands take a short path with no branch that ordinary
// data would take both ways; the operands the coprocessor treats specially (zeros, denormals,
// infinities, NaNs, unsupported encodings) take a slower path of their own, as do results at
// the edges of the exponent range.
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

// Keeps the compiler from turning a mask back into the branch it was made to avoid.
template <typename Word>
Word opaque(Word x) {
    asm("" : "+r"(x));
    return x;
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
// overflow: it moves into the exponent and leaves the significand zero, and setting the
// integer bit, which every normal result has, makes that the power's 2^63.
constexpr bool insideRange(int exponent) {
    return static_cast<unsigned>(exponent - 1) < maximumExponent - 2;
}

[[gnu::always_inline]] inline Result roundAndPack(std::uint32_t sign, int exponent,
                                                  std::uint64_t significand, std::uint64_t extra,
                                                  FpuStatus& status) {
    if (!insideRange(exponent)) [[unlikely]]
        return roundAndPackAtEdges(sign, exponent, significand, extra, status);
    const UInt128 packed =
        ((static_cast<UInt128>(sign | static_cast<std::uint32_t>(exponent)) << 64) | significand) +
        roundsUp(significand, extra);
    return {low(packed) | extendedIntegerBit, high(packed)};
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

// All ones when the signs differ: the sum is then a difference.
constexpr std::uint64_t differenceMask(Unpacked a, Unpacked b) {
    return -static_cast<std::uint64_t>((a.sign ^ b.sign) >> 15);
}

// Cancellation beyond the upper word of a sum: the lower one holds the exact result.
[[gnu::noinline]] Result addCancelled(std::uint32_t sign, int exponent, std::uint64_t lower,
                                      FpuStatus& status) {
    if (lower == 0) return {0, 0};  // an exact zero is positive when rounding to nearest
    const int shift = std::countl_zero(lower);
    return roundAndPack(sign, exponent - 64 - shift, lower << shift, 0, status);
}

// Sums. The larger magnitude's significand sits at bit 126 of a 128-bit word, one bit of room
// for a carry and 63 below the 64 kept, so that cancellation never needs a bit that was
// shifted out. The smaller one is shifted into place; subtracting is adding its two's
// complement, so the signs need no branch, and the difference is never negative.
[[gnu::always_inline]] inline Result addAligned(Unpacked larger, UInt128 bottom,
                                                std::uint64_t negate, FpuStatus& status) {
    const UInt128 wideNegate = static_cast<UInt128>(static_cast<std::int64_t>(negate));
    const UInt128 sum = words(larger.significand >> 1, larger.significand << 63) +
                        ((bottom ^ wideNegate) - wideNegate);
    const std::uint64_t upper = high(sum), lower = low(sum);
    if (upper == 0) [[unlikely]]
        return addCancelled(larger.sign, larger.exponent + 1, lower, status);
    const int shift = std::countl_zero(upper);
    return roundAndPack(larger.sign, larger.exponent + 1 - shift,
                        (upper << shift) | ((lower >> 1) >> (63 - shift)), lower << shift, status);
}

// More than 62 places apart. More than 65 places down the smaller value is below a quarter of
// the larger one's last place, even of the place below a power of two, so the sum rounds to
// the larger value; only a normal value is that far above another. From 63 to 65 places the
// bits shifted out are kept sticky, below every bit that rounding looks at.
[[gnu::noinline]] Result addFarApart(Unpacked larger, Unpacked smaller, FpuStatus& status) {
    const int distance = larger.exponent - smaller.exponent;
    if (distance > 65)
        return {larger.significand, larger.sign | static_cast<std::uint32_t>(larger.exponent)};
    return addAligned(larger,
                      shiftRightSticky(static_cast<UInt128>(smaller.significand) << 63, distance),
                      differenceMask(larger, smaller), status);
}

[[gnu::always_inline]] inline Result addUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    // The larger magnitude by one comparison of exponent and significand together, which
    // takes no branch: with random operands one would go either way. A denormal's exponent is
    // offset to stay positive.
    const auto magnitude = [](Unpacked x) {
        return words(static_cast<std::uint32_t>(x.exponent + 64), x.significand);
    };
    const std::uint64_t swap = opaque(-static_cast<std::uint64_t>(magnitude(a) < magnitude(b)));
    const std::uint64_t exchanged = (a.significand ^ b.significand) & swap;
    const auto swapWord = static_cast<std::uint32_t>(swap);
    const auto swapInt = static_cast<int>(swapWord);
    const Unpacked larger = {a.sign ^ ((a.sign ^ b.sign) & swapWord),
                             a.exponent ^ ((a.exponent ^ b.exponent) & swapInt),
                             a.significand ^ exchanged};
    const std::uint64_t smaller = b.significand ^ exchanged;
    const int distance = ((a.exponent - b.exponent) ^ swapInt) - swapInt;
    if (distance > 62) [[unlikely]]
        return addFarApart(
            larger, {larger.sign ^ a.sign ^ b.sign, larger.exponent - distance, smaller}, status);
    // Within 62 places nothing is shifted out, and neither shift reaches 64.
    const UInt128 bottom = words(smaller >> (distance + 1), smaller << (63 - distance));
    return addAligned(larger, bottom, differenceMask(a, b), status);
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
        return extendedOf(roundAndPack(value.sign, value.exponent, value.significand, 0, status));
    }
    return extendedOf(addUnpacked(unpack(a), unpack(b), status));
}

Extended add(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return addSpecial(a, b, false, status);
    return extendedOf(addUnpacked(fields(a), fields(b), status));
}

Extended subtract(Extended a, Extended b, FpuStatus& status) {
    if (!isOrdinary(a) || !isOrdinary(b)) [[unlikely]]
        return addSpecial(a, b, true, status);
    return extendedOf(addUnpacked(fields(a), fields(negated(b)), status));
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
// pipelined), gives a reciprocal good to 51 bits; its product with a gives an estimate within
// 2^13, and one exact remainder and its product with the reciprocal add what is left over,
// with 46 bits of fraction and an error below 2^-36. Within 2^-30 of a halfway point, or at
// the edges of the exponent range, the remainder is corrected exactly instead.
constexpr int fractionBits = 46;
constexpr std::uint64_t halfWayMargin = std::uint64_t{1} << (64 - 30);

// The exact quotient and remainder from an estimate within one: `rest`, the remainder of the
// estimate, lies in (-divisor, 2 divisor) as a two's complement.
[[gnu::noinline]] Result divideExactly(std::uint32_t sign, int exponent, std::uint64_t estimate,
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

[[gnu::always_inline]] inline Result divideUnpacked(Unpacked a, Unpacked b, FpuStatus& status) {
    const std::uint64_t shift = a.significand < b.significand ? 1 : 0;
    const UInt128 dividend = (static_cast<UInt128>(a.significand >> (1 - shift)) << 64) |
                             ((a.significand << 63) & (shift - 1));
    const std::uint32_t sign = a.sign ^ b.sign;
    const int exponent = a.exponent - b.exponent + extendedBias - static_cast<int>(shift);
    // The top 53 bits of b as a double in [1, 2), exactly, put together from its bits with no
    // conversion; the reciprocal, in [1/2, 1], read back from its bits the same way: less the
    // bits of 1/4 they are its value times 2^53. Shifted up by 9 that is 2^125 / b within a
    // relative 1.5 2^-52 (2^-52 from the lost bits, 2^-53 from rounding).
    const auto bitsOf = [](double value) { return std::bit_cast<std::uint64_t>(value); };
    const double divisor = std::bit_cast<double>((b.significand >> 11) + bitsOf(0.5));
    const std::uint64_t reciprocal = (bitsOf(1.0 / divisor) - bitsOf(0.25)) << 9;
    // a times the reciprocal is x 2^(62-s) within the same relative error: x within 1.5 2^12.
    // Lowered by 2^14 the estimate is below x by more than 2^13 and less than 2^15, so its
    // remainder is positive and below 2^79. (An estimate that passes 2^64 before it is lowered
    // wraps round and comes back below it.)
    const UInt128 scaled = static_cast<UInt128>(a.significand) * reciprocal;
    const std::uint64_t estimate =
        ((high(scaled) << (2 + shift)) | (low(scaled) >> (62 - shift))) - (1 << 14);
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
