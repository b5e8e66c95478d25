// Number to text. The digits come from a 72-bit fixed-point fraction multiplied by 10, one
// digit a step: nothing is divided. Almost every Single takes a shorter route of integer
// arithmetic alone that gives the same text.
#include "console/number_text.h"

#include <bit>
#include <cstring>

#include "console/power_of_ten.h"
#include "fpu/coprocessor_rules.h"

namespace bitrate {
namespace {

constexpr std::string_view infinityMarker = "1#INF";
constexpr std::string_view nanMarker = "1#NAN";
// The coprocessor's default NaN as a double; its single, 0xFFC00000, widens to the same.
constexpr std::string_view indefiniteMarker = "1#IND";
constexpr std::uint64_t indefiniteBits = defaultNaNBits<std::uint64_t, 52, 11>();

// Just below 1: a scaled value at or above it takes the 0.1 correction, which guarantees
// that adding the same 922 x 2^-64 below keeps the fraction under 1.
constexpr Extended correctionLimit = {0xFFFFFFFFFFFFFC66ULL, extendedBias - 1};
constexpr Extended oneTenth = {0xCCCCCCCCCCCCCCCDULL, extendedBias - 4};
constexpr unsigned fractionBits = 72;
constexpr UInt128 nudge = UInt128{922} << (fractionBits - 64);

void setText(DecimalDigits& number, std::string_view text) {
    number.count = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) number.digits[i] = text[i];
}

void dropTrailingZeros(DecimalDigits& number, int* p) {
    while (number.count > 1 && number.digits[number.count - 1] == '0') {
        --number.count;
        if (p != nullptr) ++*p;
    }
}

// A finite nonzero binary64 magnitude, exactly; normal values (every widened Single) in
// line, subnormal ones through the general widening.
Extended magnitudeOf(std::uint64_t magnitudeBits) {
    const auto exponent = static_cast<int>(magnitudeBits >> 52);
    if (exponent == 0) return extendedFromDouble(std::bit_cast<double>(magnitudeBits));
    return {extendedIntegerBit | ((magnitudeBits & ((std::uint64_t{1} << 52) - 1)) << 11),
            static_cast<std::uint16_t>(exponent - 1023 + extendedBias)};
}

// x / 10^E0 lands in [0.1, 1.07) for every finite binary64 value, from the biased exponent
// and the top eight significand bits of x. With x = m x 2^(e - 16383), m in [1, 2) and t
// those eight bits (the integer bit among them: t = floor(128 m)), log10 x is
// (e - 16383) log10 2 + log10 m; the sum counts it in units of 2^-16:
// - 19728 e + 77 (e >> 8) is e x 65536 log10 2 = 19728.302 e (77 / 256 = 0.301), within
//   78 units over the whole range;
// - 154 t - 154 x 128 is the chord of log10 m from m = 1 to m = 2 (65536 log10 2 / 128 =
//   154.13), at most 0.026 below the curve (at m = 1 / ln 2);
// - 323162868 = 16383 x 19728 + 63 x 77 + 128 x 154 - 65519 takes the bias and the
//   chord's start away and puts x = 1 at 65519, just short of a whole unit, so that 1 gets
//   E0 = 0: E0 is floor(log10 x) + 1, or one less where the estimate falls short.
// The shortfalls (the chord, the bits cut off behind t, the rounded factors) stay below
// 0.03, and 10^0.03 < 1.07; a check of every e and t gives [0.1001, 1.0675).
int estimateDecimalExponent(Extended x) {
    const std::int64_t e = biasedExponent(x);
    const std::int64_t t = static_cast<std::int64_t>(x.significand >> 56);
    return static_cast<int>((19728 * e + 77 * (e >> 8) + 154 * t - 323162868) >> 16);
}

// y >= C, both positive and normal: the fields order as the values do.
bool atLeastCorrectionLimit(Extended y) {
    return biasedExponent(y) > biasedExponent(correctionLimit) ||
           (biasedExponent(y) == biasedExponent(correctionLimit) &&
            y.significand >= correctionLimit.significand);
}

// The digits of a finite nonzero magnitude.
template <int count>
void generateMagnitudeDigits(const FpuBackend& fpu, Extended x, DecimalDigits& number) {
    const int estimate = estimateDecimalExponent(x);
    int exponent = estimate;
    Extended y;
    {
        const ConversionModeScope mode(fpu);
        y = scaleByPowerOfTen(fpu, x, static_cast<std::int16_t>(-estimate));
        if (atLeastCorrectionLimit(y)) {
            FpuStatus ignored;  // a product of two normal values near 1 raises nothing
            y = fpu.multiply(y, oneTenth, ignored);
            ++exponent;
        }
    }
    // y = significand x 2^(u-63) with u from -4 to -1, so 72 bits after the point hold it:
    // the top 8 in `high`, the rest in `low`. Times 10, the carry out of `low` goes into
    // `high`, whose bits above the 8 are the digit.
    const int shift = biasedExponent(y) - extendedBias + static_cast<int>(fractionBits) - 63;
    const UInt128 fraction = (UInt128{y.significand} << shift) + nudge;
    std::uint64_t high = static_cast<std::uint64_t>(fraction >> 64);
    std::uint64_t low = static_cast<std::uint64_t>(fraction);
    for (int i = 0; i < count; ++i) {
        const UInt128 lowTimesTen = UInt128{low} * 10;
        low = static_cast<std::uint64_t>(lowTimesTen);
        high = high * 10 + static_cast<std::uint64_t>(lowTimesTen >> 64);
        number.digits[i] = static_cast<char>('0' + (high >> 8));
        high &= 0xFF;
    }
    number.count = count;
    number.exponent = static_cast<std::int16_t>(exponent);
    dropTrailingZeros(number, nullptr);
}

char* appendDigits(char* out, const char* digits, int count) {
    for (int i = 0; i < count; ++i) *out++ = digits[i];
    return out;
}

char* appendZeros(char* out, int count) {
    for (int i = 0; i < count; ++i) *out++ = '0';
    return out;
}

// For the biased exponents of Singles from 2^-33 to below 2^27: value = m x 2^e with
// 2^b <= value < 2^(b+1) and m the significand with its leading bit. (b x 1233) >> 12 is
// floor(b x log10 2) for every b of a Single, so value x 10^j lies in [10^7, 10^9) for
// j = 7 - floor(b x log10 2), from 17 down to 0. That is m x 5^j x 2^(e+j): m x 5^j stays
// below 2^64, so the multiplier is 5^j, times 2^(e+j) when e + j >= 0 (then m x 5^j is
// small), and a shift right by -(e+j) cuts off the rest exactly.
struct DecimalScale {
    std::uint64_t multiplier;
    std::uint8_t rightShift;
    std::int8_t j;
};

constexpr int firstScaledField = 127 - 33;
constexpr std::array<DecimalScale, 60> decimalScales = [] {
    std::array<DecimalScale, 60> scales{};
    for (int i = 0; i < static_cast<int>(scales.size()); ++i) {
        const int e = firstScaledField + i - 150;
        const int b = e + 23;
        const int j = singleDigits - ((b * 1233) >> 12);
        std::uint64_t power = 1;
        for (int k = 0; k < j; ++k) power *= 5;
        const int shift = e + j;
        scales[static_cast<std::size_t>(i)] = {shift >= 0 ? power << shift : power,
                                               static_cast<std::uint8_t>(shift >= 0 ? 0 : -shift),
                                               static_cast<std::int8_t>(j)};
    }
    return scales;
}();
static_assert(decimalScales.front().j == 17 && decimalScales.back().j == 0);

// Characters kept in a word as they lie in memory: character i in bits 8i to 8i+7.
constexpr std::uint64_t zeroCharacters = 0x3030303030303030ULL;  // "00000000"

void storeCharacters(char* out, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof word);
}

