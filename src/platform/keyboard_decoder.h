#pragma once
// A key as the PC keyboard gives it: a character code and a scan code. Keys without a
// character have character 0 (Up is 0, 48 hex); Ctrl+Break is the pair 0, 0.
//
// The decoder turns the bytes a terminal sends into these pairs: the legacy sequences, and the
// key events of the progressive keyboard protocol (`CSI code ; modifiers ; text u`), which
// name the PC's own keys that no legacy sequence can (Ctrl+Break, Ctrl+PrtSc, Ctrl+NumLock). It is fed one byte at a
// time and keeps its state between bytes, so a sequence split across reads decodes the same
// as one written whole. It never needs a byte beyond the key it is decoding: a key ends at
// its last byte, and where a prefix could be a key on its own (a lone Esc, Esc [) the
// caller waits at most `escTimeoutMilliseconds` for the next byte and then says so
// (`decodeAfterTimeout`).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bitrate {

struct KeyEvent {
    std::uint8_t character = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A sequence that names no PC key: a key without a character, which the line editor
// ignores. (0, 0 would be Ctrl+Break; no PC key has the scan code FF.)
inline constexpr KeyEvent unnamedKey{0x00, 0xFF};
// A typed character that code page 437 lacks: the bell character, which the line editor
// refuses with a beep like any other Ctrl+G.
inline constexpr KeyEvent refusedCharacterKey{0x07, 0x00};
// Ctrl+PrtSc; Alt+P stands for it where the terminal cannot say it.
inline constexpr KeyEvent ctrlPrintScreenKey{0x00, 0x72};
// Ctrl+Break, where the terminal can say it (Ctrl+Pause): the pair 0, 0.
inline constexpr KeyEvent ctrlBreakKey{0x00, 0x00};

// How long a lone Esc (or Esc [, Esc O) waits for the rest of a sequence before it is a key.
inline constexpr int escTimeoutMilliseconds = 50;

// The PC keys that terminals send as sequences; each has a pair per modifier.
enum class PcKey : std::uint8_t {
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    backTab,
    keypadEnter,
    keypadSlash,
    keypadStar,
    keypadMinus,
    keypadPlus,
    keypadDot,
    keypad0,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    escape,
    enter,
    tab,
    backspace,
};
// In the PC's order of precedence: with several held, the strongest decides the pair.
enum class Modifier : std::uint8_t { none, shift, ctrl, alt };

KeyEvent pcKeyEvent(PcKey key, Modifier modifier);

// The terminal's own key strings, by terminfo capability name ("kcuu1").
using KeyStrings = std::map<std::string, std::string, std::less<>>;
// The terminfo key capabilities the decoder knows, each naming a PC key and modifier.
std::vector<const char*> keyCapabilityNames();

enum class Decoded : std::uint8_t {
    nothingYet,  // the byte began or continued a key
    key,         // `key` is complete
    pauseKey,    // Ctrl+NumLock, or Alt+S standing for it: it starts the pause, no pair
    breakKey,    // Ctrl+Break: the pair 0, 0, which no byte a terminal sends gives otherwise
    noKey,       // a key the PC gives no pair for: a modifier or lock key alone, a release
    // The answers to the query of the progressive keyboard protocol, which are no keys:
    keyFlagsAnswer,    // the terminal speaks the protocol
    attributesAnswer,  // the primary device attributes: every answer has come
};
struct DecodeStep {
    Decoded what = Decoded::nothingYet;
    KeyEvent key{};
    friend bool operator==(const DecodeStep&, const DecodeStep&) = default;
};

// A run of bytes that begins a known sequence.
struct SequenceNode {
    struct Key {
        PcKey key;
        Modifier modifier;
    };
    std::uint16_t row = 0;  // its row of `SequenceTree::next`
    // The sequence that ends here (of the same bytes, the terminal's own string decides) and,
    // for the modified forms, the first that ends here without a modifier.
    std::optional<Key> ends;
    std::optional<PcKey> endsUnmodified;
};
// By byte (below 80): the node that the byte leads to.
using SequenceRow = std::array<std::uint16_t, 128>;
// The known sequences (the terminal's key strings and the fixed variants) as a tree of their
// bytes: each node is reached from the one a byte shorter by that byte, so that a byte costs
// one look-up however many strings are known. Node 0 begins no known sequence; row 0 leads
// to it, and so does every node without a row of its own (most: only the few that lead on
// have one). Node 1 is Esc.
inline constexpr std::uint16_t noSequenceNode = 0;
inline constexpr std::uint16_t escNode = 1;
struct SequenceTree {
    std::vector<SequenceNode> nodes = std::vector<SequenceNode>(2);
    std::vector<SequenceRow> next = std::vector<SequenceRow>(1);
};

struct KeyDecoder {
    std::uint8_t eraseCharacter = 0x7F;  // VERASE at start: the Backspace key
    SequenceTree sequences;

    // The key being decoded.
    enum class State : std::uint8_t { ground, escape, sequence, utf8 } state = State::ground;
    bool alt = false;                // an Esc came before this key's own bytes
    bool overlong = false;           // a sequence too long to keep: swallowed whole
    std::array<char, 32> pending{};  // the sequence's bytes, Esc first
    std::uint8_t pendingLength = 0;
    std::uint16_t node = noSequenceNode;  // the node of the pending bytes
    std::uint8_t utf8Missing = 0;         // continuation bytes still to come
    std::uint8_t utf8Length = 0;
    char32_t utf8Value = 0;
    // A byte that ended a broken sequence and begins the next key.
    std::optional<std::uint8_t> heldByte;
    // The characters after the first of a key event's associated text, each a key of its
    // own, given before another byte is read.
    std::array<KeyEvent, 16> queuedKeys{};
    std::uint8_t queuedCount = 0;
    std::uint8_t queuedNext = 0;
};

// The decoder for a terminal whose erase character is `eraseCharacter`; the terminal's own
// key strings come first, then the fixed variants of the common terminals.
KeyDecoder makeKeyDecoder(std::uint8_t eraseCharacter, const KeyStrings& keyStrings = {});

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

}  // namespace bitrate
