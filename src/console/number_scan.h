#pragma once
// The reading of typed numbers: the number syntax of a typed line (decimal with exponent
// letters, base-16 and base-8 forms, type suffixes) and its value as a `Single`.
//
// Everything works in place on the line and allocates nothing. A decimal number is read as
// at most 18 significant digits (the rest dropped, not rounded) times a power of ten, scaled
// in extended precision, then rounded to double precision, then to single precision.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fpu/extended.h"

namespace bitrate {

enum class NumberBase : std::uint8_t { octal = 8, decimal = 10, hexadecimal = 16 };

// The space, the tab and the line feed.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline std::size_t skipBlanks(std::string_view line, std::size_t position) {
    while (position < line.size() && isBlank(line[position])) ++position;
    return position;
}

// One number read from a line.
struct ScannedNumber {
    double value = 0;        // an infinity of the number's sign when it overflows
    bool overflow = false;   // does not fit in double precision (or, in base 16 or 8, in 32 bits)
    std::int32_t whole = 0;  // the whole-number reading, when the text is one
    bool notWhole16 = true;  // clear only for a whole number in -32768 ... 32767
    bool notWhole32 = true;  // clear only for a whole number in -2^31 ... 2^31 - 1
    std::size_t end = 0;     // just behind the number (and, in base 10, its trailing blanks)
};

// Reads the number that starts at `position`. Base 10 skips blanks anywhere inside the
// number; base 16 and 8 (the text behind the "&H", "&O" or "&" prefix) skip none, and a
// value in 0 ... FFFF hex not directly followed by "&" reads as a 16-bit two's-complement
// integer. Never raises.
ScannedNumber scanNumber(const FpuBackend& fpu, std::string_view line, std::size_t position,
                         NumberBase base);

// The value of a decimal number read as `significand` x 10^k, where `significand` holds 18
// digits (10^17 <= significand < 10^18) and k lies in -346 ... 314: the significand is
// scaled in extended precision with rounded table constants, then rounded to double
// precision with the given sign. `overflow` when the magnitude rounds past the largest
// double; the value is then an infinity.
struct DecimalValue {
    double value = 0;
    bool overflow = false;
};
DecimalValue scaleDecimal(const FpuBackend& fpu, std::uint64_t significand, int k, bool negative);

// Whole numbers below this magnitude are taken as they are, without the scaling, which
// gives exactly them.
constexpr std::uint32_t directWholeLimit = std::uint32_t{1} << 24;

// One numeric item of a line, delivered as a `Single`: blanks, the base prefix, the number,
// its type suffix. Raises error 13 for a suffix that the number does not meet and error 6
// for a magnitude too large for single precision.
struct ConvertedSingle {
    Single value = 0;
    std::size_t end = 0;  // just behind the item
};
ConvertedSingle convertSingleItem(const FpuBackend& fpu, std::string_view line,
                                  std::size_t position);

}  // namespace bitrate
