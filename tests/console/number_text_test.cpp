// Number to text: the shown texts against an exact oracle (MPFR), the three stages on
// their own, and the text as a temporary of the store.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cstring>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <tuple>

#include "console/number_text.h"
#include "support/exact_extended.h"
#include "support/float_bits.h"
#include "base/errors.h"
#include "support/single_text_oracle.h"

namespace bitrate {
namespace {

class NumberText : public BackendTest {
protected:
    TextStore store;

    std::string textOf(Single value) {
        const StringValue& text = singleToText(store, fpu, value);
        std::string result(text.view());
        releaseIfTemporary(store, text);
        return result;
    }
};

struct ShownCase {
    Single value;
    const char* text;
};

const ShownCase shownCases[] = {
    {0.0f, " 0"},
    {-0.0f, " 0"},
    {1.0f, " 1"},
    {-1.0f, "-1"},
    {768.0f, " 768"},
    {-52.0f, "-52"},
    {1200.0f, " 1200"},
    {1000000.0f, " 1000000"},
    {1234567.0f, " 1234567"},
    {9999999.0f, " 9999999"},
    {10000000.0f, " 1E+07"},
    {10000005.0f, " 1.000001E+07"},
    {12345665.0f, " 1.234567E+07"},
    {12345675.0f, " 1.234568E+07"},
    {16777216.0f, " 1.677722E+07"},
    {-16777216.0f, "-1.677722E+07"},
    {100000000.0f, " 1E+08"},
    {123450000.0f, " 1.2345E+08"},
    {4294967296.0f, " 4.294967E+09"},
    {1e38f, " 1E+38"},
    {FLT_MAX, " 3.402823E+38"},
    {0.5f, " .5"},
    {-0.5f, "-.5"},
    {2.5f, " 2.5"},
    {0.1f, " .1"},
    {0.05f, " .05"},
    {123.4567f, " 123.4567"},
    {3.14159265f, " 3.141593"},
    {0.0001f, " .0001"},
    {1e-7f, " .0000001"},
    {1.5e-7f, " 1.5E-07"},
    {0.1234567f, " .1234567"},
    {0.01234567f, " 1.234567E-02"},
    {singleFromBits(0x3C23D70A), " .01"},
    {FLT_MIN, " 1.175494E-38"},
    {std::numeric_limits<Single>::denorm_min(), " 1.401298E-45"},
    {std::numeric_limits<Single>::infinity(), " 1.#INF"},
    {-std::numeric_limits<Single>::infinity(), "-1.#INF"},
    {singleFromBits(0x7FC00000), " 1.#NAN"},
    {singleFromBits(0xFFC00000), "-1.#IND"},
    // Beyond the examples: a seven-digit fraction, the last decade before the exponent form,
    // and NaNs that are not the default one.
    {1.234567f, " 1.234567"},
    {9999999.5f, " 1E+07"},
    {singleFromBits(0xFF800001), "-1.#NAN"},
    {singleFromBits(0x7F800001), " 1.#NAN"},
};

TEST_P(NumberText, ShownTextsAreTheExactValuesRoundedHalfUpAndLaidOut) {
    for (const ShownCase& c : shownCases) {
        // The table itself is proven by the oracle, then the product is held to it.
        EXPECT_EQ(expectedSingleText(c.value), c.text) << std::hex << bitsOf(c.value);
        EXPECT_EQ(textOf(c.value), c.text) << std::hex << bitsOf(c.value);
    }
}

// Singles that stress the conversion: every power of two, the neighbours of every power of
// ten, exact halves at the eighth digit and the values one step either side of them, and
// fixed-seed random bit patterns.
std::vector<Single> stressSingles() {
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    constexpr int thinning = 40;  // sanitized and debug builds run a sample
#else
    constexpr int thinning = 1;
#endif
    std::vector<Single> values;
    const auto withNeighbours = [&](Single v, int steps) {
        for (int i = -steps; i <= steps; ++i) {
            const auto bits = static_cast<std::int64_t>(bitsOf(v)) + i;
            if (bits >= 0 && bits < 0x7F800000) {
                values.push_back(singleFromBits(static_cast<std::uint32_t>(bits)));
                values.push_back(-values.back());
            }
        }
    };
    for (int e = -149; e <= 127; ++e) withNeighbours(std::ldexp(1.0f, e), 1);
    for (int k = -45; k <= 38; ++k) withNeighbours(static_cast<Single>(std::pow(10.0L, k)), 8);
    // Halves: an eight-digit D ending in 5, times 10^k, is a Single when D = r x 5^-k with
    // r odd and below 2^24 (k <= 0); then D x 10^k = r x 2^k.
    for (int k = 0; k >= -11; --k) {
        const long power = std::lround(std::pow(5.0, -k));
        // Without a factor 5 (k = 0) D itself must end in 5.
        const long step = k == 0 ? 10 : 2;
        const long first = k == 0 ? 10000005 : (10000000 + power - 1) / power | 1;
        const long last = std::min(100000000 / power, 1L << 24);
        const long stride = step * std::max(1L, (last - first) / (step * 60000 / thinning));
        for (long r = first; r < last; r += stride) {
            withNeighbours(std::ldexp(static_cast<Single>(r), k), 1);
        }
    }
    std::mt19937 random(19720704);
    for (int i = 0; i < 2000000 / thinning; ++i) values.push_back(singleFromBits(random()));
    return values;
}

TEST_P(NumberText, MillionsOfSinglesMatchTheExactOracle) {
    std::size_t checked = 0;
    for (const Single value : stressSingles()) {
        const std::string expected = expectedSingleText(value);
        ASSERT_EQ(textOf(value), expected) << std::hex << "bits " << bitsOf(value);
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(temporariesInUse(store), 0);
}

TEST_P(NumberText, EightDigitsRoundAsSixteenDo) {
    // The text of a Single generates eight digits only: rounding to seven reads no more.
    for (const Single value : stressSingles()) {
        DecimalDigits sixteen = generateDecimalDigits(fpu, value);
        DecimalDigits eight = generateLeadingDecimalDigits(fpu, value);
        int p16 = sixteen.exponent - sixteen.count, p8 = eight.exponent - eight.count;
        roundToSignificantDigits(sixteen, p16, singleDigits);
        roundToSignificantDigits(eight, p8, singleDigits);
        ASSERT_EQ(eight.view(), sixteen.view()) << std::hex << bitsOf(value);
        ASSERT_EQ(p8, p16) << std::hex << bitsOf(value);
        ASSERT_EQ(eight.sign, sixteen.sign);
    }
}

struct GeneratedCase {
    std::uint64_t bits;
    char sign;
    const char* digits;
    int exponent;
};

TEST_P(NumberText, GeneratorGivesSignDigitsAndExponent) {
    const GeneratedCase cases[] = {
        {bitsOf(1.0), ' ', "1", 1},
        {bitsOf(-2.5), '-', "25", 1},
        {bitsOf(0.0), ' ', "0", 0},
        {bitsOf(-0.0), ' ', "0", 0},
        {bitsOf(0.1), ' ', "1", 0},  // 0.1000000000000000055...
        // ...3157E+308: the 922 x 2^-64 added before the cut lifts digit 16.
        {bitsOf(DBL_MAX), ' ', "1797693134862316", 309},
        {bitsOf(std::numeric_limits<double>::denorm_min()), ' ', "4940656458412465", -323},
        {0x7FF0000000000000, ' ', "1#INF", 1},
        {0xFFF0000000000000, '-', "1#INF", 1},
        {0xFFF8000000000000, '-', "1#IND", 1},
        {0x7FF8000000000000, ' ', "1#NAN", 1},
        {0xFFF8000000000001, '-', "1#NAN", 1},
        {0xFFF4000000000000, '-', "1#NAN", 1},
    };
    for (const GeneratedCase& c : cases) {
        const DecimalDigits number = generateDecimalDigits(fpu, std::bit_cast<double>(c.bits));
        EXPECT_EQ(number.sign, c.sign) << std::hex << c.bits;
        EXPECT_EQ(number.view(), c.digits) << std::hex << c.bits;
        EXPECT_EQ(number.exponent, c.exponent) << std::hex << c.bits;
    }
}

TEST_P(NumberText, SixteenDigitsOfAnyDoubleAreItsValueWithinHalfAUnit) {
    // The 922 x 2^-64 added before the cut is about half a unit of digit 16 of a value in
    // [0.1, 1): 0.d1..d16 x 10^E is within half a unit (and a little scaling error) of the
    // exact value. d1 is nonzero and no "0" trails.
    std::mt19937_64 random(5400);
    mpfr_t exact, scale, error;
    mpfr_inits2(256, exact, scale, error, static_cast<mpfr_ptr>(nullptr));
    for (int i = 0; i < 100000; ++i) {
        const double value = std::bit_cast<double>(random() & 0x7FFFFFFFFFFFFFFFULL);
        if (!std::isfinite(value) || value == 0) continue;
        const DecimalDigits number = generateDecimalDigits(fpu, value);
        std::string digits(number.view());
        ASSERT_NE(digits.front(), '0');
        ASSERT_NE(digits.back(), '0');
        digits.resize(generatedDigits, '0');
        // (value x 10^(16-E) - d1..d16) in units of digit 16.
        mpfr_set_d(exact, value, MPFR_RNDN);
        mpfr_set_ui(scale, 10, MPFR_RNDN);
        mpfr_pow_si(scale, scale, generatedDigits - number.exponent, MPFR_RNDN);
        mpfr_mul(exact, exact, scale, MPFR_RNDN);
        mpfr_set_str(error, digits.c_str(), 10, MPFR_RNDN);
        mpfr_sub(error, exact, error, MPFR_RNDN);
        const double units = mpfr_get_d(error, MPFR_RNDN);
        ASSERT_GT(units, -0.502) << value;
        ASSERT_LT(units, 0.502) << value;
    }
    mpfr_clears(exact, scale, error, static_cast<mpfr_ptr>(nullptr));
}

TEST_P(NumberText, CallersModeIsPutBack) {
    // Single precision and rounding toward zero on entry: the conversion must still work in
    // its own mode and hand the caller's back.
    const std::uint16_t original = fpu.enterConversionMode();
    const std::uint16_t callers = static_cast<std::uint16_t>((original & ~0x0F00) | 0x0C00);
    fpu.restoreMode(callers);
    const std::string text = textOf(0.1f), half = textOf(12345665.0f);
    const std::uint16_t after = fpu.enterConversionMode();
    fpu.restoreMode(original);
    EXPECT_EQ(text, " .1");
    EXPECT_EQ(half, " 1.234567E+07");
    // The software model has the one mode and nothing to put back.
    if (&fpu != &softwareFpu) {
        EXPECT_EQ(after, callers);
    }
}

TEST_P(NumberText, TextIsANewTemporary) {
    std::vector<StringValue> held;
    for (int i = 0; i < temporaryCount; ++i) {
        held.push_back(singleToText(store, fpu, static_cast<Single>(i)));
        EXPECT_TRUE(isTemporary(store, held.back()));
    }
    EXPECT_EQ(held[12].view(), " 12");
    try {
        singleToText(store, fpu, 1.0f);
        ADD_FAILURE() << "a 21st temporary was made";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.id, errorMessage(ErrorNumber::stringFormulaTooComplex));
    }
    for (const StringValue& text : held) releaseIfTemporary(store, text);
    EXPECT_EQ(temporariesInUse(store), 0);
}

TEST_P(NumberText, TextFitsTheStoreAsAnyTemporaryDoes) {
    // The text is built in place only where the store has room for the longest at hand;
    // short of that it still fits what its own length fits, after compaction if need be.
    TextStore justEnough(10 + 4);  // one header and " 933"
    const StringValue& text = singleToText(justEnough, fpu, 933.0f);
    EXPECT_EQ(text.view(), " 933");
    TextStore tooSmall(10 + 3);
    try {
        singleToText(tooSmall, fpu, 933.0f);
        ADD_FAILURE() << "a text was made without room";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.id, errorMessage(ErrorNumber::outOfStringSpace));
    }
    TextStore gapped(64);
    const StringValue& gap = makeTemporary(gapped, std::string(20, 'g'));
    const StringValue& held = makeTemporary(gapped, std::string(20, 'h'));
    releaseIfTemporary(gapped, gap);
    const StringValue& moved = singleToText(gapped, fpu, -0.1f);  // 4 bytes free on top
    EXPECT_EQ(moved.view(), "-.1");
    EXPECT_EQ(held.view(), std::string(20, 'h'));
}

INSTANTIATE_TEST_SUITE_P(Backends, NumberText, testing::ValuesIn(fpuBackendParameters()),
                         fpuBackendName);

// The short route against the stages over every bit pattern of a Single, in chunks that run
// side by side: each chunk holds 2^26 magnitudes, and negative values are sampled, their
// sign being the only difference.
constexpr int singleChunks = 32;
class ExhaustiveSingleText : public testing::TestWithParam<std::tuple<const FpuBackend*, int>> {};

TEST_P(ExhaustiveSingleText, ShortRouteIsTheStagedTextOfEveryFiniteSingle) {
    if (std::get<0>(GetParam()) == nullptr) GTEST_SKIP() << noCoprocessorHere;
    const FpuBackend& fpu = *std::get<0>(GetParam());
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    constexpr std::uint32_t stride = 997;  // sanitized and debug builds run a sample
#else
    constexpr std::uint32_t stride = 1;
#endif
    constexpr std::uint64_t chunkSize = (std::uint64_t{1} << 31) / singleChunks;
    const std::uint64_t first = chunkSize * static_cast<std::uint64_t>(std::get<1>(GetParam()));
    std::array<char, longestSingleText> shortText, staged;
    std::uint64_t covered = 0, leftToStages = 0;
    for (std::uint64_t bits = first; bits < first + chunkSize; bits += stride) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            if (sign != 0 && bits % 61 != 0) continue;
            const Single value = singleFromBits(static_cast<std::uint32_t>(bits) | sign);
            const std::size_t length = exactSingleText(value, shortText.data());
            if (length == 0) {
                leftToStages += std::isfinite(value) && value != 0 ? 1 : 0;
                continue;
            }
            const std::string_view text(shortText.data(), length);
            const std::string_view expected(staged.data(),
                                            singleTextByStages(fpu, value, staged.data()));
            ASSERT_EQ(text, expected) << std::hex << "bits " << bitsOf(value);
            ++covered;
        }
    }
    EXPECT_EQ(leftToStages, 0u);
    EXPECT_GT(covered, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    AllSingles, ExhaustiveSingleText,
    testing::Combine(testing::ValuesIn(fpuBackendParameters()), testing::Range(0, singleChunks)),
    [](const testing::TestParamInfo<std::tuple<const FpuBackend*, int>>& chunk) {
        return fpuBackendName({std::get<0>(chunk.param), chunk.index}) + "_" +
               std::to_string(std::get<1>(chunk.param));
    });

