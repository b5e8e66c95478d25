/*
 * Collects in one constant table the bytes a terminal may send and, for each row, the steps a
 * decoder fed with them must yield, in order. Small helpers turn a character and scan code, or a
 * special outcome, into a DecodeStep, so the rows read as plain data. The printing function lets
 * GoogleTest spell out a step when a comparison fails. Everything defined here is inline, because
 * several test sources may include the header and the linker must still see one definition of
 * each.
 */
#pragma once
// What terminals send for PC keys, and the pairs the keyboard must give for them: shared by
// the decoder's tests and the keyboard's (which write the same bytes to a terminal).
// The erase character is 7F and no terminfo strings are used; a case that ends mid-key
// ends with the Esc timeout.
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/keyboard_decoder.h"

namespace bitrate {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeStep, outside keytest; otherwise a failure would show raw bytes. Both halves of the pair
// are widened to int, since a std::uint8_t would be written as a character. The step key('a',
// 0x1E) prints as "key (61, 1e)".
inline void PrintTo(const DecodeStep& step, std::ostream* out) {
    // Indexed by the numeric value of step.what with no range check, so the names must keep the
    // order of the Decoded enumerators, and a new enumerator needs its name at the matching place.
    const char* const names[] = {"nothing yet", "key",          "pause key",        "break key",
                                 "no key",      "flags answer", "attributes answer"};
    *out << names[static_cast<int>(step.what)] << std::hex << " (" << int{step.key.character}
         << ", " << int{step.key.scan} << ")";
}

namespace keytest {

// One row: everything in bytes belongs to a single run of the decoder, and steps is the whole
// result, including what the timeout adds at the end.
struct KeySequenceCase {
    // Free text with spaces and punctuation: good in a failure message, but not valid as a
    // GoogleTest parameter name, which takes only letters, digits and underscores. Rows starting
    // with "protocol:" use the form that ends in u.
    std::string_view name;
    // A view, so it must refer to storage that outlives the row, as string literals do. It carries
    // its own length, which lets a zero byte be part of the input.
    std::string_view bytes;
    // The number of steps matters as much as their values and need not follow the number of keys
    // typed: Esc Esc alone gives one step, while the single event with text 233:8364:224 gives
    // three, 82, a refusal and 85.
    std::vector<DecodeStep> steps;
};

// Takes ints so that character literals and hex numbers can both be passed; the casts are needed
// because braces do not allow a narrowing conversion. Only the low eight bits of each value are
// kept.
inline DecodeStep key(int character, int scan) {
    return {Decoded::key, {static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)}};
}
// For keys without a character, the pair has character 0 and the scan code alone tells the key, as
// 48 does for Up. Characters outside ASCII are the reverse: key(0x82, 0) has a character and no
// scan code.
inline DecodeStep scanKey(int scan) { return key(0, scan); }
// Still a key, unlike noKey: a sequence that is complete, overlong or broken off but names nothing
// known counts as one key press. After "\x1b[1\x03" the control byte is not lost; its own key
// follows this step.
inline const DecodeStep unnamed{Decoded::key, unnamedKey};
// Given once for each character that cannot be delivered, not once for each byte: the euro sign
// and an emoji, seven bytes together, give two, and the eight malformed bytes give four.
inline const DecodeStep refused{Decoded::key, refusedCharacterKey};
// Carries no pair, so only the kind of step tells it apart. Code 57362 gives this step when
// unmodified and breakKey with Ctrl.
inline const DecodeStep pause{Decoded::pauseKey, {}};
// Unlike pause it also carries a pair, ctrlBreakKey, so a row expecting it checks both the kind
// and the pair.
inline const DecodeStep breakKey{Decoded::breakKey, ctrlBreakKey};
// Input that was understood but must deliver nothing, such as a key release (event 3) or a lock or
// modifier key pressed alone.
inline const DecodeStep noKey{Decoded::noKey, {}};
// The question mark after the bracket sets this reply apart from a key event, which ends in the
// same u.
inline const DecodeStep flagsAnswer{Decoded::keyFlagsAnswer, {}};
// Replies with different numbers of parameters, even one ending in an empty parameter, must all
// give this same step.
inline const DecodeStep attributesAnswer{Decoded::attributesAnswer, {}};

// Built on the first call and returned by reference, so rows stay valid until the program ends.
// Literals are split where a hex digit follows an escape: "\x1b" "a" is two characters, while
// "\x1ba" would be read as one escape. The zero byte needs the sv suffix, or the view would end
// before it. A modifier parameter is 1 plus Shift 1, Alt 2, Ctrl 4: in "\x1b[1;7D", 7 is 1+2+4,
// Alt and Ctrl, and Alt wins with 9B; 6 is 1+1+4, Shift and Ctrl, and gives 73.
inline const std::vector<KeySequenceCase>& keySequenceCases() {
    using namespace std::string_view_literals;
    // clang-format off
    static const std::vector<KeySequenceCase> cases = {
        {"letters and digits", "aA1 ~", {key('a', 0x1E), key('A', 0x1E), key('1', 0x02),
                                         key(' ', 0x39), key('~', 0x29)}},
        {"control keys", "\r\t\x03\x01\n\x1d", {key(0x0D, 0x1C), key(0x09, 0x0F),
                                                key(0x03, 0x2E), key(0x01, 0x1E),
                                                key(0x0A, 0x24), key(0x1D, 0x1B)}},
        {"erase character is Backspace", "\x7f", {key(0x08, 0x0E)}},
        {"Ctrl+H is not the erase character", "\x08", {key(0x08, 0x23)}},
        {"zero byte is Ctrl+2", "\0"sv, {scanKey(0x03)}},
        {"Up", "\x1b[A", {scanKey(0x48)}},
        {"Up, application mode", "\x1bOA", {scanKey(0x48)}},
        {"Down", "\x1b[B", {scanKey(0x50)}},
        {"Right", "\x1bOC", {scanKey(0x4D)}},
        {"Left", "\x1b[D", {scanKey(0x4B)}},
        {"Home in its variants", "\x1b[H\x1b[1~\x1b[7~\x1bOH",
         {scanKey(0x47), scanKey(0x47), scanKey(0x47), scanKey(0x47)}},
        {"End in its variants", "\x1b[F\x1b[4~\x1b[8~\x1bOF",
         {scanKey(0x4F), scanKey(0x4F), scanKey(0x4F), scanKey(0x4F)}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {scanKey(0x52), scanKey(0x53), scanKey(0x49), scanKey(0x51)}},
        {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {scanKey(0x3B), scanKey(0x3C), scanKey(0x3D), scanKey(0x3E)}},
        {"F1 to F12 as numbers", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
         {scanKey(0x3B), scanKey(0x3F), scanKey(0x40), scanKey(0x44), scanKey(0x85),
          scanKey(0x86)}},
        {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {scanKey(0x3B), scanKey(0x3F)}},
        {"Ctrl with the grey keys", "\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~\x1b[1;5H\x1b[5;5~",
         {scanKey(0x73), scanKey(0x74), scanKey(0x75), scanKey(0x76), scanKey(0x77),
          scanKey(0x84)}},
        {"Ctrl with the arrows, older forms", "\x1bO5D\x1bOd\x1b[7^",
         {scanKey(0x73), scanKey(0x73), scanKey(0x77)}},
        {"Shift leaves a grey key as it is", "\x1b[1;2A\x1b[a\x1b[3;2~\x1b[7$",
         {scanKey(0x48), scanKey(0x48), scanKey(0x53), scanKey(0x47)}},
        {"Alt and Ctrl with other grey keys", "\x1b[1;3A\x1b[1;5B\x1b[2;5~\x1b[3;3~",
         {scanKey(0x98), scanKey(0x91), scanKey(0x92), scanKey(0xA3)}},
        {"Alt is stronger than Ctrl, Ctrl than Shift", "\x1b[1;7D\x1b[1;6D\x1b[1;9D",
         {scanKey(0x9B), scanKey(0x73), scanKey(0x9B)}},
        {"Shift, Ctrl and Alt with F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P",
         {scanKey(0x54), scanKey(0x5E), scanKey(0x68)}},
        {"Shift, Ctrl and Alt with F10", "\x1b[21;2~\x1b[21;5~\x1b[21;3~",
         {scanKey(0x5D), scanKey(0x67), scanKey(0x71)}},
        {"Shift, Ctrl and Alt with F11 and F12",
         "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
         {scanKey(0x87), scanKey(0x88), scanKey(0x89), scanKey(0x8A), scanKey(0x8B),
          scanKey(0x8C)}},
        {"Shift+Tab", "\x1b[Z", {scanKey(0x0F)}},
        {"Alt+letter in either case", "\x1b" "a\x1bZ", {scanKey(0x1E), scanKey(0x2C)}},
        {"Alt+1 to Alt+=", "\x1b" "1\x1b" "0\x1b-\x1b=",
         {scanKey(0x78), scanKey(0x81), scanKey(0x82), scanKey(0x83)}},
        {"Alt with Backspace, Enter and Space", "\x1b\x7f\x1b\r\x1b ",
         {scanKey(0x0E), scanKey(0x1C), key(' ', 0x39)}},
        {"Alt+P stands for Ctrl+PrtSc", "\x1bp\x1bP", {scanKey(0x72), scanKey(0x72)}},
        {"Alt+S stands for Ctrl+NumLock", "\x1bs\x1bS", {pause, pause}},
        {"Esc Esc gives Alt to the sequence after it", "\x1b\x1b[A", {scanKey(0x98)}},
        {"code page 437 characters", "\xc3\xa9\xc2\xa3\xe2\x96\x88\xce\xb1",
         {key(0x82, 0), key(0x9C, 0), key(0xDB, 0), key(0xE0, 0)}},
        {"a no-break space is character FF", "\xc2\xa0", {key(0xFF, 0)}},
        {"characters code page 437 lacks", "\xe2\x82\xac\xf0\x9f\x98\x80", {refused, refused}},
        {"malformed UTF-8", "\xff\x80\xe0\x80\xaf\xed\xa0\x80", {refused, refused, refused, refused}},
        {"UTF-8 cut short by a key", "\xc3" "a", {refused, key('a', 0x1E)}},
        {"keypad in application mode", "\x1bOM\x1bOp\x1bOk",
         {key(0x0D, 0xE0), key('0', 0x52), key('+', 0x4E)}},
        {"sequences that name no key", "\x1b[99~\x1b[200~\x1b[1;5J\x1b[I",
         {unnamed, unnamed, unnamed, unnamed}},
        {"a sequence too long to keep is one key",
         "\x1b[1111111111222222222233333333334444444444~x", {unnamed, key('x', 0x2D)}},
        {"a control byte breaks off a sequence", "\x1b[1\x03", {unnamed, key(0x03, 0x2E)}},
        {"keys in a row", "\x1b[Aab\x1b[B", {scanKey(0x48), key('a', 0x1E), key('b', 0x30),
                                            scanKey(0x50)}},
        {"Esc alone", "\x1b", {key(0x1B, 0x01)}},
        {"Esc Esc alone", "\x1b\x1b", {key(0x1B, 0x01)}},
        {"Esc [ alone is Alt+[", "\x1b[", {scanKey(0x1A)}},
        {"Esc O alone is Alt+O", "\x1bO", {scanKey(0x18)}},
        {"a sequence cut short by the timeout", "\x1b[1;", {unnamed}},
        {"a character cut short by the timeout", "\xe2\x96", {refused}},
        {"F1, F2 and F4 without a parameter", "\x1b[P\x1b[Q\x1b[13~\x1b[S\x1b[1;5P",
         {scanKey(0x3B), scanKey(0x3C), scanKey(0x3D), scanKey(0x3E), scanKey(0x5E)}},
        // The progressive keyboard protocol: CSI code[:shifted[:base]] ; modifiers[:event] ;
        // text u.
        {"protocol: characters are their text", "\x1b[97;;97u\x1b[55;2;38u\x1b[104:72;2;72u"
                                                 "\x1b[160;;160u\x1b[945::97;;945u",
         {key('a', 0x1E), key('&', 0x08), key('H', 0x23), key(0xFF, 0), key(0xE0, 0)}},
        {"protocol: a text of several characters", "\x1b[97;;233:8364:224ub",
         {key(0x82, 0), refused, key(0x85, 0), key('b', 0x30)}},
        {"protocol: without text the key's own character", "\x1b[97u\x1b[97:65;2u",
         {key('a', 0x1E), key('A', 0x1E)}},
        {"protocol: Enter, Tab, Backspace and Esc", "\x1b[13u\x1b[9u\x1b[127u\x1b[27u",
         {key(0x0D, 0x1C), key(0x09, 0x0F), key(0x08, 0x0E), key(0x1B, 0x01)}},
        {"protocol: Shift+Tab, Ctrl+Enter, Ctrl+Backspace, Alt+Esc",
         "\x1b[9;2u\x1b[13;5u\x1b[127;5u\x1b[27;3u",
         {scanKey(0x0F), key(0x0A, 0x1C), key(0x7F, 0x0E), scanKey(0x01)}},
        {"protocol: Ctrl with a character", "\x1b[99;5u\x1b[104;5u\x1b[32;5u\x1b[91;5u\x1b[49;5u",
         {key(0x03, 0x2E), key(0x08, 0x23), scanKey(0x03), key(0x1B, 0x01), unnamed}},
        {"protocol: Ctrl by the key's place on the US layout", "\x1b[1089::99;5u",
         {key(0x03, 0x2E)}},
        {"protocol: Ctrl+Alt with a text is AltGr", "\x1b[113;7;64u", {key('@', 0x03)}},
        {"protocol: Alt+letter, Alt+P, Alt+Shift+S", "\x1b[97;3u\x1b[112;3u\x1b[115;4u",
         {scanKey(0x1E), scanKey(0x72), pause}},
        {"protocol: Ctrl+Pause and Ctrl+Scroll Lock are Ctrl+Break",
         "\x1b[57362;5u\x1b[57359;5u", {breakKey, breakKey}},
        {"protocol: Ctrl+NumLock and Pause start the pause", "\x1b[57360;5u\x1b[57362u",
         {pause, pause}},
        {"protocol: Ctrl+PrtSc", "\x1b[57361;5u", {scanKey(0x72)}},
        {"protocol: lock and modifier keys alone, PrtSc alone give no pair",
         "\x1b[57358u\x1b[57359u\x1b[57360;129u\x1b[57441;2u\x1b[57442;5u\x1b[57443;3u"
         "\x1b[57449;3u\x1b[57361u",
         {noKey, noKey, noKey, noKey, noKey, noKey, noKey, noKey}},
        {"protocol: a release gives nothing, a repeat the key",
         "\x1b[97;1:3u\x1b[57362;5:3u\x1b[97;1:2;97u", {noKey, noKey, key('a', 0x1E)}},
        {"protocol: the keypad with Num Lock types", "\x1b[57399;129u\x1b[57403;129u\x1b[57409;129u",
         {key('0', 0x52), key('4', 0x4B), key('.', 0x53)}},
        {"protocol: the keypad without Num Lock moves",
         "\x1b[57399u\x1b[57403u\x1b[57409u\x1b[57404u\x1b[57417;5u\x1b[57426u",
         {scanKey(0x52), scanKey(0x4B), scanKey(0x53), unnamed, scanKey(0x73), scanKey(0x53)}},
        {"protocol: the keypad's Enter and star", "\x1b[57414u\x1b[57411;129u",
         {key(0x0D, 0xE0), key('*', 0x37)}},
        {"protocol: Super, Menu and F13 name no key", "\x1b[97;9u\x1b[57363u\x1b[57376u",
         {unnamed, unnamed, unnamed}},
        {"protocol: broken events name no key", "\x1b[97;;0u\x1b[1;2;3;4u\x1b[99999999u\x1b[1:2:3:4u",
         {unnamed, unnamed, unnamed, unnamed}},
        {"answers to the query are no keys",
         "\x1b[?0u\x1b[?62;c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         {flagsAnswer, attributesAnswer, attributesAnswer}},
    };
    // clang-format on
    return cases;
}

}  // namespace keytest
}  // namespace bitrate