// "00" to "99", the two characters of each as a word.
constexpr std::array<std::uint16_t, 100> digitPairs = [] {
    std::array<std::uint16_t, 100> pairs{};
    for (unsigned i = 0; i < 100; ++i) {
        pairs[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    }
    return pairs;
}();

// A fixed-point fraction with 57 bits after the point. n / 10^s taken as n x c with
// c = 2^57 / 10^s rounded up is too large by less than n x 2^-57, under 10^-s for every n
// below 10^(s+1) + 50 (s = 7 or 8): then each step that takes off the whole part and
// multiplies the rest by 100 meets the same digits as the exact quotient would.
constexpr unsigned pointBits = 57;
constexpr std::uint64_t pointMask = (std::uint64_t{1} << pointBits) - 1;
constexpr std::uint64_t reciprocalOf(std::uint64_t power) {
    return ((std::uint64_t{1} << pointBits) + power - 1) / power;
}

template <int count>
DecimalDigits generateDigits(const FpuBackend& fpu, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    DecimalDigits number;
    number.sign = (bits >> 63) != 0 ? '-' : ' ';
    const std::uint64_t magnitudeBits = bits & ~(std::uint64_t{1} << 63);
    if (magnitudeBits == 0) {
        number.sign = ' ';
        setText(number, "0");
        number.exponent = 0;
    } else if ((magnitudeBits >> 52) == 0x7FF) {
        const bool infinite = (magnitudeBits & ((std::uint64_t{1} << 52) - 1)) == 0;
        setText(number, infinite                 ? infinityMarker
                        : bits == indefiniteBits ? indefiniteMarker
                                                 : nanMarker);
        number.exponent = 1;
    } else {
        generateMagnitudeDigits<count>(fpu, magnitudeOf(magnitudeBits), number);
    }
    return number;
}

}  // namespace

