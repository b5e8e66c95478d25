// Numbers exactly as written, against GMP's rationals: random decimal numbers in every
// written form the dialogue takes, the hexadecimal and octal forms, and the sums, products
// and quotients the whole bytes are made of.
#include "calculator/exact_decimal.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/errors.h"
#include "console/numeric_entry.h"
#include "fpu/extended.h"

namespace bitrate {
namespace {

// Owns one GMP rational, set to 0 on construction and cleared once at the end. A copy would share
// the same memory and clear it twice, so copying is ruled out.
struct Mpq {
    mpq_t value;
    Mpq() { mpq_init(value); }
    ~Mpq() { mpq_clear(value); }
    Mpq(const Mpq&) = delete;
    Mpq& operator=(const Mpq&) = delete;
};

// digits x 10^exponent, `digits` a string of decimal digits.
void setDecimal(Mpq& q, const std::string& digits, long exponent) {
    mpz_t power;
    mpz_init(power);
    // GMP's power takes an unsigned exponent, so only the size is used here; the sign then decides
    // whether the power multiplies the numerator or becomes the denominator. 125 and -2 give
    // 125/100, reduced to 5/4.
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    // mpz_set_str refuses an empty string, so no digits count as 0.
    mpz_set_str(mpq_numref(q.value), digits.empty() ? "0" : digits.c_str(), 10);
    // The target may still hold an earlier value, so its denominator is reset too.
    mpz_set_ui(mpq_denref(q.value), 1);
    if (exponent >= 0) {
        mpz_mul(mpq_numref(q.value), mpq_numref(q.value), power);
    } else {
        mpz_set(mpq_denref(q.value), power);
    }
    // mpq_equal and the mpq arithmetic expect lowest terms, which writing the two parts directly
    // does not give.
    mpq_canonicalize(q.value);
    mpz_clear(power);
}

void toMpq(const ExactDecimal& x, Mpq& q) { setDecimal(q, decimalDigits(x.digits), x.exponent); }

// The value of a text as exactText writes it: digits with perhaps a point.
void fromText(const std::string& text, Mpq& q) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos) {
        setDecimal(q, text, 0);
        return;
    }
    // "12.34" becomes the digits 1234 with the exponent -(5 - 2 - 1) = -2.
    setDecimal(q, text.substr(0, point) + text.substr(point + 1),
               -static_cast<long>(text.size() - point - 1));
}

std::string textOf(const Mpq& q) {
    // Given no buffer, GMP allocates the text itself, with malloc by default, so it is copied and
    // then freed.
    char* text = mpq_get_str(nullptr, 10, q.value);
    std::string result(text);
    free(text);
    return result;
}

std::string randomDigits(std::mt19937& random, std::size_t most) {
    // The length runs from 0 to `most`, so an empty string and leading zeros both occur.
    std::string digits(random() % (most + 1), '0');
    for (char& c : digits) c = static_cast<char>('0' + random() % 10);
    return digits;
}

// The text with blanks put between its characters here and there, as the dialogue allows
// inside a decimal number.
std::string withBlanks(std::mt19937& random, const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (random() % 8 == 0) out += random() % 2 ? ' ' : '\t';
    }
    return out;
}

// Keeps the random test to texts that the ordinary reading accepts with a value other than zero: a
// false return, a thrown error and an underflow to 0 all count as no. That is why the caller can
// pass false as exactNumber's second argument, which elsewhere is `value == 0`.
bool readsAsNonzeroSingle(const std::string& text) {
    Single value = 0;
    try {
        return convertItems(softwareFpu, text, EntryDescriptor{oneSingleItem}, {&value, 1}) &&
               value != 0;
    } catch (const RunTimeError&) {
        return false;  // Overflow, Type mismatch: refused before it is read exactly
    }
}

TEST(ExactNumber, EveryWrittenDecimalFormIsReadWithAllItsDigits) {
    std::mt19937 random(20270106);
    int read = 0;
    for (int run = 0; run < 20000; ++run) {
        const std::string whole = randomDigits(random, 30), fraction = randomDigits(random, 40);
        // From -70 to 49, which with up to 30 whole digits goes past a Single's range at both
        // ends; such texts are skipped below.
        const long exponent = static_cast<long>(random() % 120) - 70;
        std::string text = random() % 2 ? "+" : "";
        text += withBlanks(random, whole);
        if (!fraction.empty() || random() % 2) text += "." + withBlanks(random, fraction);
        if (exponent != 0 || random() % 2) {
            text += "EeDd"[random() % 4];
            text += exponent < 0 ? "-" : random() % 2 ? "+" : "";
            text += std::string(random() % 3, '0') + std::to_string(std::labs(exponent));
        }
        if (random() % 4 == 0) text += random() % 2 ? "!" : "#";
        text = std::string(random() % 2, ' ') + text + std::string(random() % 2, ' ');
        if (text.size() > 255 || !readsAsNonzeroSingle(text)) continue;
        ++read;
        SCOPED_TRACE(text);
        Mpq expected, got, shown;
        // Built from the parts as they were before blanks went in: 12.345E3 is the digits 12345
        // with the exponent 3 - 3 = 0.
        setDecimal(expected, whole + fraction, exponent - static_cast<long>(fraction.size()));
        const ExactDecimal exact = exactNumber(text, false);
        toMpq(exact, got);
        EXPECT_TRUE(mpq_equal(got.value, expected.value)) << textOf(got) << " " << textOf(expected);
        const std::string written = exactText(exact);
        fromText(written, shown);
        EXPECT_TRUE(mpq_equal(shown.value, expected.value)) << written;
        EXPECT_NE(written.back(), '.');
        if (written.find('.') != std::string::npos) {
            EXPECT_NE(written.back(), '0') << written;
        }
    }
    // Without a least count the test would also pass if nearly every text were skipped.
    EXPECT_GT(read, 8000);
}

