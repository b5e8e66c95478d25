// The reading of typed numbers: whole typed lines through the conversion, the fields of the
// number reading, an exact oracle on random decimal texts, and the direct whole-number path.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "console/number_scan.h"
#include "console/numeric_entry.h"
#include "base/errors.h"
#include "support/exact_extended.h"
#include "support/float_bits.h"
#include "support/x87_control.h"

namespace bitrate {
namespace {

// What a typed line comes to for one `Single` item.
struct Outcome {
    enum Kind { value, rejected, overflow, typeMismatch } kind;
    std::uint32_t bits = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    static const char* const names[] = {"value", "rejected", "Overflow", "Type mismatch"};
    *out << names[outcome.kind];
    if (outcome.kind == Outcome::value) {
        *out << " " << singleFromBits(outcome.bits) << " (0x" << std::hex << outcome.bits
             << std::dec << ")";
    }
}

Outcome accepted(Single value) { return {Outcome::value, bitsOf(value)}; }
Outcome acceptedBits(std::uint32_t bits) { return {Outcome::value, bits}; }
const Outcome rejected{Outcome::rejected};
const Outcome overflow{Outcome::overflow};
const Outcome typeMismatch{Outcome::typeMismatch};

Outcome convertLine(const FpuBackend& fpu, std::string_view line) {
    Single value = 0;
    try {
        if (!convertItems(fpu, line, EntryDescriptor{oneSingleItem}, {&value, 1})) {
            return rejected;
        }
        return accepted(value);
    } catch (const RunTimeError& error) {
        if (error.id == errorMessage(ErrorNumber::overflow)) return overflow;
        if (error.id == errorMessage(ErrorNumber::typeMismatch)) return typeMismatch;
        throw;
    }
}

class NumberScan : public BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, NumberScan, testing::ValuesIn(fpuBackendParameters()),
                         fpuBackendName);

struct TypedLine {
    std::string line;
    Outcome expected;
};

TEST_P(NumberScan, TypedLineGivesItsValueOrItsAnswer) {
    // clang-format off
    const std::vector<TypedLine> cases = {
        // Decimal numbers, blanks anywhere inside.
        {"", accepted(0)}, {"   ", accepted(0)}, {"90", accepted(90)}, {"  90  ", accepted(90)},
        {"1 000", accepted(1000)}, {"- 5", accepted(-5)}, {"1 . 5 e 3", accepted(1500)},
        {".5", accepted(0.5f)}, {"5.", accepted(5)}, {"+7", accepted(7)},
        {"1.5E3", accepted(1500)}, {"1.5e3", accepted(1500)}, {"1.5D3", accepted(1500)},
        {"1.5d3", accepted(1500)}, {"15E+2", accepted(1500)}, {"15e2", accepted(1500)},
        {"25E-1", accepted(2.5f)}, {"0.001", accepted(0.001f)}, {"000.00012E4", accepted(1.2f)},
        {"7E", accepted(7)}, {"7E-", accepted(7)}, {"7D", accepted(7)},
        // No digit at all, or no nonzero digit: zero without sign.
        {"-", accepted(0)}, {"+", accepted(0)}, {".", accepted(0)}, {"..", accepted(0)},
        {"E5", accepted(0)}, {"-E5", accepted(0)}, {"-0", accepted(0)}, {"-0.000E99999", accepted(0)},
        {"..5", rejected}, {"...", rejected}, {"1..", rejected}, {"1.2.3", rejected},
        // Tiny values: minus zero, subnormal, zero.
        {"-1E-50", accepted(-0.0f)}, {"1E-40", accepted(1e-40f)}, {"1E-50", accepted(0)},
        {"1E-99999", accepted(0)}, {"-1E-4294967306", accepted(-0.0f)},
        {"1.4E-45", acceptedBits(1)}, {"7E-46", accepted(0)}, {"7.1E-46", acceptedBits(1)},
        // The top of the range: past the largest single up to the rounding limit is still it.
        {"3.4028235E38", acceptedBits(0x7F7FFFFF)}, {"-3.402823567E38", acceptedBits(0xFF7FFFFF)},
        {"3.4028236E38", overflow}, {"1E39", overflow}, {"-3.5E38", overflow},
        {"1E400", overflow}, {"1E99999", overflow}, {"1.797693134862316E308", overflow},
        // The exponent stops at 32767 rather than wrapping round to 1E10.
        {"1E4294967306", overflow},
        // 18 digits are kept, the rest dropped: the 19th would have rounded up.
        {"123456789012345678999", accepted(1.2345679e20f)},
        {"16777217.0000000000000001", accepted(16777216)},
        {"1677721700000000000001E-14", accepted(16777216)},
        // Rounded to double first: just above a single halfway point, by less than half a
        // double step, comes out as the halfway point and then rounds to even.
        {"16777217.0000000009", accepted(16777216)}, {"16777217.000000002", accepted(16777218)},
        // Above the double halfway point next to it only by the 18th digit, or only by the
        // 19th, which is dropped.
        {"16777217.0000000019", accepted(16777218)}, {"16777217.00000000187", accepted(16777216)},
        // Type suffixes.
        {"12!", accepted(12)}, {"12#", accepted(12)}, {"12 !", accepted(12)},
        {"12%", accepted(12)}, {"-32768%", accepted(-32768)}, {"12&", accepted(12)},
        {"1 000%", accepted(1000)}, {"-2147483648&", accepted(-2147483648.0f)},
        {"32768%", typeMismatch}, {"1.5%", typeMismatch}, {"40000%", typeMismatch},
        {"1E2%", typeMismatch}, {"3000000000&", typeMismatch}, {"2.5&", typeMismatch},
        {"2147483648&", typeMismatch}, {"99999999999&", typeMismatch}, {"-&H1", typeMismatch},
        {"%", typeMismatch}, {"1E39%", typeMismatch}, {"1E39!", overflow}, {"12!!", rejected},
        // Base 16 and base 8.
        {"&HFF", accepted(255)}, {"&hff", accepted(255)}, {"&O17", accepted(15)},
        {"&o17", accepted(15)}, {"&17", accepted(15)}, {"  &HFF  ", accepted(255)},
        {"&HFFFF", accepted(-1)}, {"&H8000", accepted(-32768)}, {"&H7FFF", accepted(32767)},
        {"&HFFFF&", accepted(65535)}, {"&H10000", accepted(65536)}, {"&HFFFFFFFF", accepted(-1)},
        {"&H80000000", accepted(-2147483648.0f)}, {"&H-10", accepted(-16)}, {"&H+10", accepted(16)},
        {"&O177777", accepted(-1)}, {"&37777777777", accepted(-1)},
        {"&H", accepted(0)}, {"&", accepted(0)}, {"&HFFFF%", accepted(-1)},
        {"&H10000%", typeMismatch}, {"&HFFFFFFFF&", typeMismatch}, {"&H%", typeMismatch},
        {"& HFF", rejected}, {"&H FF", rejected}, {"&HFF !", rejected}, {"&18", rejected},
        {"&HFFG", rejected}, {"&H1G", rejected}, {"&HFF.5", rejected}, {"&H1E3", accepted(0x1E3)},
        // Digits past 32 bits: "Overflow", whatever stands behind them.
        {"&H123456789", overflow}, {"&H1234567890", overflow}, {"&O77777777777", overflow},
        // Items: one asked for, so a comma or anything else behind it rejects the line.
        {"1,000", rejected}, {"1,2", rejected}, {"12abc", rejected}, {"12 3x", rejected},
        {"5-", rejected}, {"1E5E3", rejected}, {"1,", rejected}, {",", rejected},
        // A full line of 255 characters.
        {std::string(254, ' ') + "7", accepted(7)},
        {std::string(220, '0') + "1" + std::string(34, '0'), accepted(1e34f)},
    };
    // clang-format on
    for (const TypedLine& c : cases) {
        EXPECT_EQ(convertLine(*GetParam(), c.line), c.expected) << "typed line '" << c.line << "'";
        // A blank behind changes nothing, though it takes the line past the one-pass reading.
        EXPECT_EQ(convertLine(*GetParam(), c.line + " "), c.expected)
            << "typed line '" << c.line << " '";
    }
}

TEST_P(NumberScan, RejectedLineLeavesEarlierItemsOutOfTheVariables) {
    // Two items: the first converts, then the line fails; only the values array changed.
    const std::array<std::uint8_t, 5> twoItems = {0x03, 0x00, noQuestionMark, singleItem,
                                                  singleItem};
    std::array<Single, 2> values{};
    EXPECT_TRUE(convertItems(*GetParam(), " 1 , 2 ", EntryDescriptor{twoItems}, values));
    EXPECT_EQ(values, (std::array<Single, 2>{1, 2}));
    EXPECT_FALSE(convertItems(*GetParam(), "1", EntryDescriptor{twoItems}, values));
    EXPECT_FALSE(convertItems(*GetParam(), "1,2,3", EntryDescriptor{twoItems}, values));
    EXPECT_FALSE(convertItems(*GetParam(), "1 2", EntryDescriptor{twoItems}, values));
}

struct ScanCase {
    std::string text;
    NumberBase base;
    double value;
    bool overflow;
    std::int32_t whole;
    bool notWhole16, notWhole32;
    std::size_t end;
};

TEST_P(NumberScan, NumberReadingFillsEveryField) {
    constexpr auto ten = NumberBase::decimal, hex = NumberBase::hexadecimal,
                   octal = NumberBase::octal;
    const double infinity = HUGE_VAL;
    const std::vector<ScanCase> cases = {
        {"12 3x", ten, 123, false, 123, false, false, 4},
        {" -32768  ,", ten, -32768, false, -32768, false, false, 9},
        {"32768", ten, 32768, false, 32768, true, false, 5},
        {"-2147483648", ten, -2147483648.0, false, -2147483647 - 1, true, false, 11},
        {"2147483648", ten, 2147483648.0, false, 0, true, true, 10},
        {"4294967296", ten, 4294967296.0, false, 0, true, true, 10},
        {"12.", ten, 12, false, 0, true, true, 3},
        {"12E0", ten, 12, false, 0, true, true, 4},
        {"1..", ten, 1, false, 0, true, true, 2},
        {"..5", ten, 0, false, 0, true, true, 2},
        {"-", ten, 0, false, 0, true, true, 1},
        {"-0", ten, 0, false, 0, false, false, 2},
        {"7e - 1 x", ten, 0.7, false, 0, true, true, 7},
        {"1E309", ten, infinity, true, 0, true, true, 5},
        {"-1E309", ten, -infinity, true, 0, true, true, 6},
        {"FFFF", hex, -1, false, -1, false, false, 4},
        {"FFFF&", hex, 65535, false, 65535, true, false, 4},
        {"-10", hex, -16, false, -16, true, false, 3},
        {"80000000", hex, -2147483648.0, false, -2147483647 - 1, true, true, 8},
        {"-80000000", hex, -2147483648.0, false, -2147483647 - 1, true, false, 9},
        {"123456789", hex, infinity, true, 0, true, true, 9},
        {"-1234567890", hex, -infinity, true, 0, true, true, 10},
        {"-", hex, 0, false, 0, true, true, 1},
        {" 1", hex, 0, false, 0, true, true, 0},
        {"18", octal, 1, false, 1, false, false, 1},
        {"fA", octal, 0, false, 0, true, true, 0},
    };
    for (const ScanCase& c : cases) {
        const ScannedNumber n = scanNumber(*GetParam(), c.text, 0, c.base);
        SCOPED_TRACE("text '" + c.text + "' in base " + std::to_string(int(c.base)));
        EXPECT_EQ(bitsOf(n.value), bitsOf(c.value)) << n.value;
        EXPECT_EQ(n.overflow, c.overflow);
        if (!c.notWhole32 || !c.notWhole16) {
            EXPECT_EQ(n.whole, c.whole);
        }
        EXPECT_EQ(n.notWhole16, c.notWhole16);
        EXPECT_EQ(n.notWhole32, c.notWhole32);
        EXPECT_EQ(n.end, c.end);
    }
}

// The exact result of the reading of a decimal number, computed apart from the code under
// test: the 18-digit truncation, each table product rounded to 64 bits, then double, then
// single.
class ExactReading {
public:
    ExactReading() {
        mpfr_inits2(64, x_, constant_, limit_, nullptr);
        mpfr_set_ui_2exp(limit_, (std::uint64_t{1} << 54) - 1, 970, MPFR_RNDN);  // exact
    }
    ~ExactReading() { mpfr_clears(x_, constant_, limit_, nullptr); }
    ExactReading(const ExactReading&) = delete;
    ExactReading& operator=(const ExactReading&) = delete;

