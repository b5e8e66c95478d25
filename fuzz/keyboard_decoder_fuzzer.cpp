// Any bytes a terminal could send, with Esc timeouts between them, through the keyboard
// decoder: no crash, no undefined behaviour, never the pair of Ctrl+Break but as the break
// itself (Ctrl+Pause of the progressive keyboard protocol), never a key without a character
// that has no scan code either, and every key finished once the timeout has passed. An
// answer to the protocol's query put in between two keys is never a key: the same input
// with one gives the same keys, and the answer in their midst.
//
// The two decoders (with and without a terminal's own key strings) are built once: a run
// ends with its decoder back between keys, which the last check makes sure of, so the next
// run starts from the state of a fresh one. For the same reason the answer's check needs no
// second decoding of the input before the answer: from the end of the first, the answer and
// the rest of the input give the answer, then the keys the first gave after that place. The
// lists a run fills are kept from run to run, so that a run asks for no memory.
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
    setEraseCharacter(decoder, first);
    return decoder;
}

// What a run gave: its steps and, where the decoder came between keys at or after the byte
// `wanted`, the first such place (before the byte at `answerAt`, after `stepsBefore` steps).
struct Decoding {
    std::vector<DecodeStep> steps;
    std::size_t answerAt = 0;  // 0: none
    std::size_t stepsBefore = 0;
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

// Decodes `answer`, then the input from the byte at `from` on; two FF bytes in a row stand
// for a timeout.
[[clang::no_sanitize("coverage")]] void decodeFrom(Decoding& decoding, KeyDecoder& decoder,
                                                   const std::uint8_t* data, std::size_t from,
                                                   std::size_t size, std::size_t wanted,
                                                   std::string_view answer = {}) {
    decoding.steps.clear();
    decoding.answerAt = 0;
    for (const char byte : answer) feed(decoder, static_cast<std::uint8_t>(byte), decoding);
    for (std::size_t i = from; i < size; ++i) {
        if (decoding.answerAt == 0 && i >= wanted && !midKey(decoder) && !holdsInput(decoder)) {
            decoding.answerAt = i;
            decoding.stepsBefore = decoding.steps.size();
        }
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
            note(decoding, decodeAfterTimeout(decoder));
            ++i;
            continue;
        }
        feed(decoder, data[i], decoding);
    }
    note(decoding, decodeAfterTimeout(decoder));
    if (midKey(decoder) || holdsInput(decoder)) std::abort();
}

constexpr std::string_view answers[] = {"\x1b[?0u", "\x1b[?62;c",
                                        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"};

// The steps with the answer: its own, then those the input gave after its place.
[[clang::no_sanitize("coverage")]] void checkAnswerIsNoKey(const Decoding& without,
                                                           const Decoding& with,
                                                           std::string_view answer) {
    const Decoded answerStep =
        answer.back() == 'u' ? Decoded::keyFlagsAnswer : Decoded::attributesAnswer;
    const auto after = without.steps.begin() + static_cast<std::ptrdiff_t>(without.stepsBefore);
    if (with.steps.empty() || !(with.steps.front() == DecodeStep{answerStep, {}}) ||
        !std::equal(with.steps.begin() + 1, with.steps.end(), after, without.steps.end()))
        std::abort();
}

}  // namespace

// The first byte is the erase character; the last chooses where the answer goes.
extern "C" [[clang::no_sanitize("coverage")]] int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                                                         std::size_t size) {
    if (size < 2) return 0;
    static Decoding without;
    static Decoding with;
    KeyDecoder& decoder = decoderFor(data[0]);
    decodeFrom(without, decoder, data, 1, size, 1 + data[size - 1] % (size - 1));
    if (without.answerAt == 0) return 0;
    const std::string_view answer = answers[size % std::size(answers)];
    decodeFrom(with, decoder, data, without.answerAt, size, size, answer);
    checkAnswerIsNoKey(without, with, answer);
    return 0;
}