DecimalDigits generateDecimalDigits(const FpuBackend& fpu, double value) {
    return generateDigits<generatedDigits>(fpu, value);
}

DecimalDigits generateLeadingDecimalDigits(const FpuBackend& fpu, double value) {
    return generateDigits<leadingDigits>(fpu, value);
}

void roundToSignificantDigits(DecimalDigits& number, int& p, int limit) {
    if (number.count > limit) {
        const bool roundUp = number.digits[limit] >= '5';
        p += number.count - limit;
        number.count = static_cast<std::uint8_t>(limit);
        if (roundUp) {
            int i = limit - 1;
            while (i >= 0 && number.digits[i] == '9') number.digits[i--] = '0';
            if (i >= 0) {
                ++number.digits[i];
            } else {
                // All were "9": one decade up, "1" and zeros, which drop below.
                number.digits[0] = '1';
                ++p;
            }
        }
    }
    dropTrailingZeros(number, &p);
}

std::size_t layoutNumberText(std::string_view digits, int p, int limit, char* text) {
    const int n = static_cast<int>(digits.size());
    const char* d = digits.data();
    char* out = text;
    if (p >= -limit && p <= limit && p + n <= limit) {
        if (p >= 0) {
            out = appendZeros(appendDigits(out, d, n), p);
        } else if (p + n >= 1) {
            out = appendDigits(out, d, p + n);
            *out++ = '.';
            out = appendDigits(out, d + p + n, -p);
        } else {
            *out++ = '.';
            out = appendDigits(appendZeros(out, -(p + n)), d, n);
        }
    } else {
        *out++ = d[0];
        if (n > 1) {
            *out++ = '.';
            out = appendDigits(out, d + 1, n - 1);
        }
        const int x = p + n - 1;
        const int magnitude = x < 0 ? -x : x;
        *out++ = 'E';
        *out++ = x < 0 ? '-' : '+';
        if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
        *out++ = static_cast<char>('0' + magnitude / 10 % 10);
        *out++ = static_cast<char>('0' + magnitude % 10);
    }
    return static_cast<std::size_t>(out - text);
}

std::size_t singleTextByStages(const FpuBackend& fpu, Single value, char* text) {
    DecimalDigits number = generateLeadingDecimalDigits(fpu, static_cast<double>(value));
    int p = number.view() == "0" ? 0 : number.exponent - number.count;
    roundToSignificantDigits(number, p, singleDigits);
    text[0] = number.sign;
    return 1 + layoutNumberText(number.view(), p, singleDigits, text + 1);
}

namespace {

// Beyond the exact range the leading digits come from one product with a 64-bit power of
// ten: value x 10^j = m x 2^e x M x 2^q, M = 10^j / 2^q rounded to nearest in [2^63, 2^64).
// For j from -31 (3.4E38) to 52 (1.4E-45), 10^j is 5^j x 2^j: 5^52 < 2^121 is exact in 128
// bits, and 2^n / 5^31 (n up to 136) is taken by long division.
struct PowerOfTen {
    std::uint64_t significand;
    std::int16_t exponent;
};

constexpr int lowestScaledPower = -31;
constexpr int highestScaledPower = 52;

constexpr int bitWidth(UInt128 x) {
    int width = 0;
    for (; x != 0; x >>= 1) ++width;
    return width;
}

constexpr UInt128 powerOfFive(int n) {
    UInt128 power = 1;
    for (int k = 0; k < n; ++k) power *= 5;
    return power;
}

// floor(2^n / d) for a d below 2^127, one bit a step.
constexpr UInt128 powerOfTwoDividedBy(int n, UInt128 d) {
    UInt128 quotient = 0, remainder = 1;
    for (int bit = n; bit >= 0; --bit) {
        quotient <<= 1;
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1;
        }
        if (bit > 0) remainder <<= 1;
    }
    return quotient;
}