    // digits: the digits as typed, the point after `pointAt` of them; the exponent as typed.
    Outcome operator()(bool negative, const std::string& digits, std::size_t pointAt,
                       bool exponentNegative, const std::string& exponentDigits) {
        const std::size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos) return accepted(0);
        std::string kept = digits.substr(first, 18);
        kept.resize(18, '0');
        long exponent = 0;
        for (char c : exponentDigits) exponent = std::min(exponent * 10 + (c - '0'), 32767L);
        long k = static_cast<long>(pointAt) - static_cast<long>(first) - 18 +
                 (exponentNegative ? -exponent : exponent);
        k = std::clamp(k, -346L, 314L);

        mpfr_set_str(x_, kept.c_str(), 10, MPFR_RNDN);  // below 10^18: exact
        const long magnitude = std::abs(k);
        for (long place = 1, rest = magnitude; rest != 0; place *= 8, rest /= 8) {
            const long digit = rest % 8;
            if (digit == 0) continue;
            mpfr_set_ui(constant_, 10, MPFR_RNDN);
            // The exact power, rounded once to 64 bits.
            mpfr_pow_si(constant_, constant_, k > 0 ? digit * place : -digit * place, MPFR_RNDN);
            mpfr_mul(x_, x_, constant_, MPFR_RNDN);
        }
        if (mpfr_cmp(x_, limit_) >= 0) return overflow;
        const double value = mpfr_get_d(x_, MPFR_RNDN);
        const auto single = static_cast<Single>(negative ? -value : value);
        if (std::isinf(single)) return overflow;
        return accepted(single);
    }

private:
    mpfr_t x_, constant_, limit_;
};

