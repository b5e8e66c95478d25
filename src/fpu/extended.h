#pragma once
// The 80-bit extended format of the numeric coprocessor, and the arithmetic on it.
//
// Every operation rounds its exact result to a 64-bit significand, to nearest, ties to even.
// Nothing traps: an operation notes the conditions the caller must act on in an
// `FpuStatus` that the caller owns. Two backends give the same bits for every operand: the
// hardware, where `long double` is the x87 format, and a software model built everywhere.
#include <bit>
#include <limits>
#include <cstdint>

#include "base/uint128.h"

namespace bitrate {

// A `Single` is an IEEE-754 binary32 value; every numeric variable of the program is one.
using Single = float;
static_assert(sizeof(Single) == 4 && std::numeric_limits<Single>::is_iec559);

// The coprocessor's own layout: the significand with its explicit integer bit (bit 63), then
// the sign (bit 15) and the exponent biased by 16383 (bits 0-14).
struct Extended {
    std::uint64_t significand = 0;
    std::uint16_t signExponent = 0;

    friend bool operator==(const Extended&, const Extended&) = default;
};

constexpr int extendedBias = 16383;
constexpr std::uint16_t extendedSignBit = 0x8000;
constexpr std::uint16_t extendedExponentMask = 0x7FFF;
constexpr std::uint64_t extendedIntegerBit = std::uint64_t{1} << 63;

constexpr bool isNegative(Extended x) { return (x.signExponent & extendedSignBit) != 0; }
constexpr int biasedExponent(Extended x) { return x.signExponent & extendedExponentMask; }
constexpr bool isZero(Extended x) { return biasedExponent(x) == 0 && x.significand == 0; }
constexpr bool isNaN(Extended x) {
    return biasedExponent(x) == 0x7FFF && (x.significand << 1) != 0;
}
constexpr bool isInfinity(Extended x) {
    return biasedExponent(x) == 0x7FFF && x.significand == extendedIntegerBit;
}
constexpr Extended negated(Extended x) {
    return {x.significand, static_cast<std::uint16_t>(x.signExponent ^ extendedSignBit)};
}
constexpr Extended absolute(Extended x) {
    return {x.significand, static_cast<std::uint16_t>(x.signExponent & extendedExponentMask)};
}

// Conditions an operation met that the floating-point rule raises on. They accumulate until
// the caller clears them; inexact results, underflow and subnormal operands set nothing.
struct FpuStatus {
    bool invalid = false;       // 0/0, inf-inf, 0 x inf, a signalling NaN operand
    bool divideByZero = false;  // a finite non-zero value divided by zero
    bool overflow = false;      // a rounded result too large for its format

    friend bool operator==(const FpuStatus&, const FpuStatus&) = default;
};

// Exact conversions: every value of these types is an extended value.
Extended extendedFromSingle(Single value);
Extended extendedFromDouble(double value);
Extended extendedFromInteger(std::int64_t value);
Extended extendedFromUnsigned(std::uint64_t value);

enum class Ordering : std::uint8_t { less, equal, greater, unordered };
Ordering compare(Extended a, Extended b);

// One backend: the same operations, the same bits.
struct FpuBackend {
    const char* name;
    Extended (*add)(Extended a, Extended b, FpuStatus& status);
    Extended (*subtract)(Extended a, Extended b, FpuStatus& status);
    Extended (*multiply)(Extended a, Extended b, FpuStatus& status);
    Extended (*divide)(Extended a, Extended b, FpuStatus& status);
    // Rounded to nearest, ties to even, subnormal results allowed; `overflow` when the
    // rounded magnitude of a finite value reaches the format's 2^emax+1.
    Single (*toSingle)(Extended x, FpuStatus& status);
    double (*toDouble)(Extended x, FpuStatus& status);
    // The conversions of numbers to and from text set 64-bit precision and rounding to
    // nearest for themselves (keeping the exception masks) and put the caller's mode back.
    std::uint16_t (*enterConversionMode)();
    void (*restoreMode)(std::uint16_t saved);
};

extern const FpuBackend softwareFpu;
// The x87 backend, or nullptr where `long double` is not the 80-bit format.
const FpuBackend* hardwareFpu();

// The one switch: the start-up asks for the software model when it finds "NO87=".
const FpuBackend& selectFpu(bool softwareAsked);

// Keeps the conversion mode for a scope and puts the caller's mode back after it.
class ConversionModeScope {
public:
    explicit ConversionModeScope(const FpuBackend& fpu)
        : fpu_(fpu), saved_(fpu.enterConversionMode()) {}
    ~ConversionModeScope() { fpu_.restoreMode(saved_); }
    ConversionModeScope(const ConversionModeScope&) = delete;
    ConversionModeScope& operator=(const ConversionModeScope&) = delete;

private:
    const FpuBackend& fpu_;
    std::uint16_t saved_;
};

}  // namespace bitrate
