#include "platform/keyboard_decoder.h"

#include <gtest/gtest.h>

#include "platform/key_sequences.h"

namespace bitrate {
namespace {

using keytest::key;
using keytest::keySequenceCases;
using keytest::refused;
using keytest::scanKey;
using keytest::unnamed;

void feedInto(KeyDecoder& decoder, std::uint8_t byte, std::vector<DecodeStep>& steps) {
    std::optional<std::uint8_t> next = byte;
    while (next) {
        const DecodeStep step = feedByte(decoder, *next);
        if (step.what != Decoded::nothingYet) steps.push_back(step);
        while (const std::optional<KeyEvent> queued = takeQueuedKey(decoder)) {
            steps.push_back({Decoded::key, *queued});
        }
        next = takeHeldByte(decoder);
    }
}

// Feeds the bytes; a key left unfinished at the end meets the Esc timeout.
std::vector<DecodeStep> decode(KeyDecoder& decoder, std::string_view bytes) {
    std::vector<DecodeStep> steps;
    for (const char byte : bytes) feedInto(decoder, static_cast<std::uint8_t>(byte), steps);
    if (midKey(decoder)) steps.push_back(decodeAfterTimeout(decoder));
    return steps;
}

std::vector<DecodeStep> decode(std::string_view bytes) {
    KeyDecoder decoder = makeKeyDecoder(0x7F);
    return decode(decoder, bytes);
}

TEST(KeyboardDecoder, GivesThePairsOfThePcKeys) {
    for (const auto& sequenceCase : keySequenceCases()) {
        EXPECT_EQ(decode(sequenceCase.bytes), sequenceCase.steps) << sequenceCase.name;
    }
}

// A key is complete at its last byte and not before: the keyboard reads nothing beyond it.
TEST(KeyboardDecoder, EndsEachKeyAtItsLastByte) {
    for (const auto& sequenceCase : keySequenceCases()) {
        if (sequenceCase.steps.size() != 1) continue;
        KeyDecoder decoder = makeKeyDecoder(0x7F);
        const std::string_view bytes = sequenceCase.bytes;
        std::vector<DecodeStep> steps;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            feedInto(decoder, static_cast<std::uint8_t>(bytes[i]), steps);
        }
        EXPECT_TRUE(steps.empty()) << sequenceCase.name;
        feedInto(decoder, static_cast<std::uint8_t>(bytes.back()), steps);
        if (steps.empty()) {  // a key that only the timeout completes
            EXPECT_TRUE(midKey(decoder)) << sequenceCase.name;
        } else {
            EXPECT_EQ(steps, sequenceCase.steps) << sequenceCase.name;
            EXPECT_FALSE(midKey(decoder)) << sequenceCase.name;
        }
    }
}

TEST(KeyboardDecoder, TimeoutBetweenEscAndTheRestMakesSeparateKeys) {
    KeyDecoder decoder = makeKeyDecoder(0x7F);
    EXPECT_EQ(decode(decoder, "\x1b"), std::vector{key(0x1B, 0x01)});
    EXPECT_EQ(decode(decoder, "[A"), (std::vector{key('[', 0x1A), key('A', 0x1E)}));
    EXPECT_EQ(decode(decoder, "\x1b[A"), std::vector{scanKey(0x48)});
}

TEST(KeyboardDecoder, EraseCharacterOfTheTerminalIsBackspace) {
    KeyDecoder decoder = makeKeyDecoder(0x08);
    EXPECT_EQ(decode(decoder, "\x08\x7f\x1b\x08"),
              (std::vector{key(0x08, 0x0E), key(0x7F, 0x0E), scanKey(0x0E)}));
}

TEST(KeyboardDecoder, TerminalKeyStringsComeFirstAndTakeModifiers) {
    KeyDecoder decoder =
        makeKeyDecoder(0x7F, {
                                 {"khome", "\x1b[9~"},  // a key string no common terminal sends
                                 {"kf13", "\x1b[25~"},  // Shift+F1 on the Linux console
                                 {"kcbt", "\x1b\t"},    // Shift+Tab on the Linux console
                                 {"kf1", "\x1bOw"},     // overrides the keypad's 7
                                 {"kcuu1", "\x10"},     // not a sequence: the byte stays Ctrl+P
                             });
    EXPECT_EQ(decode(decoder, "\x1b[9~\x1b[9;5~\x1b[25~\x1b\t\x1bOw\x10\x1b[A"),
              (std::vector{scanKey(0x47), scanKey(0x77), scanKey(0x54), scanKey(0x0F),
                           scanKey(0x3B), key(0x10, 0x19), scanKey(0x48)}));
    EXPECT_EQ(decode("\x1b\t"), std::vector{scanKey(0xA5)});  // Alt+Tab without them
}

}  // namespace
}  // namespace bitrate
