// The hardware backend: the x87 coprocessor, reached through `long double`, which on
// x86-64 with g++ and clang is the 80-bit extended format itself.
#include "fpu/extended.h"

#include <cfloat>
#include <cstring>

namespace bitrate {

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

namespace {

static_assert(sizeof(long double) == 16 && LDBL_MAX_EXP == 16384);

long double toNative(Extended x) {
    long double native = 0;
    std::memcpy(&native, static_cast<const void*>(&x), 10);
    return native;
}

Extended fromNative(long double native) {
    Extended x;
    std::memcpy(static_cast<void*>(&x), &native, 10);
    return x;
}

// The conditions are read off the operands and the result rather than the status word,
// which would need clearing and reading around every operation. Invalid: an unsupported
// encoding or a signalling NaN among the operands, or a NaN made from operands that are not
// NaNs. Overflow: an infinity made from finite operands (other than by dividing by zero).
bool isInvalid(Extended a, Extended b, Extended result) {
    if (!isNaN(result)) return false;
    return isUnsupported(a) || isUnsupported(b) || isSignallingNaN(a) || isSignallingNaN(b) ||
           (!isNaN(a) && !isNaN(b));
}

bool isFinite(Extended x) { return biasedExponent(x) != 0x7FFF; }

void noteConditions(Extended a, Extended b, Extended result, FpuStatus& status) {
    if (isInvalid(a, b, result)) status.invalid = true;
    if (isInfinity(result) && isFinite(a) && isFinite(b)) status.overflow = true;
}

Extended x87Add(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) + toNative(b));
    noteConditions(a, b, result, status);
    return result;
}

Extended x87Subtract(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) - toNative(b));
    noteConditions(a, b, result, status);
    return result;
}

Extended x87Multiply(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) * toNative(b));
    noteConditions(a, b, result, status);
    return result;
}

Extended x87Divide(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) / toNative(b));
    if (isZero(b) && !isZero(a) && isFinite(a) && !isUnsupported(a)) {
        status.divideByZero = true;
        return result;
    }
    noteConditions(a, b, result, status);
    return result;
}

// Storing refuses what an operation would: a signalling NaN or an unsupported encoding.
void noteNarrowing(Extended x, bool infiniteResult, FpuStatus& status) {
    if (isSignallingNaN(x) || isUnsupported(x)) status.invalid = true;
    if (infiniteResult && isFinite(x)) status.overflow = true;
}

Single x87ToSingle(Extended x, FpuStatus& status) {
    const auto result = static_cast<Single>(toNative(x));
    noteNarrowing(x, __builtin_isinf(result), status);
    return result;
}

double x87ToDouble(Extended x, FpuStatus& status) {
    const auto result = static_cast<double>(toNative(x));
    noteNarrowing(x, __builtin_isinf(result), status);
    return result;
}

std::uint16_t x87EnterConversionMode() {
    std::uint16_t saved = 0;
    asm volatile("fnstcw %0" : "=m"(saved));
    // Precision control 11 (64-bit significand), rounding control 00 (nearest); masks kept.
    const std::uint16_t conversion = static_cast<std::uint16_t>((saved & ~0x0F00) | 0x0300);
    asm volatile("fldcw %0" : : "m"(conversion));
    return saved;
}

void x87RestoreMode(std::uint16_t saved) { asm volatile("fldcw %0" : : "m"(saved)); }

const FpuBackend x87Fpu = {
    "x87",         x87Add,         x87Subtract,           x87Multiply, x87Divide,
    x87ToSingle,   x87ToDouble,    x87EnterConversionMode, x87RestoreMode,
};

}  // namespace

const FpuBackend* hardwareFpu() { return &x87Fpu; }

#else

const FpuBackend* hardwareFpu() { return nullptr; }

#endif

}  // namespace bitrate