constexpr PowerOfTen powerOfTen(int j) {
    const UInt128 five = powerOfFive(j < 0 ? -j : j);
    const int width = bitWidth(five);
    if (j >= 0) {
        // 5^j to 64 bits, rounded to nearest; it never lies halfway.
        if (width <= 64) {
            return {static_cast<std::uint64_t>(five << (64 - width)),
                    static_cast<std::int16_t>(j + width - 64)};
        }
        const UInt128 twice = five >> (width - 65);
        return {static_cast<std::uint64_t>((twice + 1) >> 1),
                static_cast<std::int16_t>(j + width - 64)};
    }
    // 2^(63 + width) / 5^-j lies between 2^63 and 2^64; a further bit rounds it.
    const UInt128 twice = powerOfTwoDividedBy(64 + width, five);
    return {static_cast<std::uint64_t>((twice + 1) >> 1),
            static_cast<std::int16_t>(j - 63 - width)};
}

constexpr auto scaledPowers = [] {
    std::array<PowerOfTen, highestScaledPower - lowestScaledPower + 1> powers{};
    for (int j = lowestScaledPower; j <= highestScaledPower; ++j) {
        powers[static_cast<std::size_t>(j - lowestScaledPower)] = powerOfTen(j);
    }
    return powers;
}();
static_assert(scaledPowers[31].significand == 0x8000000000000000ULL &&
              scaledPowers[31].exponent == -63);  // 10^0
static_assert(scaledPowers[30].significand == 0xCCCCCCCCCCCCCCCDULL &&
              scaledPowers[30].exponent == -67);  // 10^-1

// The value x 10^j with 32 bits after the point is m x M shifted right, too small by less
// than 2 x 10^8 x 2^-64 from M and one unit from the shift: under two units in all. No Single
// lies that near a half of its seventh digit (the test over every Single shows it), so the
// rounding is the exact value's.
constexpr std::uint64_t pointUnit = std::uint64_t{1} << 32;

struct LeadingDigits {
    std::uint32_t value;  // eight or nine digits, the first seven rounded half up from them
    bool nine;
    int j;  // value = leading digits x 10^-j
};

// The eight or nine leading digits of a finite nonzero magnitude outside the exact range.
LeadingDigits scaledLeadingDigits(std::uint32_t bits) {
    const std::uint32_t field = (bits >> 23) & 0xFF;
    std::uint64_t m = bits & 0x7FFFFF;
    int b = static_cast<int>(field) - 127;
    if (field == 0) {
        const int zeros = std::countl_zero(static_cast<std::uint32_t>(m)) - 8;
        m <<= zeros;
        b = -126 - zeros;
    } else {
        m |= 0x800000;
    }
    const int j = singleDigits - ((b * 1233) >> 12);
    const PowerOfTen& power = scaledPowers[static_cast<std::size_t>(j - lowestScaledPower)];
    const int shift = -(b - 23 + power.exponent + 32);
    const auto scaled = static_cast<std::uint64_t>((UInt128{m} * power.significand) >> shift);
    // Eight digits below 10^8, nine from there (the value stays below 2 x 10^8).
    const bool nine = scaled >= 100000000 * pointUnit;
    const std::uint64_t step = (nine ? 100 : 10) * pointUnit;
    // The seven digits rounded, times 10 (or 100): read as the exact digits would be.
    const std::uint64_t seven = (scaled + step / 2) / step;
    return {static_cast<std::uint32_t>(seven * (nine ? 100 : 10)), nine, j};
}

// The exact digits where the table has the scale, magnitudes from 2^-33 to below 2^27, else
// the product with a power of ten.
LeadingDigits leadingDigitsOf(std::uint32_t bits) {
    const std::uint32_t index = ((bits >> 23) & 0xFF) - firstScaledField;
    if (index >= decimalScales.size()) return scaledLeadingDigits(bits);
    const DecimalScale& scale = decimalScales[index];
    const std::uint64_t m = (bits & 0x7FFFFF) | 0x800000;
    const auto value = static_cast<std::uint32_t>((m * scale.multiplier) >> scale.rightShift);
    return {value, value >= 100000000, scale.j};
}

}  // namespace

