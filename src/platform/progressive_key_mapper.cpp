#include "platform/progressive_key_mapper.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>

#include "platform/key_tables.h"
#include "platform/legacy_key_mapper.h"

namespace bitrate {
namespace {

constexpr int shiftBit = 1, altBit = 2, ctrlBit = 4, superBit = 8, hyperBit = 16, metaBit = 32,
              numLockBit = 128;
constexpr int releaseEvent = 3;

struct ProtocolEvent {
    std::uint32_t code = 0;
    std::uint32_t shifted = 0;
    std::uint32_t base = 0;  // the key's code on the US layout (alternate keys)
    int modifiers = 0;       // the bits, without the 1
    int event = 1;
    // Each character after the first becomes a queued key.
    std::array<char32_t, KeyQueue::capacity> text{};
    std::size_t textLength = 0;
};

// Parses the bytes between CSI and u: up to three fields separated by ';', each of numbers
// separated by ':'; an empty number is absent. Empty where the bytes are no key event.
std::optional<ProtocolEvent> parseProtocolEvent(std::string_view body) {
    ProtocolEvent event;
    std::size_t field = 0;
    std::size_t part = 0;
    std::uint32_t value = 0;
    bool digits = false;
    const auto store = [&]() -> bool {
        if (!digits) return true;
        if (value > 0x10FFFF) return false;
        if (field == 0) {
            std::uint32_t* const parts[] = {&event.code, &event.shifted, &event.base};
            if (part >= std::size(parts)) return false;
            *parts[part] = value;
        } else if (field == 1) {
            if (part == 0 && value >= 1) event.modifiers = static_cast<int>(value) - 1;
            if (part == 1) event.event = static_cast<int>(value);
            if (part > 1) return false;
        } else {
            if (event.textLength == event.text.size() || value == 0) return false;
            event.text[event.textLength++] = value;
        }
        return true;
    };
    for (const char c : body) {
        if (c == ';' || c == ':') {
            if (!store()) return std::nullopt;
            if (c == ';') {
                if (++field > 2) return std::nullopt;
                part = 0;
            } else {
                ++part;
            }
            value = 0;
            digits = false;
            continue;
        }
        if (c < '0' || c > '9' || value > 0x10FFFF) return std::nullopt;  // no overflow
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        digits = true;
    }
    if (!store() || event.modifiers > 255) return std::nullopt;
    return event;
}

const ProtocolKey* findProtocolKey(std::uint32_t code) {
    const auto found = std::partition_point(std::begin(protocolKeys), std::end(protocolKeys),
                                            [code](const ProtocolKey& k) { return k.last < code; });
    return found != std::end(protocolKeys) && found->first <= code ? found : nullptr;
}

Modifier modifierOfBits(int bits) {
    if ((bits & (altBit | metaBit)) != 0) return Modifier::alt;
    if ((bits & ctrlBit) != 0) return Modifier::ctrl;
    if ((bits & shiftBit) != 0) return Modifier::shift;
    return Modifier::none;
}

// A control character typed with Ctrl, as a legacy terminal sends it: Ctrl+letter, Ctrl+[ \ ]
// ^ _, Ctrl+6 and Ctrl+- for the last two, Ctrl+2, Ctrl+@ and Ctrl+Space for the byte 00.
std::optional<std::uint8_t> controlByteOf(std::uint32_t key) {
    if (key >= 'a' && key <= 'z') return static_cast<std::uint8_t>(key - 'a' + 1);
    if (key >= '@' && key <= '_') return static_cast<std::uint8_t>(key - '@');
    if (key == '2' || key == ' ') return std::uint8_t{0x00};
    if (key == '6') return std::uint8_t{0x1E};
    if (key == '-') return std::uint8_t{0x1F};
    return std::nullopt;
}

DecodeStep functionalKeyStep(const ProtocolKey& key, const ProtocolEvent& event) {
    const Modifier modifier = modifierOfBits(event.modifiers);
    const bool ctrl = (event.modifiers & ctrlBit) != 0;
    switch (key.kind) {
        case ProtocolKind::pcKey: return keyStep(pcKeyEvent(key.key, modifier));
        case ProtocolKind::keypad:
            if ((event.modifiers & numLockBit) != 0) return keyStep(pcKeyEvent(key.key, modifier));
            return keyStep(key.withoutNumLock ? pcKeyEvent(*key.withoutNumLock, modifier)
                                              : unnamedKey);
        case ProtocolKind::noPair: return {Decoded::noKey, {}};
        case ProtocolKind::numLock:
            return ctrl ? DecodeStep{Decoded::pauseKey, {}} : DecodeStep{Decoded::noKey, {}};
        case ProtocolKind::scrollLock:
            return ctrl ? DecodeStep{Decoded::breakKey, ctrlBreakKey}
                        : DecodeStep{Decoded::noKey, {}};
        case ProtocolKind::pause:
            return ctrl ? DecodeStep{Decoded::breakKey, ctrlBreakKey}
                        : DecodeStep{Decoded::pauseKey, {}};
        case ProtocolKind::printScreen:
            return ctrl ? keyStep(ctrlPrintScreenKey) : DecodeStep{Decoded::noKey, {}};
    }
    return keyStep(unnamedKey);
}

// The key of a character with Alt or Ctrl, by the key's place on the US layout, so that
// Ctrl+C breaks and Alt+P switches printer echo on every layout.
DecodeStep shortcutStep(const ProtocolEvent& event, std::uint8_t eraseCharacter) {
    const std::uint32_t key = event.base != 0 ? event.base : event.code;
    if (key >= 0x80) return keyStep(unnamedKey);
    if ((event.modifiers & (altBit | metaBit)) != 0) {
        return altKeyStep(static_cast<std::uint8_t>(key), eraseCharacter);
    }
    const std::optional<std::uint8_t> control = controlByteOf(key);
    return keyStep(control ? asciiKey(*control) : unnamedKey);
}

// The typed characters: the event's text, else its key's own character.
DecodeStep typedStep(const ProtocolEvent& event, KeyQueue& queued) {
    if (event.textLength == 0) {
        const bool shifted = (event.modifiers & shiftBit) != 0 && event.shifted != 0;
        const std::uint32_t character = shifted ? event.shifted : event.code;
        if (character == 0 || character >= firstFunctionalCode) return keyStep(unnamedKey);
        return keyStep(characterKey(character));
    }
    queued.clear();
    for (std::size_t i = 1; i < event.textLength; ++i) queued.push(characterKey(event.text[i]));
    return keyStep(characterKey(event.text[0]));
}

}  // namespace

DecodeStep progressiveKeyStep(std::string_view parameters, bool afterEsc,
                              std::uint8_t eraseCharacter, KeyQueue& queued) {
    std::optional<ProtocolEvent> event = parseProtocolEvent(parameters);
    if (!event) return keyStep(unnamedKey);
    if (afterEsc) event->modifiers |= altBit;
    // A release ends nothing: the PC's keys act as they are pressed.
    if (event->event == releaseEvent) return {Decoded::noKey, {}};
    if (const ProtocolKey* key = findProtocolKey(event->code)) {
        const DecodeStep step = functionalKeyStep(*key, *event);
        if (step.what == Decoded::noKey) return step;
        // The PC has no Super or Hyper key: with one held, the key names nothing.
        if ((event->modifiers & (superBit | hyperBit)) != 0) return keyStep(unnamedKey);
        return step;
    }
    if ((event->modifiers & (superBit | hyperBit)) != 0) return keyStep(unnamedKey);
    const bool ctrl = (event->modifiers & ctrlBit) != 0;
    const bool alt = (event->modifiers & (altBit | metaBit)) != 0;
    // Ctrl and Alt together with a text are AltGr as some terminals report it.
    if ((ctrl || alt) && !(ctrl && alt && event->textLength > 0)) {
        return shortcutStep(*event, eraseCharacter);
    }
    return typedStep(*event, queued);
}

}  // namespace bitrate
