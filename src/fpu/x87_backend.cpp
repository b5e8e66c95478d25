// The hardware backend: the x87 coprocessor itself, on x86-64, where `long double` is its
// 80-bit format. `Extended` has the register's memory layout, so each operation loads its
// operands straight from the values (fldt), works in the registers and stores the result
// (fstpt); going through `long double` variables instead costs the compiler extra copies
// that stall on partial stores, more than doubling the time of an operation.
#include "fpu/coprocessor_rules.h"

#include <cfloat>
#include <cstddef>

namespace bitrate {

#if defined(__x86_64__) && LDBL_MANT_DIG == 64

namespace {

static_assert(sizeof(long double) == 16 && LDBL_MAX_EXP == 16384);
static_assert(offsetof(Extended, significand) == 0 && offsetof(Extended, signExponent) == 8);

// st(0) = a, st(1) = b; the operation leaves st(0) op st(1) in st(0), which is stored, and
// b is dropped. The non-popping form with st(0) as destination has no reversed spellings.
// Volatile: the result depends on the control word, which other statements set.
#define BITRATE_X87_OPERATION(instruction)                                                         \
    Extended result;                                                                               \
    asm volatile("fldt %2\n\tfldt %1\n\t" instruction " %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)" \
                 : "=m"(result)                                                                    \
                 : "m"(a), "m"(b)                                                                  \
                 : "st", "st(1)");                                                                 \
    return result

Extended multiplyNative(Extended a, Extended b) { BITRATE_X87_OPERATION("fmul"); }
Extended addNative(Extended a, Extended b) { BITRATE_X87_OPERATION("fadd"); }
Extended subtractNative(Extended a, Extended b) { BITRATE_X87_OPERATION("fsub"); }
Extended divideNative(Extended a, Extended b) { BITRATE_X87_OPERATION("fdiv"); }

#undef BITRATE_X87_OPERATION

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
    const Extended result = addNative(a, b);
    noteConditions(a, b, result, status);
    return result;
}

Extended x87Subtract(Extended a, Extended b, FpuStatus& status) {
    const Extended result = subtractNative(a, b);
    noteConditions(a, b, result, status);
    return result;
}

Extended x87Multiply(Extended a, Extended b, FpuStatus& status) {
    const Extended result = multiplyNative(a, b);
    noteConditions(a, b, result, status);
    return result;
}

Extended x87Divide(Extended a, Extended b, FpuStatus& status) {
    const Extended result = divideNative(a, b);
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
    Single result;
    asm volatile("fldt %1\n\tfstps %0" : "=m"(result) : "m"(x) : "st");
    noteNarrowing(x, __builtin_isinf(result), status);
    return result;
}

double x87ToDouble(Extended x, FpuStatus& status) {
    double result;
    asm volatile("fldt %1\n\tfstpl %0" : "=m"(result) : "m"(x) : "st");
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
    "x87",          x87Add,      x87Subtract, x87Multiply,
    x87Divide,      x87ToSingle, x87ToDouble, x87EnterConversionMode,
    x87RestoreMode,
};

}  // namespace

const FpuBackend* hardwareFpu() { return &x87Fpu; }

#else

const FpuBackend* hardwareFpu() { return nullptr; }

#endif

}  // namespace bitrate
