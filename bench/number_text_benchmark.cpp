// The text of a Single against the standard library's two ways of writing seven
// significant digits, on the result line's values and on fractions.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "console/number_text.h"

namespace bitrate {
namespace {

struct Sample {
    const char* name;
    Single value;
    const char* text;      // this system's text, checked before timing
    const char* standard;  // what "%.7G" gives, checked likewise
};

const Sample samples[] = {
    {"933", 933.0f, " 933", "933"},
    {"16384000", 16384000.0f, " 1.6384E+07", "1.6384E+07"},
    {"0.1", 0.1f, " .1", "0.1"},
    {"123.4567", 123.4567f, " 123.4567", "123.4567"},
    {"3.141593", 3.14159265f, " 3.141593", "3.141593"},
    {"1.5E-07", 1.5e-7f, " 1.5E-07", "1.5E-07"},
};

void singleToTextOn(benchmark::State& state, const FpuBackend* fpu, const Sample& sample) {
    TextStore store;
    {
        const StringValue& text = singleToText(store, *fpu, sample.value);
        if (text.view() != sample.text) state.SkipWithError("wrong text");
        releaseIfTemporary(store, text);
    }
    volatile Single input = sample.value;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        const StringValue& text = singleToText(store, *fpu, input);
        sink += text.length + text.chars[text.length - 1];
        releaseIfTemporary(store, text);
    }
    benchmark::DoNotOptimize(sink);
}

void toCharsOn(benchmark::State& state, const Sample& sample) {
    {
        char text[32];
        const auto result =
            std::to_chars(text, text + sizeof text, sample.value, std::chars_format::general, 7);
        std::string shown(text, result.ptr);
        for (char& c : shown) c = c == 'e' ? 'E' : c;
        if (shown != sample.standard) state.SkipWithError("wrong text");
    }
    volatile Single input = sample.value;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        char text[32];
        const auto result =
            std::to_chars(text, text + sizeof text, input, std::chars_format::general, 7);
        sink += static_cast<std::uint64_t>(result.ptr - text) +
                static_cast<unsigned char>(result.ptr[-1]);
    }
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
        sink += static_cast<std::uint64_t>(length) + static_cast<unsigned char>(text[length - 1]);
    }
    benchmark::DoNotOptimize(sink);
}

const bool registered = [] {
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
