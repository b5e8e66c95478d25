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
#include "base/errors.h"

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

// Reads a decimal number and sets the fields of `number` other than the value. The plain
// form alone on its line, the common case, is read by `readPlainNumber` in one pass instead:
// a change to the decimal syntax goes into both.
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

    // 5. The whole-number reading: sign and digits only. Without a point, and with no digit
    // dropped (the only thing that raises the power then), `digits` holds them all.
    if (anyDigit && !point && !exponentLetter && power == 0 &&
        digits <= std::numeric_limits<std::uint32_t>::max()) {
        setWhole32(number, negative, static_cast<std::uint32_t>(digits));
        number.notWhole16 = number.notWhole32 || number.whole < -32768 || number.whole > 32767;
    }
    return {digits, power + exponent, negative};
}

// 6 to 9: the value as the scaling gives it, through 18 digits in extended precision.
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
// nearest it, halfway or not. A double r that lies within four double steps of v, but eight
// or more from every halfway point, then rounds to that same single (a halfway point lies
// far inside its binade, so a power of two between r and v changes nothing). One product in
// double precision gives such an r for the powers of ten that keep v among the normal singles
// or just past the largest: the digits, rounded to double, times the double nearest 10^power,
// is within three roundings of 2^-53 each.

constexpr int lowestDoublePower = -22;
constexpr std::array<double, 61> doublePowers = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
    1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,
    1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,
    1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,
    1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38};
static_assert(doublePowers[-lowestDoublePower] == 1 && doublePowers.back() == 1e38);

// A whole number below 2^63, converted as a signed one: one instruction where an unsigned
// conversion takes several; exact below 2^53.
double toDouble(std::uint64_t whole) {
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
[[gnu::always_inline]] inline bool settledSingle(DecimalDigits read, Single& single) {
    const auto index = static_cast<unsigned>(read.power - lowestDoublePower);
    if (index >= doublePowers.size()) return false;
    const double r = toDouble(read.digits) * doublePowers[index];
    if (!nearSingleHalfway(r)) {
        single = static_cast<Single>(withSign(read.negative, r));
        return true;
    }
    // Next to a halfway point, only a value exact in double: a whole number below 2^53.
    std::uint64_t whole = 0;
    if (read.power < 0 || read.power >= static_cast<int>(powersOfTen.size()) ||
        __builtin_mul_overflow(read.digits, powersOfTen[read.power], &whole) || whole >> 53 != 0) {
        return false;
    }
    single = static_cast<Single>(withSign(read.negative, toDouble(whole)));
    return true;
}

// Most typed lines are a decimal number alone: blanks, then a sign, digits with perhaps a
// point among them and perhaps an exponent, up to the end of the line, with no blank inside
// and no suffix. Such a line is read in one short pass; any other goes to `readDecimal`,
// which reads it the same way: a change to the decimal syntax goes into both.
[[gnu::always_inline]] inline bool readPlainNumber(std::string_view line, std::size_t position,
                                                   DecimalDigits& read) {
    const char* p = line.data() + position;
    const char* const end = line.data() + line.size();
    while (p != end && isBlank(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';

    // The digits in front of the point, then those behind it, each loop with its own part
    // of `takeDigit`.
    std::uint64_t digits = 0;
    int power = 0;
    const char* const first = p;
    for (; p != end; ++p) {
        const auto digit = static_cast<unsigned>(*p - '0');
        if (digit >= 10) break;
        if (digits < fullDigits) {
            digits = digits * 10 + digit;
        } else {
            ++power;
        }
    }
    bool anyDigit = p != first;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        for (; p != end; ++p) {
            const auto digit = static_cast<unsigned>(*p - '0');
            if (digit >= 10) break;
            if (digits < fullDigits) {
                digits = digits * 10 + digit;
                --power;
            }
        }
        anyDigit = anyDigit || p != fraction;
    }
    if (!anyDigit) return false;

    if (p != end) {
        if (!isExponentLetter(*p)) return false;
        ++p;
        bool exponentNegative = false;
        if (p != end && (*p == '-' || *p == '+')) exponentNegative = *p++ == '-';
        int exponent = 0;
        for (; p != end; ++p) {
            const auto digit = static_cast<unsigned>(*p - '0');
            if (digit >= 10) return false;  // something else behind the number
            exponent = std::min(exponent * 10 + static_cast<int>(digit), exponentLimit);
        }
        power += exponentNegative ? -exponent : exponent;
    }
    read = {digits, power, negative};
    return true;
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
std::size_t passSuffix(std::string_view line, std::size_t end, bool notWhole16, bool notWhole32) {
    switch (at(line, end)) {
        case '!':
        case '#': return end + 1;
        case '%':
            if (notWhole16) raiseError(ErrorNumber::typeMismatch);
            return end + 1;
        case '&':
            if (notWhole32) raiseError(ErrorNumber::typeMismatch);
            return end + 1;
        default: return end;
    }
}

// Rounded to single precision, to nearest; the program never changes the rounding of its
// double and single arithmetic.
Single deliverSingle(const DecimalValue& value) {
    if (value.overflow) raiseError(ErrorNumber::overflow);
    const auto single = static_cast<Single>(value.value);
    if (std::isinf(single)) raiseError(ErrorNumber::overflow);
    return single;
}

// The value through the scaling, for the rare number that no double computation settles.
[[gnu::noinline]] Single scaledSingle(const FpuBackend& fpu, DecimalDigits read) {
    return deliverSingle(scaledValue(fpu, read));
}

// The single value of a decimal number: settled without the scaling where it can be.
[[gnu::always_inline]] inline Single decimalSingle(const FpuBackend& fpu, DecimalDigits read) {
    if (read.power == 0 && read.digits < directWholeLimit) {
        const auto whole = static_cast<Single>(read.digits);  // exact
        return read.negative ? 0 - whole : whole;             // and zero without sign
    }
    if (read.digits == 0) return 0;  // zero without sign
    Single single = 0;
    if (settledSingle(read, single)) {
        if (std::isinf(single)) raiseError(ErrorNumber::overflow);
        return single;
    }
    return scaledSingle(fpu, read);
}

// Every item but a decimal number alone on its line. Kept apart, so that the one-pass
// reading needs no more than a few registers.
[[gnu::noinline]] ConvertedSingle convertOtherItem(const FpuBackend& fpu, std::string_view line,
                                                   std::size_t position) {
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

}  // namespace

DecimalValue scaleDecimal(const FpuBackend& fpu, std::uint64_t significand, int k, bool negative) {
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
    return convertOtherItem(fpu, line, position);
}

}  // namespace bitrate
