// Converting a typed line to a Single, side by side with the standard library's conversions
// of the same texts (which round once, correctly, and know no blanks, suffixes or "&H"):
// six texts one at a time, and 10,000 varied texts of each class in turn.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/numeric_entry.h"
#include "varied_inputs.h"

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

// Every text of a class read once, the sum of the bits kept so that none is skipped. The
// readings are checked first against strtof's where both round once from the same digits:
// all but the texts of more than 18 digits, of which the entry keeps 18.
template <typename Convert>
void convertVaried(benchmark::State& state, const InputClass& inputs, Convert convert) {
    const bool allDigitsKept = std::string_view(inputs.name) != "15 to 21 digits";
    for (std::size_t i = 0; i < inputs.texts.size() && allDigitsKept; ++i) {
        if (convert(inputs.texts[i]) != std::bit_cast<std::uint32_t>(inputs.values[i])) {
            state.SkipWithError(("a reading differs from strtof's: " + inputs.texts[i]).c_str());
            return;
        }
    }
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& text : inputs.texts) sum += convert(text);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.texts.size()));
}

const bool registered = [] {
    static const std::vector<InputClass> classes = variedInputs();
    for (const InputClass& inputs : classes) {
        const std::string suffix = std::string("/varied/") + inputs.name;
        const InputClass* in = &inputs;
        benchmark::RegisterBenchmark(
            ("entry/hardware" + suffix).c_str(), [in](benchmark::State& s) {
                const FpuBackend& fpu = selectFpu(false);
                convertVaried(s, *in, [&fpu](const std::string& t) { return viaEntry(fpu, t); });
            });
        benchmark::RegisterBenchmark(("entry/software" + suffix).c_str(), [in](
                                                                              benchmark::State& s) {
            convertVaried(s, *in, [](const std::string& t) { return viaEntry(softwareFpu, t); });
        });
        benchmark::RegisterBenchmark(("from_chars" + suffix).c_str(), [in](benchmark::State& s) {
            convertVaried(s, *in, viaFromChars);
        });
        benchmark::RegisterBenchmark(("strtof" + suffix).c_str(), [in](benchmark::State& s) {
            convertVaried(s, *in, viaStrtof);
        });
    }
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
