/*
 * Computes the expected text of a value in two steps: expectedSingleText settles the special
 * values and finds the rounded digits with their decimal exponent, then layOut chooses between
 * plain and exponent form.
 */
#include "support/single_text_oracle.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace bitrate {
namespace {

// Digits (no trailing zero) of d1.d2d3... x 10^scientific in the shown form.
std::string layOut(const std::string& digits, long scientific) {
    const long n = static_cast<long>(digits.size());
    const long afterPoint = n - 1 - scientific;
    // Digits 16384 with exponent 7 give 1.6384E+07. Digits 1234567 with exponent -3 would need
    // nine decimals, so they give 1.234567E-03.
    if (scientific <= 6 && afterPoint <= 7) {
        if (scientific < 0)
            return "." + std::string(static_cast<std::size_t>(-scientific - 1), '0') + digits;
        std::string whole = digits.substr(0, static_cast<std::size_t>(std::min(n, scientific + 1)));
        whole.append(static_cast<std::size_t>(std::max(0L, scientific + 1 - n)), '0');
        if (afterPoint <= 0) return whole;
        return whole + "." + digits.substr(static_cast<std::size_t>(scientific + 1));
    }
    std::string text = digits.substr(0, 1);
    if (n > 1) text += "." + digits.substr(1);
    const long magnitude = std::labs(scientific);
    text += scientific < 0 ? "E-" : "E+";
    if (magnitude < 10) text += "0";
    return text + std::to_string(magnitude);
}

}  // namespace

std::string expectedSingleText(Single value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::string sign = std::signbit(value) ? "-" : " ";
    if (std::isinf(value)) return sign + "1.#INF";
    if (std::isnan(value)) return bits == 0xFFC00000u ? "-1.#IND" : sign + "1.#NAN";
    if (value == 0) return " 0";

    // Eight digits cut toward zero decide the half-up rounding to seven.
    mpfr_t exact;
    // 32 bits hold the 24-bit significand exactly, so the only rounding is the cut to eight
    // digits.
    mpfr_init2(exact, 32);
    mpfr_set_flt(exact, std::fabs(value), MPFR_RNDN);
    char eight[16];
    mpfr_exp_t exponent = 0;
    mpfr_get_str(eight, &exponent, 10, 8, exact, MPFR_RNDZ);
    mpfr_clear(exact);
    long seven = std::stol(std::string(eight, 7));
    // MPFR puts the decimal point before the first digit, hence one less here.
    long scientific = exponent - 1;
    if (eight[7] >= '5') ++seven;
    // A carry can add a digit: 0.01 is stored slightly low and gives 99999997, which rounds to
    // 10000000 and becomes 1000000 with exponent -2, shown as .01.
    if (seven == 10000000) {
        seven = 1000000;
        ++scientific;
    }
    std::string digits = std::to_string(seven);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return sign + layOut(digits, scientific);
}

}  // namespace bitrate
