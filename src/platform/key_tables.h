#pragma once
// The keyboard's tables: the PC's pairs for each key and modifier, the scan code of each
// ASCII byte, the sequences common terminals send, the terminfo key capabilities, and the
// functional keys of the progressive keyboard protocol. A terminal's new key is a row here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/key_event.h"

namespace bitrate {

// The pairs of each PC key alone and with Shift, Ctrl or Alt (enhanced keyboard). Shift
// leaves the grey keys as they are; a combination the PC does not deliver names no key.
struct PcKeyPairs {
    KeyEvent plain, shift, ctrl, alt;
};
constexpr PcKeyPairs greyKeyPairs(std::uint8_t plain, std::uint8_t ctrl, std::uint8_t alt) {
    return {{0, plain}, {0, plain}, {0, ctrl}, {0, alt}};
}
constexpr PcKeyPairs functionKeyPairs(std::uint8_t plain, std::uint8_t shift, std::uint8_t ctrl,
                                      std::uint8_t alt) {
    return {{0, plain}, {0, shift}, {0, ctrl}, {0, alt}};
}
// F1 to F10, by their index from 0.
constexpr PcKeyPairs firstTenFunctionKeyPairs(int index) {
    const auto at = [index](int first) { return static_cast<std::uint8_t>(first + index); };
    return functionKeyPairs(at(0x3B), at(0x54), at(0x5E), at(0x68));
}
constexpr PcKeyPairs keypadKeyPairs(char character, std::uint8_t scan) {
    const KeyEvent typed{static_cast<std::uint8_t>(character), scan};
    return {typed, typed, unnamedKey, unnamedKey};
}

// clang-format off
inline constexpr std::array pcKeyPairs = {
    greyKeyPairs(0x48, 0x8D, 0x98),  // up
    greyKeyPairs(0x50, 0x91, 0xA0),  // down
    greyKeyPairs(0x4B, 0x73, 0x9B),  // left
    greyKeyPairs(0x4D, 0x74, 0x9D),  // right
    greyKeyPairs(0x47, 0x77, 0x97),  // home
    greyKeyPairs(0x4F, 0x75, 0x9F),  // end
    greyKeyPairs(0x49, 0x84, 0x99),  // pageUp
    greyKeyPairs(0x51, 0x76, 0xA1),  // pageDown
    greyKeyPairs(0x52, 0x92, 0xA2),  // insert
    greyKeyPairs(0x53, 0x93, 0xA3),  // del
    firstTenFunctionKeyPairs(0), firstTenFunctionKeyPairs(1), firstTenFunctionKeyPairs(2),
    firstTenFunctionKeyPairs(3), firstTenFunctionKeyPairs(4), firstTenFunctionKeyPairs(5),
    firstTenFunctionKeyPairs(6), firstTenFunctionKeyPairs(7), firstTenFunctionKeyPairs(8),
    firstTenFunctionKeyPairs(9),
    functionKeyPairs(0x85, 0x87, 0x89, 0x8B),  // f11
    functionKeyPairs(0x86, 0x88, 0x8A, 0x8C),  // f12
    PcKeyPairs{{0, 0x0F}, {0, 0x0F}, unnamedKey, unnamedKey},      // backTab
    PcKeyPairs{{0x0D, 0xE0}, {0x0D, 0xE0}, {0x0A, 0xE0}, {0, 0xA6}},  // keypadEnter
    PcKeyPairs{{'/', 0xE0}, {'/', 0xE0}, {0, 0x95}, {0, 0xA4}},     // keypadSlash
    PcKeyPairs{{'*', 0x37}, {'*', 0x37}, {0, 0x96}, {0, 0x37}},     // keypadStar
    PcKeyPairs{{'-', 0x4A}, {'-', 0x4A}, {0, 0x8E}, {0, 0x4A}},     // keypadMinus
    PcKeyPairs{{'+', 0x4E}, {'+', 0x4E}, {0, 0x90}, {0, 0x4E}},     // keypadPlus
    keypadKeyPairs('.', 0x53),
    keypadKeyPairs('0', 0x52), keypadKeyPairs('1', 0x4F), keypadKeyPairs('2', 0x50),
    keypadKeyPairs('3', 0x51), keypadKeyPairs('4', 0x4B), keypadKeyPairs('5', 0x4C),
    keypadKeyPairs('6', 0x4D), keypadKeyPairs('7', 0x47), keypadKeyPairs('8', 0x48),
    keypadKeyPairs('9', 0x49),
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
inline constexpr std::array<std::uint8_t, 128> asciiScans = makeAsciiScans();

// The pair of a PC key with the strongest modifier held.
inline KeyEvent pcKeyEvent(PcKey key, Modifier modifier) {
    const PcKeyPairs& pairs = pcKeyPairs[static_cast<std::size_t>(key)];
    switch (modifier) {
        case Modifier::none: return pairs.plain;
        case Modifier::shift: return pairs.shift;
        case Modifier::ctrl: return pairs.ctrl;
        case Modifier::alt: return pairs.alt;
    }
    return pairs.plain;
}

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
inline constexpr NamedSequence fixedSequences[] = {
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
inline constexpr TerminfoKey terminfoKeys[] = {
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
constexpr ProtocolKey protocolKeypadKey(std::uint32_t code, PcKey key,
                                        std::optional<PcKey> cursorKey) {
    return {code, code, ProtocolKind::keypad, key, cursorKey};
}
// Sorted by code. A code not named here (Menu, the keypad's centre key, F13 and up, the media
// keys) is a character where it has text, else a key without a name.
// clang-format off
inline constexpr ProtocolKey protocolKeys[] = {
    protocolKey(9, PcKey::tab), protocolKey(13, PcKey::enter), protocolKey(27, PcKey::escape),
    protocolKey(127, PcKey::backspace),
    {57358, 57358, ProtocolKind::noPair},       // Caps Lock
    {57359, 57359, ProtocolKind::scrollLock},
    {57360, 57360, ProtocolKind::numLock},
    {57361, 57361, ProtocolKind::printScreen},
    {57362, 57362, ProtocolKind::pause},
    protocolKeypadKey(57399, PcKey::keypad0, PcKey::insert),
    protocolKeypadKey(57400, PcKey::keypad1, PcKey::end),
    protocolKeypadKey(57401, PcKey::keypad2, PcKey::down),
    protocolKeypadKey(57402, PcKey::keypad3, PcKey::pageDown),
    protocolKeypadKey(57403, PcKey::keypad4, PcKey::left),
    protocolKeypadKey(57404, PcKey::keypad5, std::nullopt),
    protocolKeypadKey(57405, PcKey::keypad6, PcKey::right),
    protocolKeypadKey(57406, PcKey::keypad7, PcKey::home),
    protocolKeypadKey(57407, PcKey::keypad8, PcKey::up),
    protocolKeypadKey(57408, PcKey::keypad9, PcKey::pageUp),
    protocolKeypadKey(57409, PcKey::keypadDot, PcKey::del),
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
inline constexpr std::uint32_t firstFunctionalCode = 57344;

}  // namespace bitrate
