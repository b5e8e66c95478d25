/*
 * Reads the text of a number into whole digits times a power of ten and calculates on that pair,
 * so that a decimal fraction keeps its digits. The reading walks one position through the text, by
 * one path behind an "&" and by another for decimal digits, and both give a magnitude without a
 * sign. Sums and differences first bring both numbers to the lower exponent, while a product only
 * adds the exponents. Digits are dropped only where a whole number is asked for, by the floor and
 * by the ceiling of a quotient.
 */
#include "calculator/exact_decimal.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace bitrate {
namespace {

// The largest power of ten that 32 bits hold, so wide numbers are scaled nine places at a time.
constexpr std::uint32_t nineDigits = 1'000'000'000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Past the end this gives a NUL, which is no digit, sign or letter, so the readers can look ahead
// without checking the length.
char at(std::string_view text, std::size_t p) { return p < text.size() ? text[p] : '\0'; }

std::size_t skipBlanks(std::string_view text, std::size_t p) {
    while (p < text.size() && isBlank(text[p])) ++p;
    return p;
}

// x x 10^count
WideUnsigned timesPowerOfTen(WideUnsigned x, int count) {
    // For 10^20 this multiplies twice by 10^9 and leaves 10^2 for the last step; that rest is at
    // most 10^8 and fits 32 bits.
    for (; count >= 9; count -= 9) multiplyAdd(x, nineDigits, 0);
    std::uint32_t rest = 1;
    for (; count > 0; --count) rest *= 10;
    multiplyAdd(x, rest, 0);
    return x;
}

// The two numbers' digits on the lower of their exponents.
struct Aligned {
    WideUnsigned a, b;
    int exponent;
};
// Taking the lower exponent means digits are only ever scaled up, so none are lost: 1.5 and 20 are
// 15 x 10^-1 and 2 x 10^1, and become 15 and 200 on the exponent -1.
Aligned aligned(const ExactDecimal& a, const ExactDecimal& b) {
    const int exponent = std::min(a.exponent, b.exponent);
    return {timesPowerOfTen(a.digits, a.exponent - exponent),
            timesPowerOfTen(b.digits, b.exponent - exponent), exponent};
}

// 16 stands for "no digit": it is not below either base, so the loop in basedNumber ends on it as
// it does on an 8 in an octal number.
unsigned digitValue(char c) {
    if (isDigit(c)) return static_cast<unsigned>(c - '0');
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') return static_cast<unsigned>(lower - 'a' + 10);
    return 16;
}

// "&H", "&O" or a bare "&", a sign, digits: a 32-bit two's-complement pattern, read as a
// 16-bit one when it lies in 0 ... FFFF hex and no "&" follows.
ExactDecimal basedNumber(std::string_view number, std::size_t p) {
    unsigned base = 8;
    if ((at(number, p) | 0x20) == 'h') {
        base = 16;
        ++p;
    } else if ((at(number, p) | 0x20) == 'o') {
        ++p;
    }
    const bool negative = at(number, p) == '-';
    if (negative || at(number, p) == '+') ++p;
    std::uint32_t magnitude = 0;
    for (; digitValue(at(number, p)) < base; ++p) {
        magnitude = magnitude * base + digitValue(number[p]);  // fits: the Single did not overflow
    }
    // The subtraction wraps modulo 2^32, which gives the two's-complement pattern of the negative
    // number: &H-1 becomes FFFFFFFF hex.
    const std::uint32_t pattern = negative ? 0u - magnitude : magnitude;
    // Here p stands behind the last digit, where the "&" suffix would be. &HFFFF is thus read as
    // -1, and &HFFFF& as 65535.
    const std::int64_t value = pattern <= 0xFFFF && at(number, p) != '&'
                                   ? std::int64_t{static_cast<std::int16_t>(pattern)}
                                   : std::int64_t{static_cast<std::int32_t>(pattern)};
    // The value was widened to 64 bits before its sign is dropped, as the magnitude of -2^31 does
    // not fit a signed 32-bit number.
    return exactOf(static_cast<std::uint64_t>(std::llabs(value)));
}

// Sign, digits with blanks and at most one point among them, then an exponent letter with
// a sign and digits (blanks skipped, the magnitude stopping at 32767): as readDecimal reads.
ExactDecimal decimalNumber(std::string_view number, std::size_t p) {
    if (at(number, p) == '-' || at(number, p) == '+') ++p;
    std::array<char, 256> digits{};  // the significant ones: from the first nonzero on
    std::size_t count = 0;
    int exponent = 0;
    bool point = false;
    for (; p < number.size(); ++p) {
        const char c = number[p];
        if (isDigit(c)) {
            // Leading zeros are not stored, but behind the point they still lower the exponent
            // below: 0.05 ends as the digit 5 with the exponent -2.
            if (count > 0 || c != '0') {
                if (count == digits.size()) return {};  // longer than a number may be
                digits[count++] = c;
            }
            if (point) --exponent;
            continue;
        }
        if (isBlank(c)) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        break;
    }
    p = skipBlanks(number, p);
    if ((at(number, p) | 0x20) == 'e' || (at(number, p) | 0x20) == 'd') {
        p = skipBlanks(number, p + 1);
        const bool negative = at(number, p) == '-';
        if (negative || at(number, p) == '+') ++p;
        int written = 0;
        for (; p < number.size(); ++p) {
            if (isBlank(number[p])) continue;
            if (!isDigit(number[p])) break;
            // Stopping at the limit in every round keeps the product within an int, however many
            // digits follow.
            written = std::min(written * 10 + (number[p] - '0'), 32767);
        }
        // Added to what the decimals have already taken off: 1.25E3 has the digits 125 and the
        // exponent -2 + 3 = 1.
        exponent += negative ? -written : written;
    }
    // Trailing zeros move into the exponent, which keeps the wide numbers short: 734.500 goes from
    // 734500 x 10^-3 to 7345 x 10^-1.
    while (count > 0 && digits[count - 1] == '0') {
        --count;
        ++exponent;
    }
    ExactDecimal x;
    x.exponent = exponent;
    for (std::size_t i = 0; i < count; ++i) {
        multiplyAdd(x.digits, 10, static_cast<std::uint32_t>(digits[i] - '0'));
    }
    return x;
}

}  // namespace

