#pragma once
// The coprocessor's own choices where the IEEE formats leave the encoding of special values
// open, kept in one place: the software model follows them, the widening of singles and
// doubles applies them, and the text of a number recognises what they give.
#include <cstdint>

#include "fpu/extended.h"

namespace bitrate {

// A NaN is quiet when the top bit of its fraction (bit 62 of the significand) is set, and
// signalling when it is clear; a signalling NaN that an operation meets comes out quiet.
constexpr std::uint64_t quietNaNBit = std::uint64_t{1} << 62;

// A NaN with its integer bit set and its quiet bit clear.
constexpr bool isSignallingNaN(Extended x) {
    return isNaN(x) && (x.significand & extendedIntegerBit) != 0 &&
           (x.significand & quietNaNBit) == 0;
}
constexpr Extended quietened(Extended x) { return {x.significand | quietNaNBit, x.signExponent}; }

// A non-zero exponent with the integer bit clear (unnormals, pseudo-infinities, pseudo-NaNs):
// the coprocessor refuses these as operands, an invalid operation.
constexpr bool isUnsupported(Extended x) {
    return biasedExponent(x) != 0 && (x.significand & extendedIntegerBit) == 0;
}

// The answer to an invalid operation on numbers: a negative quiet NaN with no other fraction
// bit set.
constexpr Extended defaultNaN{extendedIntegerBit | quietNaNBit,
                              extendedSignBit | extendedExponentMask};

// The default NaN in a binary interchange format with `fractionBits` stored bits and
// `exponentBits` of exponent: its sign and its leading fraction bits, as every NaN narrows.
template <typename Bits, int fractionBits, int exponentBits>
constexpr Bits defaultNaNBits() {
    constexpr Bits sign = Bits{isNegative(defaultNaN)} << (fractionBits + exponentBits);
    constexpr Bits exponent = ((Bits{1} << exponentBits) - 1) << fractionBits;
    return sign | exponent |
           static_cast<Bits>((defaultNaN.significand << 1) >> (64 - fractionBits));
}
static_assert(defaultNaNBits<std::uint32_t, 23, 8>() == 0xFFC00000);
static_assert(defaultNaNBits<std::uint64_t, 52, 11>() == 0xFFF8000000000000);

}  // namespace bitrate