TEST_P(NumberScan, RandomDecimalTextsMatchTheExactReading) {
    std::mt19937_64 random(20261222);
    const auto below = [&](std::uint64_t n) { return random() % n; };
    ExactReading exact;
    std::string line;
    const auto put = [&](char c) {
        while (below(6) == 0) line += below(4) == 0 ? '\t' : ' ';
        line += c;
    };
    for (int trial = 0; trial < 200000; ++trial) {
        line.clear();
        const bool negative = below(2) == 0;
        if (negative)
            put('-');
        else if (below(4) == 0)
            put('+');

        // Up to 25 digits, some with runs of zeros, the point anywhere among them.
        std::string digits(below(26), '0');
        for (char& c : digits) {
            if (below(3) != 0) c = static_cast<char>('0' + below(10));
        }
        if (digits.empty()) digits = "1";
        const bool point = below(2) == 0;
        const std::size_t pointAt = point ? below(digits.size() + 1) : digits.size();
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (point && i == pointAt) put('.');
            put(digits[i]);
        }
        if (point && pointAt == digits.size()) put('.');

        // Exponents across the whole range and past it, now and then with no digits.
        bool exponentNegative = false;
        std::string exponentDigits;
        if (below(4) != 0) {
            put("EeDd"[below(4)]);
            exponentNegative = below(2) == 0;
            if (exponentNegative)
                put('-');
            else if (below(3) == 0)
                put('+');
            const std::uint64_t span = below(8) == 0 ? 100000 : 400;
            if (below(16) != 0) exponentDigits = std::to_string(below(span));
            if (below(16) == 0) exponentDigits.insert(0, "000");
            for (char c : exponentDigits) put(c);
        }
        put(' ');

        const Outcome expected = exact(negative, digits, pointAt, exponentNegative, exponentDigits);
        ASSERT_EQ(convertLine(*GetParam(), line), expected) << "typed line '" << line << "'";
        // The same number with no blank at all, read in the one pass for a number alone.
        std::erase_if(line, [](char c) { return c == ' ' || c == '\t'; });
        ASSERT_EQ(convertLine(*GetParam(), line), expected) << "typed line '" << line << "'";
    }
}

