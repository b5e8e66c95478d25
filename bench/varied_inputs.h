/*
 * Draws number texts from one seeded generator and pairs each with the float it reads as. A single
 * loop adds one text to every class per pass, so the classes share one sequence of draws: a draw
 * added, dropped or moved changes the inputs of all classes after it. The values are filled in
 * last, from the finished texts, which keeps the two vectors of a class in step.
 */
#pragma once
// The varied inputs every conversion benchmark also runs on: 10,000 of each class, the same
// ones every run, as texts and as the Singles those texts read as (strtof, rounded once).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace bitrate {

struct InputClass {
    const char* name;
    std::vector<std::string> texts;
    std::vector<float> values;
};

constexpr std::size_t inputsPerClass = 10000;

// A leading zero is replaced by 1 to 9, so all `count` digits are significant. The count must be
// at least 1, since the first digit is always looked at.
inline std::string digitsOf(std::mt19937_64& random, int count) {
    std::string digits(static_cast<std::size_t>(count), '0');
    for (char& digit : digits) digit = static_cast<char>('0' + random() % 10);
    if (digits[0] == '0') digits[0] = static_cast<char>('1' + random() % 9);
    return digits;
}

// The digits with a point after `whole` of them ("0." in front where there is none).
inline std::string withPoint(const std::string& digits, std::size_t whole) {
    // "933" gives "0.933" for 0, "9.33" for 1 and stays "933" from 3 on.
    if (whole >= digits.size()) return digits;
    if (whole == 0) return "0." + digits;
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

// Nine significant digits identify any float, so strtof brings back the same bits.
inline std::string textOfPattern(std::uint32_t bits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9G", static_cast<double>(std::bit_cast<float>(bits)));
    return text;
}

inline bool outsideExactRange(float value) {
    const float magnitude = std::fabs(value);
    // 2^-33 itself counts as inside, 2^27 as outside.
    return magnitude < 0x1p-33f || magnitude >= 0x1p27f;
}

inline std::vector<InputClass> variedInputs() {
    std::mt19937_64 random(5400);
    const auto upTo = [&random](int n) { return static_cast<int>(random() % (n + 1)); };
    const auto finitePattern = [&random] {
        for (;;) {
            const auto bits = static_cast<std::uint32_t>(random());
            // An exponent field of all ones is an infinity or a NaN. The second test leaves out
            // the sign bit and so rejects both zeros; subnormals pass.
            if ((bits & 0x7F800000) != 0x7F800000 && (bits & 0x7FFFFFFF) != 0) return bits;
        }
    };
    // The loop below fills these by position, so their order matters. The number scan benchmark
    // picks out "15 to 21 digits" by its name, to skip a check against strtof.
    std::vector<InputClass> classes = {
        {"small whole numbers", {}, {}}, {"decimals of 1 to 7 digits", {}, {}},
        {"exponent forms", {}, {}},      {"15 to 21 digits", {}, {}},
        {"all finite Singles", {}, {}},  {"outside the exact integer range", {}, {}},
    };
    for (std::size_t i = 0; i < inputsPerClass; ++i) {
        classes[0].texts.push_back(std::to_string(random() % 10000));
        const std::string decimal = digitsOf(random, 1 + upTo(6));
        classes[1].texts.push_back(withPoint(decimal, static_cast<std::size_t>(upTo(7))));
        std::string exponentForm;
        float exponentValue = 0;
        do {  // finite and nonzero: the reach of a Single
            const std::string mantissa = digitsOf(random, 1 + upTo(6));
            // Exponents run from -45 to 38. 9E38, for one, overflows to infinity and is drawn
            // again.
            exponentForm = withPoint(mantissa, 1) + "E" + std::to_string(upTo(83) - 45);
            exponentValue = std::strtof(exponentForm.c_str(), nullptr);
        } while (!std::isfinite(exponentValue) || exponentValue == 0);
        classes[2].texts.push_back(exponentForm);
        const std::string many = digitsOf(random, 15 + upTo(6));
        classes[3].texts.push_back(withPoint(many, static_cast<std::size_t>(upTo(21))));
        classes[4].texts.push_back(textOfPattern(finitePattern()));
        std::uint32_t outside = finitePattern();
        while (!outsideExactRange(std::bit_cast<float>(outside))) outside = finitePattern();
        classes[5].texts.push_back(textOfPattern(outside));
    }
    for (InputClass& inputs : classes) {
        for (const std::string& text : inputs.texts) {
            inputs.values.push_back(std::strtof(text.c_str(), nullptr));
        }
    }
    return classes;
}

}  // namespace bitrate
