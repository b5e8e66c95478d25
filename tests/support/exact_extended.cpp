/*
 * Converts between MPFR numbers and extended values for exact comparisons, and lists the
 * arithmetic backends that tests run over.
 */
#include "support/exact_extended.h"

#include <gmp.h>

#include <stdexcept>

namespace bitrate {

Extended extendedFromMpfr(mpfr_srcptr x) {
    mpfr_t rounded;
    mpfr_init2(rounded, 64);
    mpfr_set(rounded, x, MPFR_RNDN);
    mpz_t significand;
    mpz_init(significand);
    long exponent = mpfr_get_z_2exp(significand, rounded);
    const bool negative = mpz_sgn(significand) < 0;
    mpz_abs(significand, significand);
    const auto bits = static_cast<long>(mpz_sizeinbase(significand, 2));
    // Puts the leading one in bit 63; the exponent drops by the same count, so the value is
    // unchanged.
    mpz_mul_2exp(significand, significand, static_cast<mp_bitcnt_t>(64 - bits));
    exponent -= 64 - bits;
    const std::uint64_t top = mpz_getlimbn(significand, 0);
    // Freed before the range check, so its throw leaks nothing.
    mpz_clear(significand);
    mpfr_clear(rounded);
    // For 1, top is 2^63 and exponent is -63, so the field is extendedBias itself.
    const long biased = exponent + 63 + extendedBias;
    if (biased <= 0 || biased >= 0x7FFF) throw std::range_error("outside the normal range");
    return {top, static_cast<std::uint16_t>((negative ? extendedSignBit : 0) | biased)};
}

void mpfrFromExtended(mpfr_ptr result, Extended x) {
    static_assert(sizeof(unsigned long) == sizeof x.significand);
    // A denormal's field 0 stands for the exponent of field 1. The sign is set apart so that
    // -0 stays negative.
    const int field = biasedExponent(x) == 0 ? 1 : biasedExponent(x);
    mpfr_set_ui_2exp(result, x.significand, field - extendedBias - 63, MPFR_RNDN);
    mpfr_setsign(result, result, isNegative(x), MPFR_RNDN);
}

// Leaves a missing hardware backend out, while fpuBackendParameters keeps its nullptr so that the
// test shows as skipped.
std::vector<const FpuBackend*> fpuBackends() {
    std::vector<const FpuBackend*> backends;
    if (hardwareFpu() != nullptr) backends.push_back(hardwareFpu());
    backends.push_back(&softwareFpu);
    return backends;
}

std::vector<const FpuBackend*> fpuBackendParameters() { return {hardwareFpu(), &softwareFpu}; }

// Compares with the software model only, so a nullptr parameter is named "hardware" too.
std::string fpuBackendName(const testing::TestParamInfo<const FpuBackend*>& info) {
    return info.param == &softwareFpu ? "software" : "hardware";
}

}  // namespace bitrate