// Texts next to the halfway points where the truncation and the two roundings decide: the
// halfway point between two singles and the double halfway points on either side of it,
// written with 15 to 25 digits, then one up or down in the last digit.
TEST_P(NumberScan, TextsNextToHalfwayPointsMatchTheExactReading) {
    std::mt19937_64 random(1222);
    const auto below = [&](std::uint64_t n) { return random() % n; };
    ExactReading exact;
    mpfr_t target;
    mpfr_init2(target, 64);
    char digits[40];
    for (int trial = 0; trial < 100000; ++trial) {
        // Any positive finite single but the largest, subnormal ones included.
        const Single low = singleFromBits(static_cast<std::uint32_t>(below(0x7F7FFFFF)));
        const double halfway = (double{low} + std::nextafter(low, HUGE_VALF)) / 2;  // exact
        const double beside[] = {halfway, std::nextafter(halfway, 0.0),
                                 std::nextafter(halfway, HUGE_VAL)};
        mpfr_set_d(target, halfway, MPFR_RNDN);
        mpfr_add_d(target, target, beside[below(3)], MPFR_RNDN);
        mpfr_div_2ui(target, target, 1,
                     MPFR_RNDN);  // exact: a double halfway point or the single one
        const auto length = static_cast<int>(15 + below(11));
        mpfr_exp_t exponent = 0;
        mpfr_get_str(digits, &exponent, 10, static_cast<std::size_t>(length), target, MPFR_RNDZ);
        char& last = digits[length - 1];
        const auto nudge = below(3);
        if (nudge == 1 && last != '9') ++last;
        if (nudge == 2 && last != '0') --last;
        const bool negative = below(2) == 0;
        const long power = exponent - length;
        const std::string line =
            (negative ? "-" : "") + std::string(digits) + "E" + std::to_string(power);
        const Outcome expected = exact(negative, digits, static_cast<std::size_t>(length),
                                       power < 0, std::to_string(std::abs(power)));
        ASSERT_EQ(convertLine(*GetParam(), line), expected) << "typed line '" << line << "'";
    }
    mpfr_clear(target);
}

