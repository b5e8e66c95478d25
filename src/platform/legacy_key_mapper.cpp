#include "platform/legacy_key_mapper.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/code_page_437.h"
#include "platform/key_tables.h"

namespace bitrate {
namespace {

constexpr KeyEvent escKey{0x1B, 0x01};

Modifier strongest(Modifier a, Modifier b) { return std::max(a, b); }

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifier modifierOfParameter(int parameter) {
    const int bits = parameter - 1;
    if (bits <= 0) return Modifier::none;
    if ((bits & (2 | 8)) != 0) return Modifier::alt;
    if ((bits & 4) != 0) return Modifier::ctrl;
    if ((bits & 1) != 0) return Modifier::shift;
    return Modifier::none;
}

struct Parameters {
    std::array<int, 2> values{};
    int count = 0;
    bool valid = true;
};

// The parameter bytes of a sequence: up to two decimal numbers separated by ';'.
Parameters parseParameters(std::string_view text) {
    Parameters parameters;
    if (text.empty()) return parameters;
    parameters.count = 1;
    for (const char c : text) {
        if (c == ';' && parameters.count < 2) {
            ++parameters.count;
            continue;
        }
        int& value = parameters.values[static_cast<std::size_t>(parameters.count - 1)];
        if (c < '0' || c > '9' || value > 999) {
            parameters.valid = false;
            return parameters;
        }
        value = value * 10 + (c - '0');
    }
    return parameters;
}

// A known sequence of these bytes with a modifier added: the first of them without one.
KeyEvent keyOfBase(const SequenceTree& sequences, std::string_view afterEsc, Modifier modifier) {
    const std::optional<PcKey>& key = sequences.nodeAfterEsc(afterEsc).endsUnmodified;
    return key ? pcKeyEvent(*key, modifier) : unnamedKey;
}

// The key of a known sequence, with Alt if an Esc came before it.
KeyEvent knownKey(const Token& token, const SequenceTree& sequences) {
    const SequenceNode::Key& known = *sequences.node(token.node).ends;
    return pcKeyEvent(known.key,
                      strongest(known.modifier, token.alt ? Modifier::alt : Modifier::none));
}

}  // namespace

KeyEvent legacySequenceKey(const Token& token, const SequenceTree& sequences) {
    const bool csi = token.introducer == '[';
    const char final = static_cast<char>(token.final);
    const Parameters parameters = parseParameters(token.parameters);
    if (!parameters.valid) return unnamedKey;
    Modifier modifier = token.alt ? Modifier::alt : Modifier::none;

    if (csi && (final == '~' || final == '$' || final == '^' || final == '@')) {
        if (parameters.count == 0 || (final != '~' && parameters.count != 1)) return unnamedKey;
        const Modifier ofFinal = final == '~'   ? Modifier::none
                                 : final == '$' ? Modifier::shift
                                                : Modifier::ctrl;
        const Modifier ofParameter =
            parameters.count == 2 ? modifierOfParameter(parameters.values[1]) : Modifier::none;
        modifier = strongest(modifier, strongest(ofFinal, ofParameter));
        // Esc [ n ~, the number without its leading zeros (at most four digits).
        char base[8] = {'['};
        char* const end = std::to_chars(base + 1, base + 7, parameters.values[0]).ptr;
        *end = '~';
        return keyOfBase(sequences, {base, static_cast<std::size_t>(end + 1 - base)}, modifier);
    }

    int parameter = 0;
    if (parameters.count == 2 && parameters.values[0] <= 1) {
        parameter = parameters.values[1];
    } else if (parameters.count == 1 && !csi) {  // older xterms: Esc O 5 A
        parameter = parameters.values[0];
    } else {
        return unnamedKey;
    }
    modifier = strongest(modifier, modifierOfParameter(parameter));
    // xterm sends F1 alone as Esc O P but with a modifier as Esc [ 1 ; m P: try both.
    const char csiBase[] = {'[', final};
    const char ss3Base[] = {'O', final};
    const KeyEvent key = keyOfBase(sequences, {csi ? csiBase : ss3Base, 2}, modifier);
    if (!(key == unnamedKey)) return key;
    return keyOfBase(sequences, {csi ? ss3Base : csiBase, 2}, modifier);
}

KeyEvent characterKey(char32_t value) {
    if (value < 0x80) return asciiKey(static_cast<std::uint8_t>(value));
    const std::optional<std::uint8_t> code = codeOfUnicode(value);
    return code ? KeyEvent{*code, 0} : refusedCharacterKey;
}

DecodeStep altKeyStep(std::uint8_t byte, std::uint8_t eraseCharacter) {
    if (byte == 'p' || byte == 'P') return keyStep(ctrlPrintScreenKey);
    if (byte == 's' || byte == 'S') return {Decoded::pauseKey, {}};
    if (byte == eraseCharacter) return keyStep({0, backspaceKey.scan});
    const KeyEvent plain = plainKey(byte, eraseCharacter);
    if (byte == ' ') return keyStep(plain);             // Alt+Space types a blank
    if (byte == 0x0D) return keyStep({0, plain.scan});  // Alt+Enter
    if (byte == 0x09) return keyStep({0, 0xA5});        // Alt+Tab
    if (byte < 0x20 || byte == 0x7F) return keyStep(unnamedKey);
    if (plain.scan >= 0x02 && plain.scan <= 0x0D) {  // Alt+1 to Alt+=
        return keyStep({0, static_cast<std::uint8_t>(plain.scan + 0x76)});
    }
    return keyStep({0, plain.scan});
}

DecodeStep legacyKeyStep(const Token& token, std::uint8_t eraseCharacter,
                         const SequenceTree& sequences) {
    switch (token.kind) {
        case TokenKind::none:
        case TokenKind::controlSequence: return {};
        case TokenKind::byte: return keyStep(plainKey(token.byte, eraseCharacter));
        // The PC has no Alt with a character beyond ASCII.
        case TokenKind::character:
            return keyStep(token.alt ? unnamedKey : characterKey(token.character));
        case TokenKind::brokenCharacter:
            return keyStep(token.alt ? unnamedKey : refusedCharacterKey);
        case TokenKind::escape: return keyStep(escKey);
        case TokenKind::escByte: return altKeyStep(token.byte, eraseCharacter);
        case TokenKind::knownSequence: return keyStep(knownKey(token, sequences));
        // Esc [ or Esc O alone is Alt with [ or O; a sequence cut short names nothing.
        case TokenKind::introducerAlone: return altKeyStep(token.introducer, eraseCharacter);
        case TokenKind::cutShort: return keyStep(unnamedKey);
    }
    return keyStep(unnamedKey);
}

}  // namespace bitrate