TEST(ExactNumber, TheBasedFormsAreTheirSixteenOrThirtyTwoBitReading) {
    struct Case {
        const char* text;
        const char* exact;
    };
    // The exact reading keeps the size without the sign: &H8000 is -32768 in 16 bits and gives
    // 32768. The closing & of &HFFFF& makes it 32 bits wide, so it is 65535 and not -1.
    const Case cases[] = {
        {"&HFF", "255"},      {"&hff", "255"},      {"&O17", "15"},
        {"&17", "15"},        {"&H7FFF", "32767"},  {"&H8000", "32768"},  // -32768
        {"&HFFFF&", "65535"}, {"&H10000", "65536"}, {"&H7FFFFFFF", "2147483647"},
        {"&H-10", "16"},      {" &H1F% ", "31"},    {"&HFFFFFFFF", "1"},  // -1
        {"1E-50", "0"},  // 0 as a Single, and so exactly
    };
    for (const Case& c : cases) {
        Single value = 0;
        ASSERT_TRUE(convertItems(softwareFpu, c.text, EntryDescriptor{oneSingleItem}, {&value, 1}))
            << c.text;
        EXPECT_EQ(exactText(exactNumber(c.text, value == 0)), c.exact) << c.text;
    }
}

ExactDecimal randomExact(std::mt19937& random) {
    ExactDecimal x;
    const std::string digits = randomDigits(random, 60);
    // Appends one decimal digit: x becomes 10x + digit.
    for (const char c : digits) multiplyAdd(x.digits, 10, static_cast<std::uint32_t>(c - '0'));
    // The exponent runs from -301 to 38.
    x.exponent = static_cast<int>(random() % 340) - 301;
    return x;
}

TEST(ExactDecimalArithmetic, AgreesWithGmpRationals) {
    std::mt19937 random(20270107);
    for (int run = 0; run < 3000; ++run) {
        const ExactDecimal a = randomExact(random), b = randomExact(random);
        Mpq qa, qb, expected, got;
        toMpq(a, qa);
        toMpq(b, qb);
        SCOPED_TRACE(textOf(qa) + " and " + textOf(qb));
        mpq_add(expected.value, qa.value, qb.value);
        toMpq(exactSum(a, b), got);
        EXPECT_TRUE(mpq_equal(got.value, expected.value));
        mpq_mul(expected.value, qa.value, qb.value);
        toMpq(exactProduct(a, b), got);
        EXPECT_TRUE(mpq_equal(got.value, expected.value));
        // Asked only when a is at least b, since the digits carry no sign.
        if (mpq_cmp(qa.value, qb.value) >= 0) {
            mpq_sub(expected.value, qa.value, qb.value);
            toMpq(exactDifference(a, b), got);
            EXPECT_TRUE(mpq_equal(got.value, expected.value));
        }
        mpz_t whole;
        mpz_init(whole);
        // Rounds down, so 7/2 would give 3.
        mpz_fdiv_q(whole, mpq_numref(qa.value), mpq_denref(qa.value));
        char* text = mpz_get_str(nullptr, 10, whole);
        EXPECT_EQ(decimalDigits(exactFloor(a)), text);
        free(text);
        // randomDigits can return nothing or only zeros, and GMP cannot divide by zero.
        if (mpq_sgn(qb.value) != 0) {
            mpq_div(expected.value, qa.value, qb.value);
            // Rounds up, so 7/2 would give 4, while an exact quotient stays as it is.
            mpz_cdiv_q(whole, mpq_numref(expected.value), mpq_denref(expected.value));
            text = mpz_get_str(nullptr, 10, whole);
            EXPECT_EQ(decimalDigits(exactCeilingOfQuotient(a, b)), text);
            free(text);
        }
        mpz_clear(whole);
    }
}

}  // namespace
}  // namespace bitrate
