#pragma once
// The key decoder: the bytes a terminal sends, as the PC keyboard's pairs (`KeyEvent`). It
// knows the legacy sequences, and the key events of the progressive keyboard protocol
// (`CSI code ; modifiers ; text u`), which name the PC's own keys that no legacy sequence can
// (Ctrl+Break, Ctrl+PrtSc, Ctrl+NumLock). It is fed one byte at a time and keeps its state
// between bytes, so a sequence split across reads decodes the same as one written whole. It
// never needs a byte beyond the key it is decoding: a key ends at its last byte, and where a
// prefix could be a key on its own (a lone Esc, Esc [) the caller waits at most
// `escTimeoutMilliseconds` for the next byte and then says so (`decodeAfterTimeout`).
//
// Within, the tokenizer turns the bytes into tokens (key_tokenizer.h), and two mappers give
// their pairs: one for the legacy forms (legacy_key_mapper.h), one for the protocol's key
// events (progressive_key_mapper.h); the PC's pairs and the known sequences are tables
// (key_tables.h).
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/key_event.h"
#include "platform/key_tokenizer.h"
#include "platform/sequence_tree.h"

namespace bitrate {

// How long a lone Esc (or Esc [, Esc O) waits for the rest of a sequence before it is a key.
inline constexpr int escTimeoutMilliseconds = 50;

// The terminfo key capabilities the decoder knows, each naming a PC key and modifier.
std::vector<const char*> keyCapabilityNames();

class KeyDecoder;

// The decoder for a terminal whose erase character is `eraseCharacter`; the terminal's own
// key strings come first, then the fixed variants of the common terminals.
KeyDecoder makeKeyDecoder(std::uint8_t eraseCharacter, const KeyStrings& keyStrings = {});
// The terminal's erase character (VERASE), which is the Backspace key.
void setEraseCharacter(KeyDecoder& decoder, std::uint8_t eraseCharacter);

// Takes the next byte from the terminal.
DecodeStep feedByte(KeyDecoder& decoder, std::uint8_t byte);
// No byte came within the Esc timeout: the key begun is complete as it stands.
DecodeStep decodeAfterTimeout(KeyDecoder& decoder);
// A key is begun and waits for its next byte (at most the Esc timeout).
bool midKey(const KeyDecoder& decoder);

// The byte to feed before reading another from the terminal, if a broken sequence left one.
std::optional<std::uint8_t> takeHeldByte(KeyDecoder& decoder);
// The next character of a key event's text, to give before reading another byte.
std::optional<KeyEvent> takeQueuedKey(KeyDecoder& decoder);
// A held byte or a queued key: input to take before the terminal is read again.
bool holdsInput(const KeyDecoder& decoder);
// Forgets the queued keys, as the keys typed ahead are thrown away.
void dropQueuedKeys(KeyDecoder& decoder);

// The decoder's state, reached only through the functions above.
class KeyDecoder {
public:
    // Knows no sequence: the decoder of a keyboard without a terminal, which decodes none.
    KeyDecoder() = default;

private:
    friend KeyDecoder makeKeyDecoder(std::uint8_t eraseCharacter, const KeyStrings& keyStrings);
    friend void setEraseCharacter(KeyDecoder& decoder, std::uint8_t eraseCharacter);
    friend DecodeStep feedByte(KeyDecoder& decoder, std::uint8_t byte);
    friend DecodeStep decodeAfterTimeout(KeyDecoder& decoder);
    friend bool midKey(const KeyDecoder& decoder);
    friend std::optional<std::uint8_t> takeHeldByte(KeyDecoder& decoder);
    friend std::optional<KeyEvent> takeQueuedKey(KeyDecoder& decoder);
    friend bool holdsInput(const KeyDecoder& decoder);
    friend void dropQueuedKeys(KeyDecoder& decoder);

    std::uint8_t eraseCharacter_ = 0x7F;  // VERASE at start: the Backspace key
    SequenceTree sequences_;
    KeyTokenizer tokenizer_;
    KeyQueue queuedKeys_;
};

// Inline: the fuzz target asks it after every byte, in checks kept outside the coverage that
// the fuzzer follows.
inline bool holdsInput(const KeyDecoder& decoder) {
    return decoder.tokenizer_.holdsByte() || !decoder.queuedKeys_.empty();
}

}  // namespace bitrate
