#pragma once
// The text form of a number: a sign position, at most seven significant digits (halves
// rounded up in magnitude), plain decimal notation for moderate magnitudes and "E" notation
// for the rest. Three stages: digits of the exact value, rounding, layout.
#include <array>
#include <cstdint>
#include <string_view>

#include "fpu/extended.h"
#include "base/text_store.h"

namespace bitrate {

constexpr int generatedDigits = 16;
constexpr int singleDigits = 7;  // the digits a `Single` is shown with

// The record between the stages. `digits` holds `count` characters: decimal digits (the
// first nonzero, no trailing "0"), the lone "0" of zero, or one of the markers "1#INF",
// "1#NAN", "1#IND", which the later stages treat as digits. The generator gives `exponent`
// as E with magnitude 0.d1d2...dn x 10^E.
struct DecimalDigits {
    char sign = ' ';
    std::uint8_t count = 0;
    std::array<char, generatedDigits> digits{};
    std::int16_t exponent = 0;

    std::string_view view() const { return {digits.data(), count}; }
};

// 16 digits of a binary64 magnitude, cut off (not rounded) after the exponent estimate, the
// scaling and one correction, worked in the extended format in the conversion mode.
DecimalDigits generateDecimalDigits(const FpuBackend& fpu, double value);

// The first eight of those digits, all that rounding to seven significant digits reads:
// digit 8 decides, later ones are not looked at. The text of a `Single` uses these.
constexpr int leadingDigits = singleDigits + 1;
DecimalDigits generateLeadingDecimalDigits(const FpuBackend& fpu, double value);

// In place: at most `limit` digits, halves rounded up, trailing "0" dropped. `p` is the
// exponent with magnitude = (digits read as a whole number) x 10^p.
void roundToSignificantDigits(DecimalDigits& number, int& p, int limit);

// The longest layout of up to 16 digits: 16 digits, ".", "E", sign, three exponent digits.
constexpr std::size_t longestLayout = generatedDigits + 6;

// Writes the text without the sign character into `text` (room for `longestLayout`) and
// gives its length.
std::size_t layoutNumberText(std::string_view digits, int p, int limit, char* text);

// The text of a `Single` with its sign position, at most `longestSingleText` characters;
// the routines below may write that many.
constexpr std::size_t longestSingleText = 1 + longestLayout;
// Through the three stages: generate, round, lay out.
std::size_t singleTextByStages(const FpuBackend& fpu, Single value, char* text);
// The same text from integer arithmetic on the significand: exact for magnitudes from 2^-33
// to below 2^27 (about 10^-10 to 10^8), one product with a 64-bit power of ten for the other
// finite nonzero ones. Gives 0 for zero, infinities and NaNs.
std::size_t exactSingleText(Single value, char* text);

// The text of a `Single` with its sign position, as a new temporary (errors 16 and 14 of
// the store when it cannot be made).
const StringValue& singleToText(TextStore& store, const FpuBackend& fpu, Single value);

}  // namespace bitrate