// What the scaling gives for digits x 10^power, delivered as a single.
Outcome scaledSingle(const FpuBackend& fpu, std::uint64_t digits, int power) {
    int padding = 0;
    for (; digits < 100000000000000000; digits *= 10) ++padding;
    const DecimalValue scaled =
        scaleDecimal(fpu, digits, std::clamp(power - padding, -346, 314), false);
    const auto single = static_cast<Single>(scaled.value);
    return scaled.overflow || std::isinf(single) ? overflow : accepted(single);
}

// Whole numbers below 2^24 are taken without the scaling, for the double value and the
// single alike: every one of them is checked against it.
TEST_P(NumberScan, DirectWholeNumbersAreWhatTheScalingGives) {
    char text[16];
    for (std::uint32_t n = 1; n < directWholeLimit; ++n) {
        const auto end = std::to_chars(text, text + sizeof text, n).ptr;
        const std::string_view line(text, static_cast<std::size_t>(end - text));
        const auto digits = static_cast<int>(line.size());
        std::uint64_t significand = n;
        for (int i = digits; i < 18; ++i) significand *= 10;
        const DecimalValue scaled = scaleDecimal(*GetParam(), significand, digits - 18, false);
        const ScannedNumber direct = scanNumber(*GetParam(), line, 0, NumberBase::decimal);
        const Single single = convertSingleItem(*GetParam(), line, 0).value;
        if (bitsOf(direct.value) != bitsOf(scaled.value) ||
            bitsOf(single) != bitsOf(static_cast<Single>(scaled.value))) {
            FAIL() << n << " reads as " << direct.value << " and " << single << ", scales to "
                   << scaled.value;
        }
    }
}

