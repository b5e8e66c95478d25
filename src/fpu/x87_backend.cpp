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

// The conditions are read off the operands and the result rather than the status word:
// a NaN result from operands that are not NaN is an invalid operation.
void noteInvalid(Extended a, Extended b, Extended result, FpuStatus& status) {
    if (!isNaN(result)) return;
    const auto signalling = [](Extended x) { return isNaN(x) && (x.significand & (std::uint64_t{1} << 62)) == 0; };
    if ((!isNaN(a) && !isNaN(b)) || signalling(a) || signalling(b)) status.invalid = true;
}

Extended x87Add(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) + toNative(b));
    noteInvalid(a, b, result, status);
    return result;
}

Extended x87Subtract(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) - toNative(b));
    noteInvalid(a, b, result, status);
    return result;
}

Extended x87Multiply(Extended a, Extended b, FpuStatus& status) {
    const Extended result = fromNative(toNative(a) * toNative(b));
    noteInvalid(a, b, result, status);
    return result;
}

Extended x87Divide(Extended a, Extended b, FpuStatus& status) {
    if (isZero(b) && !isZero(a) && biasedExponent(a) != 0x7FFF) status.divideByZero = true;
    const Extended result = fromNative(toNative(a) / toNative(b));
    noteInvalid(a, b, result, status);
    return result;
}

Single x87ToSingle(Extended x, FpuStatus& status) {
    const auto result = static_cast<Single>(toNative(x));
    if (__builtin_isinf(result) && biasedExponent(x) != 0x7FFF) status.overflow = true;
    return result;
}

double x87ToDouble(Extended x, FpuStatus& status) {
    const auto result = static_cast<double>(toNative(x));
    if (__builtin_isinf(result) && biasedExponent(x) != 0x7FFF) status.overflow = true;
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
