// The key decoder's cost on varied terminal input: typed text, characters beyond ASCII, the
// cursor and function keys in their common forms, and keys with modifiers. Each class is
// 10,000 keys drawn the same way every run; the keys decoded are counted against them.
// Beside them, the decoder built at start-up for a terminal with xterm's key strings.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page_437.h"
#include "platform/keyboard_decoder.h"

namespace bitrate {
namespace {

// Both the number of draws in keysDrawnFrom and the count decodeKeys checks against, so the two
// stay in step when it is changed.
constexpr std::int64_t keysPerClass = 10000;

// The generator is local with a fixed seed, so a class gives the same bytes every run. Keys are
// joined with nothing between them: each must be recognisable from its own bytes, whatever follows
// it. The list must not be empty, since its size is the divisor.
std::string keysDrawnFrom(const std::vector<std::string>& keys) {
    std::mt19937_64 random(1100);
    std::string bytes;
    for (std::int64_t i = 0; i < keysPerClass; ++i) bytes += keys[random() % keys.size()];
    return bytes;
}

std::vector<std::string> typedText() {
    std::vector<std::string> keys;
    // 95 keys, 0x20 to 0x7E. 0x7F is left out; it is the value decodeKeys hands to makeKeyDecoder.
    for (char c = 0x20; c < 0x7F; ++c) keys.emplace_back(1, c);
    return keys;
}

// The glyphs of the codes 80 to FE in UTF-8.
std::vector<std::string> charactersBeyondAscii() {
    std::vector<std::string> keys;
    for (int code = 0x80; code < 0xFF; ++code) {
        char bytes[4];
        // encodeUtf8's result is the only record of the length, as the array gets no terminator
        // here.
        const int length = encodeUtf8(unicodeOfCode(static_cast<std::uint8_t>(code)), bytes);
        keys.emplace_back(bytes, static_cast<std::size_t>(length));
    }
    return keys;
}

// Both introducers are mixed, ESC [ as in "\x1b[A" and ESC O as in "\x1bOB", so the decoder cannot
// settle on one path.
std::vector<std::string> cursorAndFunctionKeys() {
    return {"\x1b[A",   "\x1bOB",   "\x1b[C",   "\x1bOD",   "\x1b[H",  "\x1b[F",  "\x1b[1~",
            "\x1b[4~",  "\x1b[2~",  "\x1b[3~",  "\x1b[5~",  "\x1b[6~", "\x1bOP",  "\x1bOS",
            "\x1b[15~", "\x1b[17~", "\x1b[21~", "\x1b[24~", "\x1b[Z",  "\x1b[[A", "\x1bOp"};
}

std::vector<std::string> keysWithModifiers() {
    // In the forms with a semicolon the number after it is the modifier: 2 Shift, 3 Alt, 5 Ctrl.
    // ESC before a whole key is Alt. "\x1b" and "1" are separate literals because a hex escape
    // takes every hex digit that follows, and would swallow the 1.
    return {"\x1b[1;5D",
            "\x1b[1;5C",
            "\x1b[1;2A",
            "\x1b[3;5~",
            "\x1b[6;3~",
            "\x1b[21;2~",
            "\x1b[1;5P",
            "\x1b[1;3Q",
            "\x1bO5D",
            "\x1b[7^",
            "\x1b[2$",
            "\x1b[a",
            "\x1bOd",
            "\x1bx",
            "\x1b"
            "1",
            "\x1b\x1b[A"};
}

void decodeKeys(benchmark::State& state, std::vector<std::string> (*keysOfClass)()) {
    // One decoder serves all iterations, so its state carries from the end of one pass to the
    // start of the next; the bytes end on a key boundary.
    KeyDecoder decoder = makeKeyDecoder(0x7F);
    const std::string bytes = keysDrawnFrom(keysOfClass());
    std::int64_t keys = 0;
    for (auto _ : state) {
        for (const char byte : bytes) {
            const DecodeStep step = feedByte(decoder, static_cast<std::uint8_t>(byte));
            keys += step.what == Decoded::key ? 1 : 0;
        }
    }
    // Steps that complete no key add nothing, so a sequence split in two or swallowed shifts the
    // total away from 10,000 a pass.
    if (keys != keysPerClass * static_cast<std::int64_t>(state.iterations()))
        state.SkipWithError("a key lost or split");
    state.SetItemsProcessed(keys);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
// xterm's key strings, as its terminfo entry gives them.
KeyStrings xtermKeyStrings() {
    KeyStrings strings = {
        {"kcuu1", "\x1bOA"},    {"kcud1", "\x1bOB"},   {"kcub1", "\x1bOD"},
        {"kcuf1", "\x1bOC"},    {"khome", "\x1bOH"},   {"kend", "\x1bOF"},
        {"kich1", "\x1b[2~"},   {"kdch1", "\x1b[3~"},  {"kpp", "\x1b[5~"},
        {"knp", "\x1b[6~"},     {"kcbt", "\x1b[Z"},    {"kent", "\x1bOM"},
        {"kUP5", "\x1b[1;5A"},  {"kDN5", "\x1b[1;5B"}, {"kLFT5", "\x1b[1;5D"},
        {"kRIT5", "\x1b[1;5C"},
    };
    const char* const functionKeys[] = {"P",   "Q",   "R",   "S",   "15~", "17~",
                                        "18~", "19~", "20~", "21~", "23~", "24~"};
    for (int i = 0; i < 12; ++i) {
        const std::string key = functionKeys[i];
        const bool tilde = key.back() == '~';
        // "P" gives kf1 as ESC O P, "15~" gives kf5 as ESC [ 15 ~.
        strings["kf" + std::to_string(i + 1)] = (tilde ? "\x1b[" : "\x1bO") + key;
        // Group 1 is Shift and group 2 Ctrl, twelve names apart: "P" gives kf13 as ESC [ 1;2P and
        // kf25 as ESC [ 1;5P; "15~" gives kf17 as ESC [ 15;2~. The substr drops the tilde and
        // relies on every such code having two digits.
        for (const auto& [group, modifier] : {std::pair{1, "2"}, std::pair{2, "5"}}) {
            strings["kf" + std::to_string(i + 1 + 12 * group)] =
                tilde ? "\x1b[" + key.substr(0, 2) + ";" + modifier + "~"
                      : std::string("\x1b[1;") + modifier + key;
        }
    }
    return strings;
}

void buildDecoder(benchmark::State& state) {
    const KeyStrings strings = xtermKeyStrings();
    for (auto _ : state) {
        // The strings are made once, outside the loop; the time covers building the decoder and
        // destroying it.
        KeyDecoder decoder = makeKeyDecoder(0x7F, strings);
        benchmark::DoNotOptimize(decoder);
    }
    // The decoder built knows Ctrl+F1 (xterm's kf25).
    KeyDecoder decoder = makeKeyDecoder(0x7F, strings);
    DecodeStep step;
    // The string_view leaves out the literal's closing zero, which would otherwise be fed as a
    // seventh byte and replace the step checked below.
    for (const char byte : std::string_view("\x1b[1;5P")) {
        step = feedByte(decoder, static_cast<std::uint8_t>(byte));
    }
    if (!(step == DecodeStep{Decoded::key, {0, 0x5E}})) state.SkipWithError("Ctrl+F1 not known");
}
BENCHMARK(buildDecoder);

// The second name labels the case; the third is the function, which decodeKeys calls before its
// timed loop.
BENCHMARK_CAPTURE(decodeKeys, typedText, typedText);
BENCHMARK_CAPTURE(decodeKeys, charactersBeyondAscii, charactersBeyondAscii);
BENCHMARK_CAPTURE(decodeKeys, cursorAndFunctionKeys, cursorAndFunctionKeys);
BENCHMARK_CAPTURE(decodeKeys, keysWithModifiers, keysWithModifiers);

}  // namespace
}  // namespace bitrate