std::size_t exactSingleText(Single value, char* text) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitudeBits = bits & 0x7FFFFFFF;
    // Zero, infinities and NaNs are the stages' own.
    if (magnitudeBits == 0 || magnitudeBits >= 0x7F800000) return 0;
    const auto [leading, nine, j] = leadingDigitsOf(bits);
    // Rounded half up to seven digits, those are the first seven of D + 5 when D has eight
    // digits, of D + 50 when it has nine.
    const std::uint64_t point = std::uint64_t{leading + (nine ? 50u : 5u)} *
                                (nine ? reciprocalOf(100000000) : reciprocalOf(10000000));
    // The seven digits, a word of characters with "0" after them, stand for the whole
    // number they make times 10^last.
    int last = (nine ? 2 : 1) - j;
    std::uint64_t digits = zeroCharacters;
    const auto first = static_cast<unsigned>(point >> pointBits);
    if (first == 10) {
        // A carry out of all seven: "1000000", one decade up.
        digits = (zeroCharacters & ~std::uint64_t{0xFF}) | '1';
        ++last;
    } else {
        digits = (zeroCharacters & (~std::uint64_t{0} << 56)) | ('0' + first);
        std::uint64_t rest = point & pointMask;
        for (unsigned at = 8; at < 56; at += 16) {
            rest *= 100;
            digits |= std::uint64_t{digitPairs[rest >> pointBits]} << at;
            rest &= pointMask;
        }
    }
    // Characters after the last that is not "0" differ from "0" in no bit.
    const int count = 8 - std::countl_zero(digits ^ zeroCharacters) / 8;
    // The layout of the stages for these digits: P = last + 7 - count, and the whole part
    // has last + 7 digits. Words of eight characters are stored whole; the text's length
    // leaves out what lies after it (up to 17 characters are written).
    text[0] = (bits >> 31) != 0 ? '-' : ' ';
    char* out = text + 1;
    const int whole = last + singleDigits;
    const int p = whole - count;
    if (last <= 0 && p >= -singleDigits) {
        if (whole >= 1) {
            storeCharacters(out, digits);
            if (count <= whole) return 1 + static_cast<std::size_t>(whole);
            out[whole] = '.';
            storeCharacters(out + whole + 1, digits >> (8 * whole));
            return 2 + static_cast<std::size_t>(count);
        }
        // Below 1: the point, then 0 to 6 zeros and the digits, at most 7 characters.
        const int zeros = -whole;
        out[0] = '.';
        storeCharacters(out + 1, digits << (8 * zeros) |
                                     (zeroCharacters & ((std::uint64_t{1} << (8 * zeros)) - 1)));
        return 2 + static_cast<std::size_t>(zeros + count);
    }
    // The exponent form; a Single's exponent has two digits.
    const int x = last + singleDigits - 1;
    const auto magnitude = static_cast<std::size_t>(x < 0 ? -x : x);
    storeCharacters(out, (digits & 0xFF) | std::uint64_t{'.'} << 8 | (digits >> 8) << 16);
    const std::size_t tail = count > 1 ? static_cast<std::size_t>(count) + 1 : 1;
    storeCharacters(out + tail, 'E' | (x < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'}) << 8 |
                                    std::uint64_t{digitPairs[magnitude]} << 16);
    return 1 + tail + 4;
}

const StringValue& singleToText(TextStore& store, const FpuBackend& fpu, Single value) {
    // Built in the store itself where it has the room at hand, else in a work area of its
    // own and copied.
    if (std::uint8_t* place = reserveTemporary(store, longestSingleText)) {
        char* text = reinterpret_cast<char*>(place);
        std::size_t length = exactSingleText(value, text);
        if (length == 0) length = singleTextByStages(fpu, value, text);
        return makeReservedTemporary(store, length);
    }
    std::array<char, longestSingleText> text;
    std::size_t length = exactSingleText(value, text.data());
    if (length == 0) length = singleTextByStages(fpu, value, text.data());
    return makeTemporary(store, {text.data(), length});
}

}  // namespace bitrate
