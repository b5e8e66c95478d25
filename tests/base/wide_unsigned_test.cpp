// Wide whole numbers against GMP: sums, differences, products, long division and decimal
// digits of random operands from one limb to near the capacity, the divisions with divisors
// whose top limb makes the quotient estimate too large.
#include "base/wide_unsigned.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace bitrate {
namespace {

// Owns one GMP number. Copying is deleted because two copies would clear the same storage.
struct Mpz {
    mpz_t value;
    Mpz() { mpz_init(value); }
    ~Mpz() { mpz_clear(value); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

// The -1 tells GMP that the least significant limb comes first; the zeros after the size mean
// native byte order and no unused bits. A length of 0 imports as zero.
void toMpz(const WideUnsigned& x, Mpz& out) {
    mpz_import(out.value, x.length, -1, sizeof(std::uint32_t), 0, 0, x.limbs.data());
}

// Given a null buffer, GMP allocates the text itself, by default with malloc, hence the free.
std::string decimalOf(const Mpz& x) {
    char* text = mpz_get_str(nullptr, 10, x.value);
    std::string result(text);
    free(text);
    return result;
}

std::string decimalOf(const WideUnsigned& x) {
    Mpz m;
    toMpz(x, m);
    return decimalOf(m);
}

// A random number of `limbs` limbs, its limbs often all ones or zeros, where carries and
// borrows run far.
WideUnsigned randomWide(std::mt19937& random, std::size_t limbs) {
    WideUnsigned x;
    for (std::size_t i = 0; i < limbs; ++i) {
        const unsigned kind = random() % 4;
        x.limbs[i] = kind == 0 ? 0xFFFFFFFF : kind == 1 ? 0 : static_cast<std::uint32_t>(random());
    }
    // Top limbs may have come out zero. The length is cut back to the highest nonzero limb, so a
    // number whose limbs are all zero ends with length 0.
    x.length = limbs;
    while (x.length > 0 && x.limbs[x.length - 1] == 0) --x.length;
    return x;
}

TEST(WideUnsigned, AgreesWithGmpOnEveryOperation) {
    std::mt19937 random(20270105);
    for (int run = 0; run < 3000; ++run) {
        // At most 63 limbs each, so that every result fits in the 128 limbs of capacity: the
        // largest, the dividend below, is 63 limbs times at most 64, which makes 127.
        const std::size_t aLimbs = 1 + random() % 63, bLimbs = 1 + random() % 63;
        const WideUnsigned a = randomWide(random, aLimbs), b = randomWide(random, bLimbs);
        Mpz ma, mb, expected;
        toMpz(a, ma);
        toMpz(b, mb);
        SCOPED_TRACE(decimalOf(ma) + " and " + decimalOf(mb));
        EXPECT_EQ(decimalDigits(a), decimalOf(ma));

        mpz_add(expected.value, ma.value, mb.value);
        EXPECT_EQ(decimalOf(sum(a, b)), decimalOf(expected));
        mpz_mul(expected.value, ma.value, mb.value);
        EXPECT_EQ(decimalOf(product(a, b)), decimalOf(expected));
        // The numbers are unsigned, so a difference is only asked for when it is not negative.
        if (compare(a, b) >= 0) {
            mpz_sub(expected.value, ma.value, mb.value);
            EXPECT_EQ(decimalOf(difference(a, b)), decimalOf(expected));
        }
        // mpz_cmp promises only a sign, so it is folded to -1, 0 or 1 before the comparison.
        EXPECT_EQ(compare(a, b), mpz_cmp(ma.value, mb.value) < 0   ? -1
                                 : mpz_cmp(ma.value, mb.value) > 0 ? 1
                                                                   : 0);
        if (!isZero(b)) {
            WideUnsigned quotient, remainder;
            // Built as a * (b + k) with k below 2^32, so the quotient is at least a, and a * k is
            // what usually leaves a remainder.
            const WideUnsigned dividend = product(a, sum(b, wideOf(random())));
            Mpz md, q, r;
            toMpz(dividend, md);
            divide(dividend, b, quotient, remainder);
            mpz_tdiv_qr(q.value, r.value, md.value, mb.value);
            EXPECT_EQ(decimalOf(quotient), decimalOf(q));
            EXPECT_EQ(decimalOf(remainder), decimalOf(r));
        }
        // From 1 to 0xFFFFFFFE, never a zero divisor.
        const auto small = static_cast<std::uint32_t>(1 + random() % 0xFFFFFFFE);
        WideUnsigned divided = a;
        const std::uint32_t rest = divideInPlace(divided, small);
        Mpz q;
        const unsigned long expectedRest = mpz_tdiv_q_ui(q.value, ma.value, small);
        EXPECT_EQ(decimalOf(divided), decimalOf(q));
        EXPECT_EQ(rest, expectedRest);
        const unsigned shift = random() % 200;
        mpz_mul_2exp(expected.value, ma.value, shift);
        EXPECT_EQ(decimalOf(shiftedLeft(a, shift)), decimalOf(expected));
        // Worked on a copy, since multiplyAdd changes its operand; a itself is the reference for
        // the other checks.
        WideUnsigned scaled = a;
        multiplyAdd(scaled, small, 7);
        mpz_mul_ui(expected.value, ma.value, small);
        mpz_add_ui(expected.value, expected.value, 7);
        EXPECT_EQ(decimalOf(scaled), decimalOf(expected));
    }
}

// Divisors whose top two limbs make the first estimate of a quotient limb two too large,
// and remainders of one below the divisor: the corrections of the long division.
TEST(WideUnsigned, TheLongDivisionCorrectsEveryEstimate) {
    WideUnsigned divisor;
    // Lowest limb first: the divisor is 0x80000000FFFFFFFF. Its top bit is already set, and an
    // estimate from the top limb alone ignores almost a whole unit of that limb.
    divisor.limbs = {0xFFFFFFFF, 0x80000000};
    divisor.length = 2;
    for (std::uint32_t low : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        WideUnsigned quotient = wideOf(0xFFFFFFFFFFFFFFFF);
        // The quotient is (2^64 - 1) * (2^32 - 1) + low, in limbs FFFFFFFE FFFFFFFF 00000001 for
        // low 0. With low 0xFFFFFFFF the carry runs through and gives FFFFFFFF 00000000 00000000.
        multiplyAdd(quotient, 0xFFFFFFFF, low);
        // The largest remainder there can be: the dividend is one short of the next multiple of
        // the divisor, so a quotient even one too large shows.
        const WideUnsigned remainder = difference(divisor, wideOf(1));
        const WideUnsigned dividend = sum(product(quotient, divisor), remainder);
        WideUnsigned q, r;
        divide(dividend, divisor, q, r);
        EXPECT_EQ(compare(q, quotient), 0) << decimalDigits(quotient);
        EXPECT_EQ(compare(r, remainder), 0);
    }
}

TEST(WideUnsigned, AResultBeyondTheCapacityIsRefusedNotCut) {
    // 2^4095 fills 128 limbs and has 1233 decimal digits. Multiplying it by 1 must still succeed,
    // although the operands' limb counts add up to 129, so the refusal has to depend on the value
    // of the result.
    const WideUnsigned top = shiftedLeft(wideOf(1), 4095);  // the highest bit there is
    EXPECT_EQ(decimalDigits(top).size(), 1233u);
    EXPECT_EQ(compare(product(top, wideOf(1)), top), 0);
    EXPECT_THROW(product(top, wideOf(2)), std::length_error);
    EXPECT_THROW(sum(top, top), std::length_error);
    EXPECT_THROW(shiftedLeft(top, 1), std::length_error);
    WideUnsigned scaled = top;
    EXPECT_THROW(multiplyAdd(scaled, 2, 0), std::length_error);
}

}  // namespace
}  // namespace bitrate
