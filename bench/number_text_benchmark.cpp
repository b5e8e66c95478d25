// The text of a Single against the standard library's two ways of writing seven
// significant digits, on the result line's values and fractions one at a time, and on
// 10,000 varied values of each class in turn.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "console/number_text.h"
#include "varied_inputs.h"

namespace bitrate {
namespace {

// Each sample becomes four benchmarks, or three where there is no coprocessor. Its members are
// pointers to string literals and one float, so the copies that registration makes stay cheap and
// valid.
struct Sample {
    const char* name;
    Single value;
    const char* text;      // this system's text, checked before timing
    const char* standard;  // what "%.7G" gives, checked likewise
};

// The two texts of a row may differ only in layout: here a blank leads and the zero before the
// point is dropped. 16384000 has eight digits before the point, more than the seven allowed, so
// both go over to the exponent form.
const Sample samples[] = {
    {"933", 933.0f, " 933", "933"},
    {"16384000", 16384000.0f, " 1.6384E+07", "1.6384E+07"},
    {"0.1", 0.1f, " .1", "0.1"},
    {"123.4567", 123.4567f, " 123.4567", "123.4567"},
    {"3.141593", 3.14159265f, " 3.141593", "3.141593"},
    {"1.5E-07", 1.5e-7f, " 1.5E-07", "1.5E-07"},
};

// One conversion, its length and last character folded into an integer so that none is
// skipped.
std::uint64_t foldedText(TextStore& store, const FpuBackend& fpu, Single value) {
    // The reference is used until both fields have been read, and only then is the text given back
    // to the store.
    const StringValue& text = singleToText(store, fpu, value);
    // Reading at length - 1 needs a text that is not empty, which a number's text is. For " 933"
    // the figure is 4 plus the code of '3', 51, which makes 55.
    const std::uint64_t folded = text.length + text.chars[text.length - 1];
    releaseIfTemporary(store, text);
    return folded;
}

std::uint64_t foldedToChars(float value) {
    char text[32];
    // to_chars writes no terminating zero. Its end pointer is the only sign of where the text
    // stops, so the length is a difference and the last character is at ptr[-1].
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
    return static_cast<std::uint64_t>(result.ptr - text) +
           static_cast<unsigned char>(result.ptr[-1]);
}

// The text is checked once before the loop. A wrong one marks the run as failed, and the loop then
// makes no iterations, so no time is reported for it.
void singleToTextOn(benchmark::State& state, const FpuBackend* fpu, const Sample& sample) {
    TextStore store;
    {
        const StringValue& text = singleToText(store, *fpu, sample.value);
        if (text.view() != sample.text) state.SkipWithError("wrong text");
        releaseIfTemporary(store, text);
    }
    // Read through a volatile, the value has to be loaded anew in each iteration. Otherwise the
    // compiler could convert a known constant once and reuse the result.
    volatile Single input = sample.value;
    std::uint64_t sink = 0;
    for (auto _ : state) sink += foldedText(store, *fpu, input);
    benchmark::DoNotOptimize(sink);
}

void toCharsOn(benchmark::State& state, const Sample& sample) {
    {
        char text[32];
        const auto result =
            std::to_chars(text, text + sizeof text, sample.value, std::chars_format::general, 7);
        std::string shown(text, result.ptr);
        // to_chars writes a small e, as in "1.5e-07", where "%.7G" writes a capital, so the letter
        // is raised before the comparison.
        for (char& c : shown) c = c == 'e' ? 'E' : c;
        if (shown != sample.standard) state.SkipWithError("wrong text");
    }
    volatile Single input = sample.value;
    std::uint64_t sink = 0;
    for (auto _ : state) sink += foldedToChars(input);
    benchmark::DoNotOptimize(sink);
}

void snprintfOn(benchmark::State& state, const Sample& sample) {
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.7G", static_cast<double>(sample.value));
        if (std::string(text) != sample.standard) state.SkipWithError("wrong text");
    }
    volatile Single input = sample.value;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        char text[32];
        const int length = std::snprintf(text, sizeof text, "%.7G", static_cast<double>(input));
        // snprintf returns the length without the terminating zero, so length - 1 is the index of
        // the last character.
        sink += static_cast<std::uint64_t>(length) + static_cast<unsigned char>(text[length - 1]);
    }
    benchmark::DoNotOptimize(sink);
}

// A text's significant digits and its exponent E, value 0.d1d2... x 10^E, whatever its
// layout: " .1", "-1.5E-07", "0.1", "1.5E-07", "933".
struct Significant {
    std::string digits;
    int exponent = 0;
    bool operator==(const Significant&) const = default;
};

