#include "platform/keyboard_decoder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

#include "platform/code_page_437.h"

namespace bitrate {
namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr KeyEvent escKey{0x1B, 0x01};
constexpr KeyEvent backspaceKey{0x08, 0x0E};
constexpr KeyEvent ctrlTwoKey{0x00, 0x03};  // the byte 00: Ctrl+2, Ctrl+Space

// The pairs of each PC key alone and with Shift, Ctrl or Alt (enhanced keyboard). Shift
// leaves the grey keys as they are; a combination the PC does not deliver names no key.
struct PcKeyPairs {
    KeyEvent plain, shift, ctrl, alt;
};
constexpr PcKeyPairs grey(std::uint8_t plain, std::uint8_t ctrl, std::uint8_t alt) {
    return {{0, plain}, {0, plain}, {0, ctrl}, {0, alt}};
}
constexpr PcKeyPairs function(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                              std::uint8_t alt) {
    return {{0, plain}, {0, shift}, {0, ctrl}, {0, alt}};
}
constexpr PcKeyPairs functionOfTen(int index) {
    const auto at = [index](int first) { return static_cast<std::uint8_t>(first + index); };
    return function(at(0x3B), at(0x54), at(0x5E), at(0x68));
}
constexpr PcKeyPairs keypadCharacter(char character, std::uint8_t scan) {
    const KeyEvent typed{static_cast<std::uint8_t>(character), scan};
    return {typed, typed, unnamedKey, unnamedKey};
}

// clang-format off
constexpr std::array pcKeyPairs = {
    grey(0x48, 0x8D, 0x98),  // up
    grey(0x50, 0x91, 0xA0),  // down
    grey(0x4B, 0x73, 0x9B),  // left
    grey(0x4D, 0x74, 0x9D),  // right
    grey(0x47, 0x77, 0x97),  // home
    grey(0x4F, 0x75, 0x9F),  // end
    grey(0x49, 0x84, 0x99),  // pageUp
    grey(0x51, 0x76, 0xA1),  // pageDown
    grey(0x52, 0x92, 0xA2),  // insert
    grey(0x53, 0x93, 0xA3),  // del
    functionOfTen(0), functionOfTen(1), functionOfTen(2), functionOfTen(3),
    functionOfTen(4), functionOfTen(5), functionOfTen(6), functionOfTen(7),
    functionOfTen(8), functionOfTen(9),
    function(0x85, 0x87, 0x89, 0x8B),  // f11
    function(0x86, 0x88, 0x8A, 0x8C),  // f12
    PcKeyPairs{{0, 0x0F}, {0, 0x0F}, unnamedKey, unnamedKey},      // backTab
    PcKeyPairs{{0x0D, 0xE0}, {0x0D, 0xE0}, {0x0A, 0xE0}, {0, 0xA6}},  // keypadEnter
    PcKeyPairs{{'/', 0xE0}, {'/', 0xE0}, {0, 0x95}, {0, 0xA4}},     // keypadSlash
    PcKeyPairs{{'*', 0x37}, {'*', 0x37}, {0, 0x96}, {0, 0x37}},     // keypadStar
    PcKeyPairs{{'-', 0x4A}, {'-', 0x4A}, {0, 0x8E}, {0, 0x4A}},     // keypadMinus
    PcKeyPairs{{'+', 0x4E}, {'+', 0x4E}, {0, 0x90}, {0, 0x4E}},     // keypadPlus
    keypadCharacter('.', 0x53),
    keypadCharacter('0', 0x52), keypadCharacter('1', 0x4F), keypadCharacter('2', 0x50),
    keypadCharacter('3', 0x51), keypadCharacter('4', 0x4B), keypadCharacter('5', 0x4C),
    keypadCharacter('6', 0x4D), keypadCharacter('7', 0x47), keypadCharacter('8', 0x48),
    keypadCharacter('9', 0x49),
    PcKeyPairs{{0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}, {0, 0x01}},  // escape
    PcKeyPairs{{0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, {0, 0x1C}},  // enter
    PcKeyPairs{{0x09, 0x0F}, {0, 0x0F}, {0, 0x94}, {0, 0xA5}},        // tab
    PcKeyPairs{{0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, {0, 0x0E}},  // backspace
};
// clang-format on
static_assert(pcKeyPairs.size() == static_cast<std::size_t>(PcKey::backspace) + 1,
              "one row of pairs per PC key, in the order of PcKey");

// The scan code of each ASCII byte on the US layout, as the PC pairs it with the character.
constexpr std::array<std::uint8_t, 128> makeAsciiScans() {
    std::array<std::uint8_t, 128> scans{};
    const auto row = [&scans](std::string_view keys, int first) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            scans[static_cast<std::uint8_t>(keys[i])] = static_cast<std::uint8_t>(first + i);
        }
    };
    row("1234567890-=", 0x02);
    row("!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", 0x10);
    row("QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", 0x1E);
    row("ASDFGHJKL:\"~", 0x1E);
    row("\\", 0x2B);
    row("|", 0x2B);
    row("zxcvbnm,./", 0x2C);
    row("ZXCVBNM<>?", 0x2C);
    row(" ", 0x39);
    for (int control = 0x01; control <= 0x1A; ++control) {  // Ctrl+letter
        scans[static_cast<std::size_t>(control)] =
            scans[static_cast<std::size_t>('a' + control - 1)];
    }
    scans[0x09] = 0x0F;  // Tab
    scans[0x0D] = 0x1C;  // Enter
    scans[0x1B] = 0x01;  // Esc
    scans[0x1C] = 0x2B;  // Ctrl+Backslash
    scans[0x1D] = 0x1B;  // Ctrl+]
    scans[0x1E] = 0x07;  // Ctrl+6
    scans[0x1F] = 0x0C;  // Ctrl+-
    scans[0x7F] = 0x0E;  // Ctrl+Backspace
    return scans;
}
constexpr std::array<std::uint8_t, 128> asciiScans = makeAsciiScans();

// Bytes that name a PC key.
struct NamedSequence {
    std::string_view bytes;
    PcKey key;
    Modifier modifier = Modifier::none;
};
// The sequences that common terminals send, beyond what the terminal's own key strings
// say. Each unmodified entry also stands for its xterm forms with a modifier parameter
// (Esc [ 1 ; m A for Esc [ A or Esc O A, Esc [ n ; m ~ for Esc [ n ~).
// clang-format off
constexpr NamedSequence fixedSequences[] = {
    {"\x1b[A", PcKey::up}, {"\x1bOA", PcKey::up},
    {"\x1b[B", PcKey::down}, {"\x1bOB", PcKey::down},
    {"\x1b[C", PcKey::right}, {"\x1bOC", PcKey::right},
    {"\x1b[D", PcKey::left}, {"\x1bOD", PcKey::left},
    {"\x1b[H", PcKey::home}, {"\x1bOH", PcKey::home},
    {"\x1b[1~", PcKey::home}, {"\x1b[7~", PcKey::home},
    {"\x1b[F", PcKey::end}, {"\x1bOF", PcKey::end},
    {"\x1b[4~", PcKey::end}, {"\x1b[8~", PcKey::end},
    {"\x1b[2~", PcKey::insert}, {"\x1b[3~", PcKey::del},
    {"\x1b[5~", PcKey::pageUp}, {"\x1b[6~", PcKey::pageDown},
    {"\x1bOP", PcKey::f1}, {"\x1bOQ", PcKey::f2}, {"\x1bOR", PcKey::f3}, {"\x1bOS", PcKey::f4},
    {"\x1b[11~", PcKey::f1}, {"\x1b[12~", PcKey::f2}, {"\x1b[13~", PcKey::f3},
    {"\x1b[14~", PcKey::f4}, {"\x1b[15~", PcKey::f5}, {"\x1b[17~", PcKey::f6},
    {"\x1b[18~", PcKey::f7}, {"\x1b[19~", PcKey::f8}, {"\x1b[20~", PcKey::f9},
    {"\x1b[21~", PcKey::f10}, {"\x1b[23~", PcKey::f11}, {"\x1b[24~", PcKey::f12},
    // The Linux console's F1 to F5.
    {"\x1b[[A", PcKey::f1}, {"\x1b[[B", PcKey::f2}, {"\x1b[[C", PcKey::f3},
    {"\x1b[[D", PcKey::f4}, {"\x1b[[E", PcKey::f5},
    // F1, F2 and F4 in the CSI form of the progressive keyboard protocol.
    {"\x1b[P", PcKey::f1}, {"\x1b[Q", PcKey::f2}, {"\x1b[S", PcKey::f4},
    {"\x1b[Z", PcKey::backTab},
    // rxvt: Shift and Ctrl with the arrows.
    {"\x1b[a", PcKey::up, Modifier::shift}, {"\x1b[b", PcKey::down, Modifier::shift},
    {"\x1b[c", PcKey::right, Modifier::shift}, {"\x1b[d", PcKey::left, Modifier::shift},
    {"\x1bOa", PcKey::up, Modifier::ctrl}, {"\x1bOb", PcKey::down, Modifier::ctrl},
    {"\x1bOc", PcKey::right, Modifier::ctrl}, {"\x1bOd", PcKey::left, Modifier::ctrl},
    // The keypad in application mode.
    {"\x1bOM", PcKey::keypadEnter}, {"\x1bOo", PcKey::keypadSlash},
    {"\x1bOj", PcKey::keypadStar}, {"\x1bOm", PcKey::keypadMinus},
    {"\x1bOk", PcKey::keypadPlus}, {"\x1bOn", PcKey::keypadDot},
    {"\x1bOp", PcKey::keypad0}, {"\x1bOq", PcKey::keypad1}, {"\x1bOr", PcKey::keypad2},
    {"\x1bOs", PcKey::keypad3}, {"\x1bOt", PcKey::keypad4}, {"\x1bOu", PcKey::keypad5},
    {"\x1bOv", PcKey::keypad6}, {"\x1bOw", PcKey::keypad7}, {"\x1bOx", PcKey::keypad8},
    {"\x1bOy", PcKey::keypad9},
};
// clang-format on

// The terminfo key capabilities, with the PC key each names.
struct TerminfoKey {
    const char* capability;
    PcKey key;
    Modifier modifier = Modifier::none;
};
// clang-format off
constexpr TerminfoKey terminfoKeys[] = {
    {"kcuu1", PcKey::up}, {"kcud1", PcKey::down},
    {"kcub1", PcKey::left}, {"kcuf1", PcKey::right},
    {"khome", PcKey::home}, {"kend", PcKey::end},
    {"kich1", PcKey::insert}, {"kdch1", PcKey::del},
    {"kpp", PcKey::pageUp}, {"knp", PcKey::pageDown},
    {"kcbt", PcKey::backTab}, {"kent", PcKey::keypadEnter},
    {"kUP5", PcKey::up, Modifier::ctrl}, {"kDN5", PcKey::down, Modifier::ctrl},
    {"kLFT5", PcKey::left, Modifier::ctrl}, {"kRIT5", PcKey::right, Modifier::ctrl},
    {"kHOM5", PcKey::home, Modifier::ctrl}, {"kEND5", PcKey::end, Modifier::ctrl},
    {"kPRV5", PcKey::pageUp, Modifier::ctrl}, {"kNXT5", PcKey::pageDown, Modifier::ctrl},
    // kf1 to kf36: F1-F12, then with Shift, then with Ctrl.
    {"kf1", PcKey::f1}, {"kf2", PcKey::f2}, {"kf3", PcKey::f3}, {"kf4", PcKey::f4},
    {"kf5", PcKey::f5}, {"kf6", PcKey::f6}, {"kf7", PcKey::f7}, {"kf8", PcKey::f8},
    {"kf9", PcKey::f9}, {"kf10", PcKey::f10}, {"kf11", PcKey::f11}, {"kf12", PcKey::f12},
    {"kf13", PcKey::f1, Modifier::shift}, {"kf14", PcKey::f2, Modifier::shift},
    {"kf15", PcKey::f3, Modifier::shift}, {"kf16", PcKey::f4, Modifier::shift},
    {"kf17", PcKey::f5, Modifier::shift}, {"kf18", PcKey::f6, Modifier::shift},
    {"kf19", PcKey::f7, Modifier::shift}, {"kf20", PcKey::f8, Modifier::shift},
    {"kf21", PcKey::f9, Modifier::shift}, {"kf22", PcKey::f10, Modifier::shift},
    {"kf23", PcKey::f11, Modifier::shift}, {"kf24", PcKey::f12, Modifier::shift},
    {"kf25", PcKey::f1, Modifier::ctrl}, {"kf26", PcKey::f2, Modifier::ctrl},
    {"kf27", PcKey::f3, Modifier::ctrl}, {"kf28", PcKey::f4, Modifier::ctrl},
    {"kf29", PcKey::f5, Modifier::ctrl}, {"kf30", PcKey::f6, Modifier::ctrl},
    {"kf31", PcKey::f7, Modifier::ctrl}, {"kf32", PcKey::f8, Modifier::ctrl},
    {"kf33", PcKey::f9, Modifier::ctrl}, {"kf34", PcKey::f10, Modifier::ctrl},
    {"kf35", PcKey::f11, Modifier::ctrl}, {"kf36", PcKey::f12, Modifier::ctrl},
};
// clang-format on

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

DecodeStep keyStep(KeyEvent key) { return {Decoded::key, key}; }

void resetKey(KeyDecoder& decoder) {
    decoder.state = KeyDecoder::State::ground;
    decoder.alt = false;
    decoder.overlong = false;
    decoder.pendingLength = 0;
    decoder.utf8Missing = 0;
    decoder.utf8Length = 0;
    decoder.utf8Value = 0;
}

std::string_view pendingBytes(const KeyDecoder& decoder) {
    return {decoder.pending.data(), decoder.pendingLength};
}

// An ASCII byte as the PC pairs it; the byte 00 is Ctrl+2.
KeyEvent asciiKey(std::uint8_t byte) {
    if (byte == 0x00) return ctrlTwoKey;
    return {byte, asciiScans[byte]};
}

KeyEvent plainKey(const KeyDecoder& decoder, std::uint8_t byte) {
    if (byte == decoder.eraseCharacter) return backspaceKey;
    return asciiKey(byte);
}

// A typed character as its code page 437 key; one the code page lacks is refused.
KeyEvent characterKey(char32_t value) {
    if (value < 0x80) return asciiKey(static_cast<std::uint8_t>(value));
    const std::optional<std::uint8_t> code = codeOfUnicode(value);
    return code ? KeyEvent{*code, 0} : refusedCharacterKey;
}

// Esc followed by one byte: that key with Alt.
DecodeStep altKey(const KeyDecoder& decoder, std::uint8_t byte) {
    if (byte == 'p' || byte == 'P') return keyStep(ctrlPrintScreenKey);
    if (byte == 's' || byte == 'S') return {Decoded::pauseKey, {}};
    if (byte == decoder.eraseCharacter) return keyStep({0, backspaceKey.scan});
    const KeyEvent plain = plainKey(decoder, byte);
    if (byte == ' ') return keyStep(plain);             // Alt+Space types a blank
    if (byte == 0x0D) return keyStep({0, plain.scan});  // Alt+Enter
    if (byte == 0x09) return keyStep({0, 0xA5});        // Alt+Tab
    if (byte < 0x20 || byte == 0x7F) return keyStep(unnamedKey);
    if (plain.scan >= 0x02 && plain.scan <= 0x0D) {  // Alt+1 to Alt+=
        return keyStep({0, static_cast<std::uint8_t>(plain.scan + 0x76)});
    }
    return keyStep({0, plain.scan});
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

// The node that `byte` (below 80) leads to from `node`.
std::uint16_t nextNode(const SequenceTree& tree, std::uint16_t node, std::uint8_t byte) {
    return tree.next[tree.nodes[node].row][byte];
}

// The node that these bytes after Esc lead to.
const SequenceNode& nodeAfterEsc(const KeyDecoder& decoder, std::string_view bytes) {
    std::uint16_t node = escNode;
    for (const char byte : bytes) {
        node = nextNode(decoder.sequences, node, static_cast<std::uint8_t>(byte));
    }
    return decoder.sequences.nodes[node];
}

// A known sequence of these bytes with a modifier added: the first of them without one.
KeyEvent keyOfBase(const KeyDecoder& decoder, std::string_view afterEsc, Modifier modifier) {
    const std::optional<PcKey>& key = nodeAfterEsc(decoder, afterEsc).endsUnmodified;
    return key ? pcKeyEvent(*key, modifier) : unnamedKey;
}

// The key of the known sequence just ended, with Alt if an Esc came before it.
DecodeStep knownKeyStep(KeyDecoder& decoder, const SequenceNode::Key& known) {
    const Modifier modifier =
        strongest(known.modifier, decoder.alt ? Modifier::alt : Modifier::none);
    resetKey(decoder);
    return keyStep(pcKeyEvent(known.key, modifier));
}

// A complete CSI or SS3 sequence that is no known string: the modified forms of a known
// one (xterm's parameter, rxvt's $ ^ @ endings), else a key without a name.
KeyEvent decodeModifiedSequence(const KeyDecoder& decoder, std::string_view sequence) {
    const bool csi = sequence[1] == '[';
    const char final = sequence.back();
    const Parameters parameters = parseParameters(sequence.substr(2, sequence.size() - 3));
    if (!parameters.valid) return unnamedKey;
    Modifier modifier = decoder.alt ? Modifier::alt : Modifier::none;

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
        return keyOfBase(decoder, {base, static_cast<std::size_t>(end + 1 - base)}, modifier);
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
    const KeyEvent key = keyOfBase(decoder, {csi ? csiBase : ss3Base, 2}, modifier);
    if (!(key == unnamedKey)) return key;
    return keyOfBase(decoder, {csi ? ss3Base : csiBase, 2}, modifier);
}

// ---- The progressive keyboard protocol: CSI code[:shifted[:base]] ; modifiers[:event] ;
// text u, the modifiers 1 + bits, the text Unicode code points.

// What a functional key of the protocol is to the PC.
enum class ProtocolKind : std::uint8_t {
    pcKey,        // `key`, with the modifiers
    keypad,       // with Num Lock the character of `key`, else `withoutNumLock` (or nothing)
    noPair,       // a modifier or lock key pressed alone: the PC gives no pair
    numLock,      // with Ctrl the pause, else no pair
    scrollLock,   // with Ctrl the break (the PC's Ctrl+Break is Ctrl with this key), else no pair
    pause,        // with Ctrl the break, else the pause (the PC's Pause key is Ctrl+NumLock)
    printScreen,  // with Ctrl the printer-echo switch; alone it prints the screen, no pair
};
struct ProtocolKey {
    std::uint32_t first;
    std::uint32_t last;
    ProtocolKind kind;
    PcKey key = PcKey::up;
    std::optional<PcKey> withoutNumLock = std::nullopt;
};
constexpr ProtocolKey protocolKey(std::uint32_t code, PcKey key) {
    return {code, code, ProtocolKind::pcKey, key};
}
constexpr ProtocolKey keypadKey(std::uint32_t code, PcKey key, std::optional<PcKey> cursorKey) {
    return {code, code, ProtocolKind::keypad, key, cursorKey};
}
// Sorted by code. A code not named here (Menu, the keypad's centre key, F13 and up, the media
// keys) is a character where it has text, else a key without a name.
// clang-format off
constexpr ProtocolKey protocolKeys[] = {
    protocolKey(9, PcKey::tab), protocolKey(13, PcKey::enter), protocolKey(27, PcKey::escape),
    protocolKey(127, PcKey::backspace),
    {57358, 57358, ProtocolKind::noPair},       // Caps Lock
    {57359, 57359, ProtocolKind::scrollLock},
    {57360, 57360, ProtocolKind::numLock},
    {57361, 57361, ProtocolKind::printScreen},
    {57362, 57362, ProtocolKind::pause},
    keypadKey(57399, PcKey::keypad0, PcKey::insert), keypadKey(57400, PcKey::keypad1, PcKey::end),
    keypadKey(57401, PcKey::keypad2, PcKey::down), keypadKey(57402, PcKey::keypad3, PcKey::pageDown),
    keypadKey(57403, PcKey::keypad4, PcKey::left), keypadKey(57404, PcKey::keypad5, std::nullopt),
    keypadKey(57405, PcKey::keypad6, PcKey::right), keypadKey(57406, PcKey::keypad7, PcKey::home),
    keypadKey(57407, PcKey::keypad8, PcKey::up), keypadKey(57408, PcKey::keypad9, PcKey::pageUp),
    keypadKey(57409, PcKey::keypadDot, PcKey::del),
    protocolKey(57410, PcKey::keypadSlash), protocolKey(57411, PcKey::keypadStar),
    protocolKey(57412, PcKey::keypadMinus), protocolKey(57413, PcKey::keypadPlus),
    protocolKey(57414, PcKey::keypadEnter),
    // The keypad's own cursor keys, as the keypad gives them without Num Lock.
    protocolKey(57417, PcKey::left), protocolKey(57418, PcKey::right),
    protocolKey(57419, PcKey::up), protocolKey(57420, PcKey::down),
    protocolKey(57421, PcKey::pageUp), protocolKey(57422, PcKey::pageDown),
    protocolKey(57423, PcKey::home), protocolKey(57424, PcKey::end),
    protocolKey(57425, PcKey::insert), protocolKey(57426, PcKey::del),
    {57441, 57454, ProtocolKind::noPair},       // Shift, Ctrl, Alt, Super, Hyper, Meta, AltGr
};
// clang-format on

// The first code of the Unicode private use area, where the protocol numbers the keys that
// type no character.
constexpr std::uint32_t firstFunctionalCode = 57344;

constexpr int shiftBit = 1, altBit = 2, ctrlBit = 4, superBit = 8, hyperBit = 16, metaBit = 32,
              numLockBit = 128;
constexpr int releaseEvent = 3;

struct ProtocolEvent {
    std::uint32_t code = 0;
    std::uint32_t shifted = 0;
    std::uint32_t base = 0;  // the key's code on the US layout (alternate keys)
    int modifiers = 0;       // the bits, without the 1
    int event = 1;
    std::array<char32_t, 16> text{};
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
DecodeStep shortcutStep(const KeyDecoder& decoder, const ProtocolEvent& event) {
    const std::uint32_t key = event.base != 0 ? event.base : event.code;
    if (key >= 0x80) return keyStep(unnamedKey);
    if ((event.modifiers & (altBit | metaBit)) != 0) {
        return altKey(decoder, static_cast<std::uint8_t>(key));
    }
    const std::optional<std::uint8_t> control = controlByteOf(key);
    return keyStep(control ? asciiKey(*control) : unnamedKey);
}

// The typed characters: the event's text, else its key's own character.
DecodeStep typedStep(KeyDecoder& decoder, const ProtocolEvent& event) {
    if (event.textLength == 0) {
        const bool shifted = (event.modifiers & shiftBit) != 0 && event.shifted != 0;
        const std::uint32_t character = shifted ? event.shifted : event.code;
        if (character == 0 || character >= firstFunctionalCode) return keyStep(unnamedKey);
        return keyStep(characterKey(character));
    }
    decoder.queuedCount = 0;
    decoder.queuedNext = 0;
    for (std::size_t i = 1; i < event.textLength; ++i) {
        decoder.queuedKeys[decoder.queuedCount++] = characterKey(event.text[i]);
    }
    return keyStep(characterKey(event.text[0]));
}

DecodeStep protocolKeyStep(KeyDecoder& decoder, std::string_view body) {
    std::optional<ProtocolEvent> event = parseProtocolEvent(body);
    if (!event) return keyStep(unnamedKey);
    if (decoder.alt) event->modifiers |= altBit;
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
        return shortcutStep(decoder, *event);
    }
    return typedStep(decoder, *event);
}

// A complete sequence: an answer to the query (CSI ? ... u, CSI ? ... c), a key event of the
// protocol, or a legacy one. Answers are known by their first bytes and the final one, so
// that even one too long to keep is no key.
DecodeStep completeSequence(KeyDecoder& decoder, std::uint8_t final) {
    const std::string_view sequence = pendingBytes(decoder);
    const bool csi = sequence[1] == '[';
    if (csi && sequence.size() > 2 && sequence[2] == '?') {
        if (final == 'u') return {Decoded::keyFlagsAnswer, {}};
        if (final == 'c') return {Decoded::attributesAnswer, {}};
    }
    if (decoder.overlong) return keyStep(unnamedKey);
    if (csi && final == 'u')
        return protocolKeyStep(decoder, sequence.substr(2, sequence.size() - 3));
    return keyStep(decodeModifiedSequence(decoder, sequence));
}

DecodeStep startUtf8(KeyDecoder& decoder, std::uint8_t byte) {
    int missing = 0;
    if (byte >= 0xC2 && byte <= 0xDF)
        missing = 1;
    else if (byte >= 0xE0 && byte <= 0xEF)
        missing = 2;
    else if (byte >= 0xF0 && byte <= 0xF4)
        missing = 3;
    if (missing == 0) {  // a continuation byte or an impossible lead byte
        const bool alt = decoder.alt;
        resetKey(decoder);
        return keyStep(alt ? unnamedKey : refusedCharacterKey);
    }
    decoder.state = KeyDecoder::State::utf8;
    decoder.utf8Missing = static_cast<std::uint8_t>(missing);
    decoder.utf8Length = static_cast<std::uint8_t>(missing + 1);
    decoder.utf8Value = byte & (0x3F >> missing);
    return {};
}

DecodeStep continueUtf8(KeyDecoder& decoder, std::uint8_t byte) {
    const bool alt = decoder.alt;
    if ((byte & 0xC0) != 0x80) {  // cut short: the byte begins the next key
        decoder.heldByte = byte;
        resetKey(decoder);
        return keyStep(alt ? unnamedKey : refusedCharacterKey);
    }
    decoder.utf8Value = (decoder.utf8Value << 6) | (byte & 0x3F);
    if (--decoder.utf8Missing > 0) return {};

    const char32_t value = decoder.utf8Value;
    constexpr std::array<char32_t, 5> smallestOfLength = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed = value >= smallestOfLength[decoder.utf8Length] && value <= 0x10FFFF &&
                            (value < 0xD800 || value > 0xDFFF);
    resetKey(decoder);
    if (alt) return keyStep(unnamedKey);
    return keyStep(wellFormed ? characterKey(value) : refusedCharacterKey);
}

DecodeStep startKey(KeyDecoder& decoder, std::uint8_t byte) {
    if (byte == esc) {
        decoder.state = KeyDecoder::State::escape;
        decoder.pending[0] = static_cast<char>(esc);
        decoder.pendingLength = 1;
        return {};
    }
    if (byte >= 0x80) return startUtf8(decoder, byte);
    return keyStep(plainKey(decoder, byte));
}

DecodeStep afterEscape(KeyDecoder& decoder, std::uint8_t byte) {
    if (byte == esc) {
        // Esc Esc is Alt for the key that follows; a third Esc makes the first two one Esc
        // key and begins the next.
        if (!decoder.alt) {
            decoder.alt = true;
            return {};
        }
        decoder.alt = false;
        return keyStep(escKey);
    }
    if (byte == '[' || byte == 'O') {
        decoder.pending[decoder.pendingLength++] = static_cast<char>(byte);
        decoder.state = KeyDecoder::State::sequence;
        decoder.node = nextNode(decoder.sequences, escNode, byte);
        return {};
    }
    if (byte >= 0x80) {
        decoder.alt = true;
        return startUtf8(decoder, byte);
    }
    // Esc and one byte: a key string of the terminal (the Linux console's Shift+Tab is
    // Esc Tab), else Alt with that key.
    const SequenceNode& known = decoder.sequences.nodes[nextNode(decoder.sequences, escNode, byte)];
    if (known.ends) return knownKeyStep(decoder, *known.ends);
    resetKey(decoder);
    return altKey(decoder, byte);
}

DecodeStep continueSequence(KeyDecoder& decoder, std::uint8_t byte) {
    if (byte < 0x20 || byte >= 0x7F) {  // no sequence holds it: it begins the next key
        decoder.heldByte = byte;
        resetKey(decoder);
        return keyStep(unnamedKey);
    }
    if (decoder.pendingLength == decoder.pending.size()) decoder.overlong = true;
    if (!decoder.overlong) {
        decoder.pending[decoder.pendingLength++] = static_cast<char>(byte);
        decoder.node = nextNode(decoder.sequences, decoder.node, byte);
        if (decoder.node != noSequenceNode) {
            const SequenceNode& known = decoder.sequences.nodes[decoder.node];
            if (!known.ends) return {};  // a longer one is known
            return knownKeyStep(decoder, *known.ends);
        }
    }
    // Parameter and intermediate bytes continue; rxvt ends Shift forms with '$' as well.
    const auto before = static_cast<unsigned char>(decoder.pending[decoder.pendingLength - 2]);
    const bool rxvtShift =
        byte == '$' && !decoder.overlong && decoder.pending[1] == '[' && std::isdigit(before) != 0;
    if (byte < 0x40 && !rxvtShift) return {};
    const DecodeStep step = completeSequence(decoder, byte);
    resetKey(decoder);
    return step;
}

// Adds a sequence to the tree; the terminal's strings come first, so that where a fixed
// variant has the same bytes, the terminal's decides the key. No sequence read holds a byte
// of 80 or above (it begins a character or the next key), so of a string that holds one only
// the bytes before it are known, as the beginning of a longer sequence.
void addSequence(KeyDecoder& decoder, const NamedSequence& sequence) {
    SequenceTree& tree = decoder.sequences;
    std::uint16_t node = escNode;
    for (const char c : sequence.bytes.substr(1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return;
        // At most 32 bytes for each of the few dozen key strings: the numbers stay small.
        if (tree.nodes[node].row == 0) {
            tree.nodes[node].row = static_cast<std::uint16_t>(tree.next.size());
            tree.next.emplace_back();
        }
        std::uint16_t& next = tree.next[tree.nodes[node].row][byte];
        if (next == noSequenceNode) {
            next = static_cast<std::uint16_t>(tree.nodes.size());
            tree.nodes.emplace_back();
        }
        node = next;
    }
    SequenceNode& end = tree.nodes[node];
    if (!end.ends) end.ends = SequenceNode::Key{sequence.key, sequence.modifier};
    if (!end.endsUnmodified && sequence.modifier == Modifier::none) {
        end.endsUnmodified = sequence.key;
    }
}

}  // namespace

KeyEvent pcKeyEvent(PcKey key, Modifier modifier) {
    const PcKeyPairs& pairs = pcKeyPairs[static_cast<std::size_t>(key)];
    switch (modifier) {
        case Modifier::none: return pairs.plain;
        case Modifier::shift: return pairs.shift;
        case Modifier::ctrl: return pairs.ctrl;
        case Modifier::alt: return pairs.alt;
    }
    return pairs.plain;
}

std::vector<const char*> keyCapabilityNames() {
    std::vector<const char*> names;
    for (const TerminfoKey& entry : terminfoKeys) names.push_back(entry.capability);
    return names;
}

KeyDecoder makeKeyDecoder(std::uint8_t eraseCharacter, const KeyStrings& keyStrings) {
    KeyDecoder decoder;
    decoder.eraseCharacter = eraseCharacter;
    for (const TerminfoKey& entry : terminfoKeys) {
        const auto found = keyStrings.find(entry.capability);
        if (found == keyStrings.end()) continue;
        const std::string& bytes = found->second;
        // A string that does not begin with Esc is a plain byte, which is itself.
        if (bytes.size() < 2 || bytes.size() > decoder.pending.size() || bytes[0] != esc) continue;
        addSequence(decoder, {bytes, entry.key, entry.modifier});
    }
    for (const NamedSequence& fixed : fixedSequences) addSequence(decoder, fixed);
    return decoder;
}

DecodeStep feedByte(KeyDecoder& decoder, std::uint8_t byte) {
    switch (decoder.state) {
        case KeyDecoder::State::ground: return startKey(decoder, byte);
        case KeyDecoder::State::escape: return afterEscape(decoder, byte);
        case KeyDecoder::State::sequence: return continueSequence(decoder, byte);
        case KeyDecoder::State::utf8: return continueUtf8(decoder, byte);
    }
    return {};
}

DecodeStep decodeAfterTimeout(KeyDecoder& decoder) {
    const KeyDecoder::State state = decoder.state;
    const bool alt = decoder.alt;
    const bool prefixOnly = !decoder.overlong && decoder.pendingLength == 2;
    const auto introducer = static_cast<std::uint8_t>(decoder.pending[1]);
    resetKey(decoder);
    switch (state) {
        case KeyDecoder::State::ground: return {};
        case KeyDecoder::State::escape: return keyStep(escKey);
        case KeyDecoder::State::sequence:
            // Esc [ or Esc O alone is Alt with [ or O; a sequence cut short names nothing.
            return prefixOnly ? altKey(decoder, introducer) : keyStep(unnamedKey);
        case KeyDecoder::State::utf8: return keyStep(alt ? unnamedKey : refusedCharacterKey);
    }
    return {};
}

bool midKey(const KeyDecoder& decoder) { return decoder.state != KeyDecoder::State::ground; }

std::optional<KeyEvent> takeQueuedKey(KeyDecoder& decoder) {
    if (decoder.queuedNext == decoder.queuedCount) return std::nullopt;
    return decoder.queuedKeys[decoder.queuedNext++];
}

std::optional<std::uint8_t> takeHeldByte(KeyDecoder& decoder) {
    const std::optional<std::uint8_t> byte = decoder.heldByte;
    decoder.heldByte.reset();
    return byte;
}

}  // namespace bitrate
