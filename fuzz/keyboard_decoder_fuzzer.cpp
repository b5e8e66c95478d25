// Any bytes a terminal could send, with Esc timeouts between them, through the keyboard
// decoder: no crash, no undefined behaviour, never the pair of Ctrl+Break but as the break
// itself (Ctrl+Pause of the progressive keyboard protocol), never a key without a character
// that has no scan code either, and every key finished once the timeout has passed. An
// answer to the protocol's query put in between two keys is never a key: the same input
// with one gives the same keys, and the answer in their midst.
//
// The two decoders (with and without a terminal's own key strings) are built once: a run
// ends with its decoder back between keys, which the last check makes sure of, so the next
// run starts from the state of a fresh one. The lists a run fills are kept too, so that a
// run asks for no memory once they have grown.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/keyboard_decoder.h"

namespace {

using namespace bitrate;

// Outside the coverage the fuzzer follows: it should look for new ways through the
// decoder, not through the checks.
[[clang::no_sanitize("coverage")]] void check(const DecodeStep& step) {
    const bool noPair = step.key.character == 0 && step.key.scan == 0;
    if (step.what == Decoded::key && noPair) std::abort();
    if (step.what == Decoded::breakKey && !noPair) std::abort();
}

KeyDecoder& decoderFor(std::uint8_t first) {
    // The Linux console's odd strings: Shift+Tab as Esc and one byte, F1 as Esc [ [ A.
    static KeyDecoder linuxConsole = makeKeyDecoder(
        0x7F, {{"kcbt", "\x1b\t"}, {"kf13", "\x1b[25~"}, {"khome", "\x1b[1~"}, {"kf1", "\x1b[[A"}});
    static KeyDecoder plain = makeKeyDecoder(0x7F);
    KeyDecoder& decoder = (first & 1) != 0 ? linuxConsole : plain;
    decoder.eraseCharacter = first;
    return decoder;
}

// What a run gave: its steps, and where the decoder stood between keys (before the byte at
// `boundaries[i]`, after `stepsBefore[i]` steps).
struct Decoding {
    std::vector<DecodeStep> steps;
    std::vector<std::size_t> boundaries;
    std::vector<std::size_t> stepsBefore;
};

[[clang::no_sanitize("coverage")]] void note(Decoding& decoding, const DecodeStep& step) {
    check(step);
    if (step.what != Decoded::nothingYet) decoding.steps.push_back(step);
}

[[clang::no_sanitize("coverage")]] void feed(KeyDecoder& decoder, std::uint8_t byte,
                                             Decoding& decoding) {
    std::optional<std::uint8_t> next = byte;
    while (next) {
        note(decoding, feedByte(decoder, *next));
        while (const std::optional<KeyEvent> queued = takeQueuedKey(decoder)) {
            note(decoding, {Decoded::key, *queued});
        }
        next = takeHeldByte(decoder);
    }
}

// The first byte is the erase character; two FF bytes in a row stand for a timeout. With
// `answer`, its bytes come before the byte at `insertAt`, where the decoder is between keys.
[[clang::no_sanitize("coverage")]] void decodeAll(Decoding& decoding, const std::uint8_t* data,
                                                  std::size_t size, std::string_view answer = {},
                                                  std::size_t insertAt = 0) {
    KeyDecoder& decoder = decoderFor(data[0]);
    decoding.steps.clear();
    decoding.boundaries.clear();
    decoding.stepsBefore.clear();
    for (std::size_t i = 1; i < size; ++i) {
        if (!midKey(decoder) && !decoder.heldByte) {
            decoding.boundaries.push_back(i);
            decoding.stepsBefore.push_back(decoding.steps.size());
        }
        if (!answer.empty() && i == insertAt) {
            for (const char byte : answer) feed(decoder, static_cast<std::uint8_t>(byte), decoding);
        }
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
            note(decoding, decodeAfterTimeout(decoder));
            ++i;
            continue;
        }
        feed(decoder, data[i], decoding);
    }
    note(decoding, decodeAfterTimeout(decoder));
    if (midKey(decoder) || decoder.heldByte || takeQueuedKey(decoder)) std::abort();
}

constexpr std::string_view answers[] = {"\x1b[?0u", "\x1b[?62;c",
                                        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"};

[[clang::no_sanitize("coverage")]] void checkAnswerIsNoKey(const Decoding& without,
                                                           const Decoding& with,
                                                           std::size_t boundary,
                                                           std::string_view answer) {
    const Decoded answerStep =
        answer.back() == 'u' ? Decoded::keyFlagsAnswer : Decoded::attributesAnswer;
    // The steps without the answer, the answer's own step put in at the boundary.
    if (with.steps.size() != without.steps.size() + 1) std::abort();
    const auto at = static_cast<std::ptrdiff_t>(without.stepsBefore[boundary]);
    const auto withAt = with.steps.begin() + at;
    if (!std::equal(with.steps.begin(), withAt, without.steps.begin()) ||
        !(*withAt == DecodeStep{answerStep, {}}) ||
        !std::equal(withAt + 1, with.steps.end(), without.steps.begin() + at))
        std::abort();
}

}  // namespace

extern "C" [[clang::no_sanitize("coverage")]] int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                                                         std::size_t size) {
    if (size == 0) return 0;
    static Decoding without;
    static Decoding with;
    decodeAll(without, data, size);
    if (without.boundaries.empty()) return 0;
    const std::size_t boundary = size % without.boundaries.size();
    const std::string_view answer = answers[size % std::size(answers)];
    decodeAll(with, data, size, answer, without.boundaries[boundary]);
    checkAnswerIsNoKey(without, with, boundary, answer);
    return 0;
}
