#pragma once
// A key as the PC keyboard gives it: a character code and a scan code. Keys without a
// character have character 0 (Up is 0, 48 hex); Ctrl+Break is the pair 0, 0. And what the
// key decoder makes of a byte: nothing yet, a key, or one of the steps that are no pair.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

inline DecodeStep keyStep(KeyEvent key) { return {Decoded::key, key}; }

// The keys that one step leaves to give after its own, before another byte is read: the
// characters after the first of a key event's text.
class KeyQueue {
public:
    static constexpr std::size_t capacity = 16;

    void clear() { count_ = next_ = 0; }
    void push(KeyEvent key) { keys_[count_++] = key; }
    std::optional<KeyEvent> take() {
        if (next_ == count_) return std::nullopt;
        return keys_[next_++];
    }
    bool empty() const { return next_ == count_; }

private:
    std::array<KeyEvent, capacity> keys_{};
    std::uint8_t count_ = 0;
    std::uint8_t next_ = 0;
};

}  // namespace bitrate