ExactDecimal exactOf(std::uint64_t whole) { return {wideOf(whole), 0}; }

ExactDecimal exactNumber(std::string_view number, bool singleIsZero) {
    // Leaving early also keeps an exponent such as that of 1E-30000 out of the arithmetic, where
    // aligning it with another number would multiply by 10^30000.
    if (singleIsZero) return {};
    const std::size_t p = skipBlanks(number, 0);
    return at(number, p) == '&' ? basedNumber(number, p + 1) : decimalNumber(number, p);
}

ExactDecimal exactSum(const ExactDecimal& a, const ExactDecimal& b) {
    const Aligned both = aligned(a, b);
    return {sum(both.a, both.b), both.exponent};
}

ExactDecimal exactDifference(const ExactDecimal& a, const ExactDecimal& b) {
    const Aligned both = aligned(a, b);
    return {difference(both.a, both.b), both.exponent};
}

// 734.5 times 1,000,000 is 7345 x 10^-1 times 1000000 x 10^0, so 7345000000 x 10^-1; the digits
// may end in zeros again, which exactText allows for.
ExactDecimal exactProduct(const ExactDecimal& a, const ExactDecimal& b) {
    return {product(a.digits, b.digits), a.exponent + b.exponent};
}

WideUnsigned exactFloor(const ExactDecimal& x) {
    if (x.exponent >= 0) return timesPowerOfTen(x.digits, x.exponent);
    WideUnsigned whole = x.digits;
    int count = -x.exponent;
    // Rounding down after each step gives the same whole number as one division by the full power
    // of ten, so the remainders can be dropped.
    for (; count >= 9; count -= 9) divideInPlace(whole, nineDigits);
    std::uint32_t rest = 1;
    for (; count > 0; --count) rest *= 10;
    divideInPlace(whole, rest);
    return whole;
}

WideUnsigned exactCeilingOfQuotient(const ExactDecimal& a, const ExactDecimal& b) {
    // At most one side is scaled, by the difference of the exponents, and the common power of ten
    // cancels. For 1 / 0.3 the shift is 1: 10 / 3 leaves a remainder, so 3 becomes 4.
    const int shift = a.exponent - b.exponent;
    const WideUnsigned dividend = timesPowerOfTen(a.digits, std::max(shift, 0));
    const WideUnsigned divisor = timesPowerOfTen(b.digits, std::max(-shift, 0));
    WideUnsigned quotient, remainder;
    divide(dividend, divisor, quotient, remainder);
    if (!isZero(remainder)) multiplyAdd(quotient, 1, 1);
    return quotient;
}

std::string exactText(const ExactDecimal& x) {
    std::string text = decimalDigits(x.digits);
    // Zero leaves before its exponent is looked at, which could otherwise append zeros to it.
    if (isZero(x.digits)) return text;
    if (x.exponent >= 0) return text.append(static_cast<std::size_t>(x.exponent), '0');
    const auto fraction = static_cast<std::size_t>(-x.exponent);
    // Pads so that one digit stands before the point: 1 x 10^-3 becomes 0001 and then 0.001.
    if (text.size() <= fraction) text.insert(0, fraction - text.size() + 1, '0');
    text.insert(text.size() - fraction, 1, '.');
    // The point is already in place, so only zeros of the fraction can go: 734500000.0 loses its
    // last zero, then the bare point.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

}  // namespace bitrate