struct RoundingCase {
    const char* digits;
    int p;
    const char* rounded;
    int roundedP;
};

TEST(RoundToSignificantDigits, KeepsSevenRoundsHalvesUpAndDropsZeros) {
    // clang-format off
    const RoundingCase cases[] = {
        {"1234567", 0, "1234567", 0},      // nothing cut
        {"12345665", -3, "1234567", -2},   // a half goes up, not to even
        {"12345675", 0, "1234568", 1},
        {"123456749", 0, "1234567", 2},    // only digit 8 is read
        {"12000004", 0, "12", 6},          // cut, then zeros dropped
        {"12999995", 0, "13", 6},          // carry, then zeros dropped
        {"99999995", -10, "1", -2},        // carry out of all seven
        {"9999999", 0, "9999999", 0},
        {"0", 0, "0", 0},                  // a lone "0" stays
        {"1#INF", -4, "1#INF", -4},        // markers pass as digits
        {"1234567890123456", -16, "1234568", -7},
    };
    // clang-format on
    for (const RoundingCase& c : cases) {
        DecimalDigits number;
        number.count = static_cast<std::uint8_t>(std::strlen(c.digits));
        std::memcpy(number.digits.data(), c.digits, number.count);
        int p = c.p;
        roundToSignificantDigits(number, p, 7);
        EXPECT_EQ(number.view(), c.rounded) << c.digits;
        EXPECT_EQ(p, c.roundedP) << c.digits;
    }
}

struct LayoutCase {
    const char* digits;
    int p;
    const char* text;
};

TEST(LayoutNumberText, PlainUpToSevenPlacesElseExponentForm) {
    const LayoutCase cases[] = {
        {"1", 6, "1000000"},         {"1", 7, "1E+07"},
        {"9999999", 0, "9999999"},   {"1234567", -3, "1234.567"},
        {"1234567", -7, ".1234567"}, {"1234567", -8, "1.234567E-02"},
        {"1", -7, ".0000001"},       {"1", -8, "1E-08"},
        {"15", -8, "1.5E-07"},       {"5", -1, ".5"},
        {"1", 100, "1E+100"},        {"123", -200, "1.23E-198"},
        {"1#INF", -4, "1.#INF"},     {"0", 0, "0"},
        {"12", 6, "1.2E+07"},        {"1", -2, ".01"},
    };
    for (const LayoutCase& c : cases) {
        std::array<char, longestLayout> text;
        const std::size_t length = layoutNumberText(c.digits, c.p, 7, text.data());
        EXPECT_EQ(std::string_view(text.data(), length), c.text) << c.digits << " " << c.p;
    }
}

}  // namespace
}  // namespace bitrate