// The single is taken without the scaling wherever a double computation settles it; next
// to a halfway point between two singles it is not. Texts of up to 18 digits at, just
// below and just above such points, and at singles themselves, across the whole range.
TEST_P(NumberScan, SettledSinglesAreWhatTheScalingGives) {
    std::mt19937_64 random(2212);
    const auto below = [&](std::uint64_t n) { return random() % n; };
    mpfr_t target;
    mpfr_init2(target, 64);
    char digits[24];
    const mpfr_rnd_t directions[] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU};
    for (int trial = 0; trial < 300000; ++trial) {
        const auto bits = static_cast<std::uint32_t>((1 + below(254)) << 23 | below(1 << 23));
        const Single low = singleFromBits(bits);
        mpfr_set_flt(target, low, MPFR_RNDN);
        if (below(4) != 0) {
            mpfr_add_d(target, target, std::nextafter(low, HUGE_VALF), MPFR_RNDN);
            mpfr_div_2ui(target, target, 1, MPFR_RNDN);  // the halfway point, exactly
        }
        const auto length = static_cast<int>(1 + below(18));
        mpfr_exp_t exponent = 0;
        mpfr_get_str(digits, &exponent, 10, static_cast<std::size_t>(length), target,
                     directions[below(3)]);
        const int power = static_cast<int>(exponent) - length;
        const std::string line = std::string(digits) + "E" + std::to_string(power);
        const Outcome expected = scaledSingle(*GetParam(), std::stoull(digits), power);
        ASSERT_EQ(convertLine(*GetParam(), line), expected) << "typed line '" << line << "'";
    }
    mpfr_clear(target);
}

#if defined(__x86_64__)

// The scaling runs in 64-bit precision, rounding to nearest, whatever the caller has set, and
// the caller's setting is back afterwards.
TEST(NumberScanMode, TheCallersPrecisionAndRoundingChangeNothingAndArePutBack) {
    const FpuBackend* hardware = hardwareFpu();
    if (hardware == nullptr) GTEST_SKIP() << noCoprocessorHere << ": no mode to keep";
    // Each of these is scaled in extended precision.
    const std::vector<std::string> lines = {"16777217.0000000000000001",
                                            "16777217.0000000019",
                                            "1E-40",
                                            "-7.1E-46",
                                            "1.797693134862316E308",
                                            "0.1234567890123456789E-20",
                                            "98765432109876543.21E20"};
    std::vector<Outcome> expected;
    for (const std::string& line : lines) expected.push_back(convertLine(*hardware, line));
    const std::uint16_t original = controlWord();
    // 53-bit nearest, 64-bit toward zero, 24-bit upward, 53-bit downward.
    for (const std::uint16_t caller : {0x027F, 0x0F7F, 0x087F, 0x067F}) {
        setControlWord(caller);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(convertLine(*hardware, lines[i]), expected[i])
                << lines[i] << " with control word " << std::hex << caller;
        }
        EXPECT_EQ(controlWord(), caller);
        setControlWord(original);
    }
}

#else

TEST(NumberScanMode, TheCallersPrecisionAndRoundingChangeNothingAndArePutBack) {
    GTEST_SKIP() << noCoprocessorHere << ": no mode to keep";
}

#endif

}  // namespace
}  // namespace bitrate