// In "1.6384E+07" the point comes after one digit, so the exponent is 1 + 7 = 8 and the value
// 0.16384 x 10^8. In "0.1" the leading zero takes one off and the point after one digit adds it
// back, which gives 0, the same as for " .1". Blanks and signs before the E are passed over. Zeros
// at the end are dropped, so "700" and "7E+02" both come out as 7 with exponent 3.
Significant significantOf(std::string_view text) {
    Significant number;
    // -1 stands for no point seen; 0 is a real position, that of the point in " .1".
    int pointAt = -1, written = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] != 'E' && text[at] != 'e'; ++at) {
        const char c = text[at];
        if (c == '.') {
            pointAt = written;
        } else if (c >= '0' && c <= '9') {
            ++written;
            if (c == '0' && number.digits.empty()) {
                --number.exponent;  // a zero before the first significant digit
            } else {
                number.digits += c;
            }
        }
    }
    // Without a point, all the digits stand before it: "933" has exponent 3.
    number.exponent += pointAt < 0 ? written : pointAt;
    if (at < text.size()) number.exponent += std::atoi(std::string(text.substr(at + 1)).c_str());
    while (!number.digits.empty() && number.digits.back() == '0') number.digits.pop_back();
    return number;
}

// The exact value lies halfway between two texts of seven digits: eight significant digits,
// the last a 5. There this system rounds up in magnitude and the C library to even.
bool isHalfway(float value) {
    // Up to 107 characters and the terminating zero: a sign, a digit, the point, 100 decimals and
    // a four-character exponent.
    char exact[128];
    std::snprintf(exact, sizeof exact, "%.100E", static_cast<double>(value));
    const std::string digits = significantOf(exact).digits;
    // 16384.125 is such a value: its digits are 16384125, and 16384.12 and 16384.13 are equally
    // near.
    return digits.size() == 8 && digits.back() == '5';
}

// Every value of every class is checked against the C library's "%.7G" first.
bool agreesWithTheLibrary(const FpuBackend& fpu, const InputClass& inputs) {
    TextStore store;
    for (const float value : inputs.values) {
        const StringValue& text = singleToText(store, fpu, value);
        char standard[32];
        std::snprintf(standard, sizeof standard, "%.7G", static_cast<double>(value));
        // The layouts differ by design, so digits and exponents are compared and not the
        // characters.
        const bool same = significantOf(text.view()) == significantOf(standard);
        releaseIfTemporary(store, text);
        // The text has been released by now, so leaving early keeps nothing in the store.
        // isHalfway formats 100 decimals and is asked only after a difference.
        if (!same && !isHalfway(value)) return false;
    }
    return true;
}

void variedSingleToText(benchmark::State& state, const FpuBackend* fpu, const InputClass& inputs) {
    if (!agreesWithTheLibrary(*fpu, inputs)) state.SkipWithError("a text differs from %.7G");
    TextStore store;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        for (const float value : inputs.values) sink += foldedText(store, *fpu, value);
    }
    benchmark::DoNotOptimize(sink);
    // One iteration converts the whole class, so the items are iterations times values and the
    // rate is that of single conversions.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.values.size()));
}

void variedToChars(benchmark::State& state, const InputClass& inputs) {
    std::uint64_t sink = 0;
    for (auto _ : state) {
        for (const float value : inputs.values) sink += foldedToChars(value);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.values.size()));
}

// The initialiser runs before main, so the benchmarks are registered by the time the library looks
// for them.
const bool registered = [] {
    static const std::vector<InputClass> classes = variedInputs();
    for (const InputClass& inputs : classes) {
        const std::string suffix = std::string("/varied/") + inputs.name;
        // Without a coprocessor the hardware entries are left out altogether, which is why the
        // benchmark functions can dereference fpu without a test.
        if (const FpuBackend* hardware = hardwareFpu()) {
            benchmark::RegisterBenchmark(("singleToText/hardware" + suffix).c_str(),
                                         variedSingleToText, hardware, inputs);
        }
        benchmark::RegisterBenchmark(("singleToText/software" + suffix).c_str(), variedSingleToText,
                                     &softwareFpu, inputs);
        benchmark::RegisterBenchmark(("to_chars" + suffix).c_str(), variedToChars, inputs);
    }
    for (const Sample& sample : samples) {
        const std::string suffix = std::string("/") + sample.name;
        if (const FpuBackend* hardware = hardwareFpu()) {
            benchmark::RegisterBenchmark(("singleToText/hardware" + suffix).c_str(), singleToTextOn,
                                         hardware, sample);
        }
        benchmark::RegisterBenchmark(("singleToText/software" + suffix).c_str(), singleToTextOn,
                                     &softwareFpu, sample);
        benchmark::RegisterBenchmark(("to_chars" + suffix).c_str(), toCharsOn, sample);
        benchmark::RegisterBenchmark(("snprintf" + suffix).c_str(), snprintfOn, sample);
    }
    return true;
}();

}  // namespace
}  // namespace bitrate
