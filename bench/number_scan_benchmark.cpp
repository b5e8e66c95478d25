// Converting a typed line to a Single, side by side with the standard library's conversions
// of the same texts (which round once, correctly, and know no blanks, suffixes or "&H").
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/numeric_entry.h"

namespace {

using namespace bitrate;

const std::array<std::string, 6> texts = {"933", "700",          "1.5E3",
                                          "0.5", "3.4028235E38", "123456789012345678999"};

std::uint32_t viaEntry(const FpuBackend& fpu, const std::string& text) {
    Single value = 0;
    if (!convertItems(fpu, text, EntryDescriptor{oneSingleItem}, {&value, 1})) return 0;
    return std::bit_cast<std::uint32_t>(value);
}

std::uint32_t viaFromChars(const std::string& text) {
    float value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return std::bit_cast<std::uint32_t>(value);
}

std::uint32_t viaStrtof(const std::string& text) {
    return std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr));
}

// One text per iteration: the given one, or all of them in turn (index texts.size()).
template <typename Convert>
void convertTexts(benchmark::State& state, std::size_t index, Convert convert) {
    const bool mix = index == texts.size();
    std::size_t next = mix ? 0 : index;
    const std::uint32_t expected = convert(texts[next]);
    std::uint32_t bits = 0;
    for (auto _ : state) {
        bits = convert(texts[next]);
        benchmark::DoNotOptimize(bits);
        if (mix && ++next == texts.size()) next = 0;
    }
    // The value is checked, so that a broken conversion cannot make a fast figure.
    if (!mix && bits != expected) state.SkipWithError("the conversion changed its result");
    if (!mix && std::bit_cast<float>(bits) != std::strtof(texts[index].c_str(), nullptr) &&
        index != texts.size() - 1) {
        state.SkipWithError("the conversion gives a value other than the text's");
    }
}

const bool registered = [] {
    for (std::size_t i = 0; i <= texts.size(); ++i) {
        const std::string name = i == texts.size() ? "mix" : '"' + texts[i] + '"';
        benchmark::RegisterBenchmark(("entry/hardware/" + name).c_str(), [i](benchmark::State& s) {
            const FpuBackend& fpu = selectFpu(false);
            convertTexts(s, i, [&fpu](const std::string& t) { return viaEntry(fpu, t); });
        });
        benchmark::RegisterBenchmark(("entry/software/" + name).c_str(), [i](benchmark::State& s) {
            convertTexts(s, i, [](const std::string& t) { return viaEntry(softwareFpu, t); });
        });
        benchmark::RegisterBenchmark(("from_chars/" + name).c_str(), [i](benchmark::State& s) {
            convertTexts(s, i, viaFromChars);
        });
        benchmark::RegisterBenchmark(("strtof/" + name).c_str(),
                                     [i](benchmark::State& s) { convertTexts(s, i, viaStrtof); });
    }
    return true;
}();

}  // namespace
