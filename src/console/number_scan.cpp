// The reading of typed numbers. One pass over a decimal number gives its significand, its
// power of ten and the whole-number reading for the type suffixes; the value then comes from
// the scaling in extended precision, or, where that is sure to give the same single, from a
// cheaper computation in double precision.
#include "console/number_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "console/power_of_ten.h"
#include "runtime/errors.h"

namespace bitrate {
namespace {

constexpr int significandDigits = 18;
// The clamp of k: beyond it every value overflows (10^17 x 10^315 is past 2^1024) or
// rounds to zero (10^18 x 10^-347 is below half the smallest double).
constexpr int lowestPower = -346;
constexpr int highestPower = 314;
constexpr int exponentLimit = 32767;

template <typename Number, std::size_t count>
constexpr std::array<Number, count> powersOfTenAs() {
    std::array<Number, count> powers{};
    Number power = 1;
    for (auto& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}

constexpr auto powersOfTen = powersOfTenAs<std::uint64_t, significandDigits + 1>();

// The halfway point between the largest double and 2^1024: 2^1024 - 2^970, that is
// 54 one bits times 2^970.
constexpr Extended doubleOverflowThreshold{0xFFFFFFFFFFFFFC00, 1023 + extendedBias};

char at(std::string_view line, std::size_t position) {
    return position < line.size() ? line[position] : '\0';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isExponentLetter(char c) {
    const char lower = static_cast<char>(c | 0x20);  // either case
    return lower == 'e' || lower == 'd';
}

// The digit's value in base 16, or 16 for a character that is no digit at all.
unsigned digitValue(char c) {
    if (isDigit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return 16;
}

// The whole-number reading of a sign and an unsigned magnitude.
void setWhole32(ScannedNumber& number, bool negative, std::uint32_t magnitude) {
    constexpr std::uint32_t half = std::uint32_t{1} << 31;
    number.notWhole32 = negative ? magnitude > half : magnitude >= half;
    if (number.notWhole32) return;
    number.whole = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

double withSign(bool negative, double magnitude) { return negative ? -magnitude : magnitude; }

// ---------------------------------------------------------------------------------------
// Decimal numbers

// A decimal number as read: `digits` x 10^power, `digits` holding the first 18 digits from
// the first nonzero one on (0 when there is none).
struct DecimalDigits {
    std::uint64_t digits = 0;
    int power = 0;
    bool negative = false;
};

// A digit joins `digits` while it holds fewer than 18 digits from the first nonzero one on;
// leading zeros join it too and change nothing. Each digit that joins behind the point takes
// one from the power, each dropped one in front of it adds one.
constexpr std::uint64_t fullDigits = powersOfTen[significandDigits - 1];

void takeDigit(std::uint64_t& digits, int& power, unsigned digit, bool point) {
    if (digits < fullDigits) {
        digits = digits * 10 + digit;
        power -= point;
    } else {
        power += !point;
    }
}

// Reads a decimal number and sets the fields of `number` other than the value.
DecimalDigits readDecimal(std::string_view line, std::size_t p, ScannedNumber& number) {
    const std::size_t size = line.size();

    // 1. Sign.
    p = skipBlanks(line, p);
    const bool negative = at(line, p) == '-';
    if (negative || at(line, p) == '+') ++p;

    // 2. Significand: the first 18 digits from the first nonzero one on are kept; the
    // others are read and dropped, not rounded.
    std::uint64_t digits = 0;
    int power = 0;
    bool anyDigit = false, point = false;
    for (; p < size; ++p) {
        const char c = line[p];
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit < 10) {
            anyDigit = true;
            takeDigit(digits, power, digit, point);
            continue;
        }
        if (isBlank(c)) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        // A second point ends the significand; it is taken along only when no digit has
        // been read, so that '..' reads as zero.
        if (c == '.' && !anyDigit) ++p;
        break;
    }

    // 3. Exponent: the letter is always taken; its magnitude stops at 32767.
    p = skipBlanks(line, p);
    const bool exponentLetter = isExponentLetter(at(line, p));
    int exponent = 0;
    if (exponentLetter) {
        p = skipBlanks(line, p + 1);
        const bool exponentNegative = at(line, p) == '-';
        if (exponentNegative || at(line, p) == '+') ++p;
        for (; p < size; ++p) {
            const char c = line[p];
            if (isBlank(c)) continue;
            if (!isDigit(c)) break;
            exponent = std::min(exponent * 10 + (c - '0'), exponentLimit);
        }
        if (exponentNegative) exponent = -exponent;
    }
    // 4. The number ends here, its trailing blanks passed over.
    number.end = p;

    // 9. The whole-number reading: sign and digits only. Without a point, and with no digit
    // dropped (the only thing that raises the power then), `digits` holds them all.
    if (anyDigit && !point && !exponentLetter && power == 0 &&
        digits <= std::numeric_limits<std::uint32_t>::max()) {
        setWhole32(number, negative, static_cast<std::uint32_t>(digits));
        number.notWhole16 = number.notWhole32 || number.whole < -32768 || number.whole > 32767;
    }
    return {digits, power + exponent, negative};
}

// 5 to 8: the value as the scaling gives it, through 18 digits in extended precision.
DecimalValue scaledValue(const FpuBackend& fpu, DecimalDigits read) {
    // M: the digits followed by as many zeros as make 18 digits.
    int padding = 0;
    std::uint64_t significand = read.digits;
    for (; significand < fullDigits; significand *= 10) ++padding;
    const int k = std::clamp(read.power - padding, lowestPower, highestPower);
    return scaleDecimal(fpu, significand, k, read.negative);
}

// The double value. Whole numbers below 2^24 come out of the scaling exactly as they are.
DecimalValue decimalValue(const FpuBackend& fpu, const DecimalDigits& read) {
    if (read.digits == 0) return {};  // zero without sign
    if (read.power >= 0 && read.power <= 7 && read.digits < directWholeLimit &&
        read.digits * powersOfTen[read.power] < directWholeLimit) {
        const auto whole = static_cast<double>(read.digits * powersOfTen[read.power]);
        return {withSign(read.negative, whole), false};
    }
    return scaledValue(fpu, read);
}

// ---------------------------------------------------------------------------------------
// Singles settled without the scaling
//
// The scaling gives the value v times (1 + e) with |e| < 2^-61 (at most three table
// constants and three products, each rounded to 64 bits), which is then rounded to double
// and to single. So any v more than 0.51 double steps away from every halfway point between
// two singles gives the single nearest v; and a value exact in double gives the single
// nearest it, halfway or not. A double r that lies within two double steps of v, but eight
// or more from every halfway point, then rounds to that same single. Two cheap computations
// give such an r: v as a whole number of up to 128 bits, and the digits times the double
// nearest 10^power for a small negative power.

constexpr int widePowers = 38;    // 10^38 < 2^128
constexpr int doublePowers = 22;  // 10^-22 stays far inside the range of singles
constexpr auto widePowersOfTen = powersOfTenAs<UInt128, widePowers + 1>();
constexpr std::array<double, doublePowers + 1> negativeDoublePowers = {
    1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// A whole number below 2^53, converted as a signed one: one instruction where an unsigned
// conversion takes several.
double exactDouble(std::uint64_t whole) {
    return static_cast<double>(static_cast<std::int64_t>(whole));
}

// The 29 bits below a normal single's last place are 10000000 hex at a halfway point.
bool nearSingleHalfway(double r) {
    constexpr std::uint64_t below = (std::uint64_t{1} << 29) - 1;
    constexpr std::uint64_t halfway = std::uint64_t{1} << 28;
    constexpr std::uint64_t margin = 8;
    const std::uint64_t rest = std::bit_cast<std::uint64_t>(r) & below;
    return rest + margin > halfway && rest < halfway + margin;
}

// Sets `single` and returns true where a double computation settles the value.
[[gnu::always_inline]] inline bool settledSingle(const DecimalDigits& read, Single& single) {
    double r = 0;
    if (read.power >= 0) {
        std::uint64_t narrow = 0;
        if (read.power < static_cast<int>(powersOfTen.size()) &&
            !__builtin_mul_overflow(read.digits, powersOfTen[read.power], &narrow) &&
            narrow >> 53 == 0) {
            single = static_cast<Single>(withSign(read.negative, exactDouble(narrow)));
            return true;
        }
        UInt128 v = 0;
        if (read.power > widePowers ||
            __builtin_mul_overflow(UInt128{read.digits}, widePowersOfTen[read.power], &v)) {
            return false;
        }
        const auto low = static_cast<std::uint64_t>(v);
        const auto high = static_cast<std::uint64_t>(v >> 64);
        if (high == 0 && low >> 53 == 0) {
            single = static_cast<Single>(withSign(read.negative, exactDouble(low)));
            return true;
        }
        // Within two double steps: three roundings of half a step at most.
        r = static_cast<double>(high) * 0x1p64 + static_cast<double>(low);
    } else {
        if (read.power < -doublePowers || read.digits >> 53 != 0) return false;
        // Two roundings, each within 2^-53 of the value: within two double steps.
        r = exactDouble(read.digits) * negativeDoublePowers[-read.power];
    }
    if (nearSingleHalfway(r)) return false;
    single = static_cast<Single>(withSign(read.negative, r));
    return true;
}

// Most typed lines are a decimal number alone: blanks, then a sign, digits with perhaps a
// point among them and perhaps an exponent, up to the end of the line, with no blank inside
// and no suffix. Such a line is read in one short pass; any other goes to `readDecimal`,
// which reads it the same way.
[[gnu::always_inline]] inline bool readPlainNumber(std::string_view line, std::size_t p,
                                                   DecimalDigits& read) {
    const std::size_t size = line.size();
    p = skipBlanks(line, p);
    bool negative = false;
    if (p < size && (line[p] == '-' || line[p] == '+')) negative = line[p++] == '-';

    std::uint64_t digits = 0;
    int power = 0;
    bool anyDigit = false, point = false;
    for (; p < size; ++p) {
        const auto digit = static_cast<unsigned>(line[p] - '0');
        if (digit < 10) {
            anyDigit = true;
            takeDigit(digits, power, digit, point);
        } else if (line[p] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    if (p == size) {
        read = {digits, power, negative};
        return true;
    }

    int exponent = 0;
    if (isExponentLetter(line[p])) {
        ++p;
        bool exponentNegative = false;
        if (p < size && (line[p] == '-' || line[p] == '+')) exponentNegative = line[p++] == '-';
        for (; p < size && isDigit(line[p]); ++p) {
            exponent = std::min(exponent * 10 + (line[p] - '0'), exponentLimit);
        }
        power += exponentNegative ? -exponent : exponent;
    }
    read = {digits, power, negative};
    return p == size;
}

// ---------------------------------------------------------------------------------------
// Base 16 and base 8

ScannedNumber scanBased(std::string_view line, std::size_t p, unsigned base) {
    ScannedNumber number;
    const bool negative = at(line, p) == '-';
    if (negative || at(line, p) == '+') ++p;

    std::uint32_t magnitude = 0;
    bool anyDigit = false;
    for (unsigned digit = digitValue(at(line, p)); digit < base; digit = digitValue(at(line, p))) {
        anyDigit = true;
        ++p;
        // The digit that no longer fits in 32 bits is consumed; the number ends with it.
        if (magnitude > (std::numeric_limits<std::uint32_t>::max() - digit) / base) {
            number.overflow = true;
            number.value = withSign(negative, std::numeric_limits<double>::infinity());
            number.end = p;
            return number;
        }
        magnitude = magnitude * base + digit;
    }
    number.end = p;
    if (!anyDigit) return number;

    setWhole32(number, negative, magnitude);
    // The result is the 32-bit two's-complement pattern; one in 0 ... FFFF hex not
    // directly followed by "&" reads as a 16-bit integer.
    const std::uint32_t pattern = negative ? 0u - magnitude : magnitude;
    if (pattern <= 0xFFFF && at(line, p) != '&') {
        number.whole = static_cast<std::int16_t>(pattern);
        number.notWhole16 = false;
    } else {
        number.whole = static_cast<std::int32_t>(pattern);
    }
    number.value = number.whole;
    return number;
}

// ---------------------------------------------------------------------------------------
// The item

// The type suffix directly behind the number: passed over, and tested for "%" and "&".
std::size_t passSuffix(std::string_view line, std::size_t end, bool notWhole16,
                       bool notWhole32) {
    switch (at(line, end)) {
    case '!':
    case '#':
        return end + 1;
    case '%':
        if (notWhole16) raiseError(13);
        return end + 1;
    case '&':
        if (notWhole32) raiseError(13);
        return end + 1;
    default:
        return end;
    }
}

// Rounded to single precision, to nearest; the program never changes the rounding of its
// double and single arithmetic.
Single deliverSingle(const DecimalValue& value) {
    if (value.overflow) raiseError(6);
    const auto single = static_cast<Single>(value.value);
    if (std::isinf(single)) raiseError(6);
    return single;
}

// The single value of a decimal number: settled without the scaling where it can be.
[[gnu::always_inline]] inline Single decimalSingle(const FpuBackend& fpu,
                                                   const DecimalDigits& read) {
    if (read.power == 0 && read.digits < directWholeLimit) {
        const auto whole = static_cast<Single>(read.digits);  // exact
        return read.negative ? 0 - whole : whole;              // and zero without sign
    }
    if (read.digits == 0) return 0;  // zero without sign
    Single single = 0;
    if (settledSingle(read, single)) {
        if (std::isinf(single)) raiseError(6);
        return single;
    }
    return deliverSingle(scaledValue(fpu, read));
}

}  // namespace

DecimalValue scaleDecimal(const FpuBackend& fpu, std::uint64_t significand, int k,
                          bool negative) {
    // 64-bit precision and rounding to nearest for the scaling and the rounding to double.
    const ConversionModeScope mode(fpu);
    const Extended x =
        scaleByPowerOfTen(fpu, extendedFromUnsigned(significand), static_cast<std::int16_t>(k));
    if (compare(x, doubleOverflowThreshold) != Ordering::less) {
        return {withSign(negative, std::numeric_limits<double>::infinity()), true};
    }
    FpuStatus status;
    return {withSign(negative, fpu.toDouble(x, status)), false};
}

ScannedNumber scanNumber(const FpuBackend& fpu, std::string_view line, std::size_t position,
                         NumberBase base) {
    if (base != NumberBase::decimal) return scanBased(line, position, static_cast<unsigned>(base));
    ScannedNumber number;
    const DecimalValue value = decimalValue(fpu, readDecimal(line, position, number));
    number.value = value.value;
    number.overflow = value.overflow;
    return number;
}

ConvertedSingle convertSingleItem(const FpuBackend& fpu, std::string_view line,
                                  std::size_t position) {
    DecimalDigits plain;
    if (readPlainNumber(line, position, plain)) return {decimalSingle(fpu, plain), line.size()};

    // Blanks, then the prefix: "&H" for base 16, "&O" or a bare "&" for base 8.
    std::size_t p = skipBlanks(line, position);
    if (at(line, p) == '&') {
        ++p;
        NumberBase base = NumberBase::octal;
        const char c = at(line, p);
        if (c == 'H' || c == 'h') {
            base = NumberBase::hexadecimal;
            ++p;
        } else if (c == 'O' || c == 'o') {
            ++p;
        }
        const ScannedNumber number = scanBased(line, p, static_cast<unsigned>(base));
        p = passSuffix(line, number.end, number.notWhole16, number.notWhole32);
        return {deliverSingle({number.value, number.overflow}), p};
    }

    ScannedNumber number;
    const DecimalDigits read = readDecimal(line, p, number);
    p = passSuffix(line, number.end, number.notWhole16, number.notWhole32);
    return {decimalSingle(fpu, read), p};
}

}  // namespace bitrate
