#pragma once
// What the tokens of a terminal that does not speak the progressive keyboard protocol mean
// as the PC's pairs: plain bytes (the terminal's erase character is Backspace), characters in
// UTF-8 as code page 437, Esc with a byte as that key with Alt, the known sequences, and the
// CSI and SS3 sequences with xterm's modifier parameter or rxvt's $ ^ @ endings.
#include <cstdint>

#include "platform/key_event.h"
#include "platform/key_tables.h"
#include "platform/key_tokenizer.h"
#include "platform/sequence_tree.h"

namespace bitrate {

inline constexpr KeyEvent backspaceKey{0x08, 0x0E};
inline constexpr KeyEvent ctrlTwoKey{0x00, 0x03};  // the byte 00: Ctrl+2, Ctrl+Space

// The step of any token but a control sequence.
DecodeStep legacyKeyStep(const Token& token, std::uint8_t eraseCharacter,
                         const SequenceTree& sequences);
// A CSI or SS3 sequence that is no known one: the modified forms of a known one (xterm's
// parameter, rxvt's $ ^ @ endings), else a key without a name.
KeyEvent legacySequenceKey(const Token& token, const SequenceTree& sequences);

// An ASCII byte as the PC pairs it; the byte 00 is Ctrl+2.
inline KeyEvent asciiKey(std::uint8_t byte) {
    if (byte == 0x00) return ctrlTwoKey;
    return {byte, asciiScans[byte]};
}
// A byte typed on its own; the terminal's erase character is Backspace.
inline KeyEvent plainKey(std::uint8_t byte, std::uint8_t eraseCharacter) {
    if (byte == eraseCharacter) return backspaceKey;
    return asciiKey(byte);
}
// A typed character as its code page 437 key; one the code page lacks is refused.
KeyEvent characterKey(char32_t value);
// Esc followed by one byte: that key with Alt.
DecodeStep altKeyStep(std::uint8_t byte, std::uint8_t eraseCharacter);

}  // namespace bitrate
