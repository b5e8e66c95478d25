// The reading of typed numbers. A decimal number makes two passes at once over its digits:
// the significand with its decimal position, and a plain 32-bit whole-number reading for
// the type suffixes.
#include "console/number_scan.h"

#include <array>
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
constexpr std::uint32_t exponentLimit = 32767;

constexpr std::array<std::uint64_t, significandDigits + 1> powersOfTen = [] {
    std::array<std::uint64_t, significandDigits + 1> powers{};
    std::uint64_t power = 1;
    for (auto& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// The halfway point between the largest double and 2^1024: 2^1024 - 2^970, that is
// 54 one bits times 2^970.
constexpr Extended doubleOverflowThreshold{0xFFFFFFFFFFFFFC00, 1023 + extendedBias};

char at(std::string_view line, std::size_t position) {
    return position < line.size() ? line[position] : '\0';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

ScannedNumber scanDecimal(const FpuBackend& fpu, std::string_view line, std::size_t p) {
    ScannedNumber number;

    // 1. Sign.
    p = skipBlanks(line, p);
    const bool negative = at(line, p) == '-';
    if (negative || at(line, p) == '+') ++p;

    // 2. Significand: value = 0.d1 d2 d3 ... x 10^decimalPosition, d1 the first nonzero
    // digit; only the first 18 digits from d1 on are kept.
    std::uint64_t significand = 0;
    int keptDigits = 0;
    int decimalPosition = 0;
    bool anyDigit = false, nonzero = false, point = false;
    std::uint32_t whole = 0;
    bool wholeTooWide = false;
    for (;; ++p) {
        p = skipBlanks(line, p);
        const char c = at(line, p);
        if (isDigit(c)) {
            const unsigned digit = static_cast<unsigned>(c - '0');
            anyDigit = true;
            const std::uint64_t wider = std::uint64_t{whole} * 10 + digit;
            if (wider > std::numeric_limits<std::uint32_t>::max()) wholeTooWide = true;
            else if (!wholeTooWide) whole = static_cast<std::uint32_t>(wider);
            if (!nonzero && digit == 0) {
                if (point) --decimalPosition;  // a leading zero after the point
                continue;
            }
            nonzero = true;
            if (!point) ++decimalPosition;
            if (keptDigits < significandDigits) {
                significand = significand * 10 + digit;
                ++keptDigits;
            }
            continue;
        }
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
    const char letter = at(line, p);
    const bool exponentLetter = letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd';
    std::uint32_t exponent = 0;
    bool exponentNegative = false;
    if (exponentLetter) {
        p = skipBlanks(line, p + 1);
        exponentNegative = at(line, p) == '-';
        if (exponentNegative || at(line, p) == '+') ++p;
        for (;; ++p) {
            p = skipBlanks(line, p);
            const char c = at(line, p);
            if (!isDigit(c)) break;
            exponent = exponent * 10 + static_cast<unsigned>(c - '0');
            if (exponent > exponentLimit) exponent = exponentLimit;
        }
    }
    // 4. The number ends here, its trailing blanks passed over.
    number.end = p;

    // 9. The whole-number reading: sign and digits only.
    if (anyDigit && !wholeTooWide && !point && !exponentLetter) {
        setWhole32(number, negative, whole);
        number.notWhole16 = number.notWhole32 || number.whole < -32768 || number.whole > 32767;
    }

    // 5 to 8. The value: zero without sign when there is no nonzero digit.
    if (!nonzero) return number;
    if (!number.notWhole32 && whole < directWholeLimit) {
        const auto magnitude = static_cast<double>(whole);
        number.value = negative ? -magnitude : magnitude;
        return number;
    }
    significand *= powersOfTen[significandDigits - keptDigits];
    int k = decimalPosition - significandDigits +
            (exponentNegative ? -static_cast<int>(exponent) : static_cast<int>(exponent));
    if (k < lowestPower) k = lowestPower;
    if (k > highestPower) k = highestPower;
    const DecimalValue value = scaleDecimal(fpu, significand, k, negative);
    number.value = value.value;
    number.overflow = value.overflow;
    return number;
}

ScannedNumber scanBased(std::string_view line, std::size_t p, unsigned base) {
    ScannedNumber number;
    const bool negative = at(line, p) == '-';
    if (negative || at(line, p) == '+') ++p;

    std::uint32_t magnitude = 0;
    bool anyDigit = false;
    while (digitValue(at(line, p)) < base) {
        const unsigned digit = digitValue(at(line, p));
        anyDigit = true;
        ++p;
        // The digit that no longer fits in 32 bits is consumed; the number ends with it.
        if (magnitude > (std::numeric_limits<std::uint32_t>::max() - digit) / base) {
            number.overflow = true;
            number.value = negative ? -std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::infinity();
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

}  // namespace

std::size_t skipBlanks(std::string_view line, std::size_t position) {
    while (position < line.size() && isBlank(line[position])) ++position;
    return position;
}

DecimalValue scaleDecimal(const FpuBackend& fpu, std::uint64_t significand, int k,
                          bool negative) {
    // 64-bit precision and rounding to nearest for the scaling and the rounding to double.
    const ConversionModeScope mode(fpu);
    const Extended x =
        scaleByPowerOfTen(fpu, extendedFromUnsigned(significand), static_cast<std::int16_t>(k));
    if (compare(x, doubleOverflowThreshold) != Ordering::less) {
        const double infinity = std::numeric_limits<double>::infinity();
        return {negative ? -infinity : infinity, true};
    }
    FpuStatus status;
    const double magnitude = fpu.toDouble(x, status);
    return {negative ? -magnitude : magnitude, false};
}

ScannedNumber scanNumber(const FpuBackend& fpu, std::string_view line, std::size_t position,
                         NumberBase base) {
    if (base == NumberBase::decimal) return scanDecimal(fpu, line, position);
    return scanBased(line, position, static_cast<unsigned>(base));
}

ConvertedSingle convertSingleItem(const FpuBackend& fpu, std::string_view line,
                                  std::size_t position) {
    // Blanks, then the prefix: "&H" for base 16, "&O" or a bare "&" for base 8.
    std::size_t p = skipBlanks(line, position);
    NumberBase base = NumberBase::decimal;
    if (at(line, p) == '&') {
        ++p;
        const char c = at(line, p);
        base = NumberBase::octal;
        if (c == 'H' || c == 'h') {
            base = NumberBase::hexadecimal;
            ++p;
        } else if (c == 'O' || c == 'o') {
            ++p;
        }
    }
    const ScannedNumber number = scanNumber(fpu, line, p, base);

    // The type suffix directly behind the number.
    p = number.end;
    switch (at(line, p)) {
    case '!':
    case '#':
        ++p;
        break;
    case '%':
        ++p;
        if (number.notWhole16) raiseError(13);
        break;
    case '&':
        ++p;
        if (number.notWhole32) raiseError(13);
        break;
    default:
        break;
    }

    // Rounded to single precision, to nearest; the program never changes the rounding of
    // its double and single arithmetic.
    if (number.overflow) raiseError(6);
    const auto value = static_cast<Single>(number.value);
    if (std::isinf(value)) raiseError(6);
    return {value, p};
}

}  // namespace bitrate
