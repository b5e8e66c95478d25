// Any bytes a terminal could send, with Esc timeouts between them, through the keyboard
// decoder: no crash, no undefined behaviour, never the pair of Ctrl+Break (no terminal key
// gives it), never a key without a character that has no scan code either, and every key
// finished once the timeout has passed.
//
// The two decoders (with and without a terminal's own key strings) are built once: a run
// ends with its decoder back between keys, which the last check makes sure of, so the next
// run starts from the state of a fresh one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/keyboard_decoder.h"

namespace {

using namespace bitrate;

// Outside the coverage the fuzzer follows: it should look for new ways through the
// decoder, not through the check.
[[clang::no_sanitize("coverage")]] void check(const DecodeStep& step) {
    if (step.what == Decoded::key && step.key.character == 0 && step.key.scan == 0) std::abort();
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

}  // namespace

// The first byte is the erase character; two FF bytes in a row stand for a timeout.
extern "C" [[clang::no_sanitize("coverage")]] int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                                                         std::size_t size) {
    if (size == 0) return 0;
    KeyDecoder& decoder = decoderFor(data[0]);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFF) {
            check(decodeAfterTimeout(decoder));
            ++i;
            continue;
        }
        std::optional<std::uint8_t> next = data[i];
        while (next) {
            check(feedByte(decoder, *next));
            next = takeHeldByte(decoder);
        }
    }
    check(decodeAfterTimeout(decoder));
    if (midKey(decoder) || decoder.heldByte) std::abort();
    return 0;
}
