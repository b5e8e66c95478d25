// Exact conversions into the extended format, comparison and the backend switch: these
// work on the value's own fields and are the same for both backends.
#include "fpu/extended.h"

#include <cstring>

#include "fpu/coprocessor_rules.h"

namespace bitrate {
namespace {

Extended packNormalised(bool negative, int unbiasedExponent, std::uint64_t significand) {
    const int shift = std::countl_zero(significand);
    return {significand << shift,
            static_cast<std::uint16_t>((negative ? extendedSignBit : 0) |
                                       (unbiasedExponent - shift + extendedBias))};
}

// Widens a binary interchange format (single or double) with `fractionBits` stored bits.
template <int fractionBits, int exponentBits, typename Bits>
Extended widen(Bits bits) {
    constexpr int bias = (1 << (exponentBits - 1)) - 1;
    constexpr Bits fractionMask = (Bits{1} << fractionBits) - 1;
    const bool negative = (bits >> (fractionBits + exponentBits)) != 0;
    const int exponent = static_cast<int>((bits >> fractionBits) & ((Bits{1} << exponentBits) - 1));
    const std::uint64_t fraction = static_cast<std::uint64_t>(bits & fractionMask);
    const std::uint16_t sign = negative ? extendedSignBit : 0;
    if (exponent == (1 << exponentBits) - 1) {
        // Infinity or NaN; a signalling NaN comes in quietened, as the coprocessor loads it.
        std::uint64_t significand = extendedIntegerBit | (fraction << (63 - fractionBits));
        if (fraction != 0) significand |= quietNaNBit;
        return {significand, static_cast<std::uint16_t>(sign | extendedExponentMask)};
    }
    if (exponent == 0) {
        if (fraction == 0) return {0, sign};
        return packNormalised(negative, 1 - bias - fractionBits + 63, fraction);
    }
    return {extendedIntegerBit | (fraction << (63 - fractionBits)),
            static_cast<std::uint16_t>(sign | (exponent - bias + extendedBias))};
}

}  // namespace

Extended extendedFromSingle(Single value) {
    return widen<23, 8>(std::bit_cast<std::uint32_t>(value));
}

Extended extendedFromDouble(double value) {
    return widen<52, 11>(std::bit_cast<std::uint64_t>(value));
}

Extended extendedFromUnsigned(std::uint64_t value) {
    if (value == 0) return {};
    return packNormalised(false, 63, value);
}

Extended extendedFromInteger(std::int64_t value) {
    if (value == 0) return {};
    const std::uint64_t magnitude =
        value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    return packNormalised(value < 0, 63, magnitude);
}

Ordering compare(Extended a, Extended b) {
    if (isNaN(a) || isNaN(b)) return Ordering::unordered;
    if (isZero(a) && isZero(b)) return Ordering::equal;
    const bool negativeA = isNegative(a);
    if (negativeA != isNegative(b)) return negativeA ? Ordering::less : Ordering::greater;
    // Same sign: order the magnitudes by exponent, then significand. A denormal's exponent
    // field is 0 and its integer bit clear, so the field order is the value order.
    const auto key = [](Extended x) {
        return (static_cast<UInt128>(biasedExponent(x)) << 64) | x.significand;
    };
    const auto magnitudeA = key(a), magnitudeB = key(b);
    if (magnitudeA == magnitudeB) return Ordering::equal;
    const bool aLarger = magnitudeA > magnitudeB;
    return aLarger != negativeA ? Ordering::greater : Ordering::less;
}

const FpuBackend& selectFpu(bool softwareAsked) {
    const FpuBackend* hardware = hardwareFpu();
    return softwareAsked || hardware == nullptr ? softwareFpu : *hardware;
}

}  // namespace bitrate
