/*
 * Runs byte strings through a KeyTokenizer and compares the tokens that come out, written as text,
 * with the lists expected. The tokenize helper plays the keyboard's part: it feeds a byte, takes
 * the token if one is complete, then asks for a held byte before going on. Each token becomes text
 * at once, so the list owns its strings and keeps nothing of the tokenizer's state. One table of
 * cases shares a single tree of known sequences.
 */
#include "platform/key_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace bitrate {
namespace {

// A token as text: its kind, then what it carries ("sequence [ 1;5 A", "byte a alt").
std::string describe(const Token& token) {
    // Indexed by the kind's numeric value, so the order must follow the enumerators of TokenKind;
    // a kind added there without a name here would shift the names or index past the end.
    static const char* const kinds[] = {"none",    "byte",  "character", "broken",     "escape",
                                        "escByte", "known", "sequence",  "introducer", "cutShort"};
    std::string text = kinds[static_cast<int>(token.kind)];
    switch (token.kind) {
        case TokenKind::byte:
        case TokenKind::escByte: text += ' ' + std::string(1, static_cast<char>(token.byte)); break;
        // The code point in decimal: the bytes C3 A9 give 3 * 64 + 41 = 233.
        case TokenKind::character: text += ' ' + std::to_string(token.character); break;
        case TokenKind::controlSequence:
            text += ' ' + std::string(1, static_cast<char>(token.introducer)) + ' ' +
                    std::string(token.parameters) + ' ' +
                    std::string(1, static_cast<char>(token.final));
            if (token.overlong) text += " overlong";
            break;
        case TokenKind::introducerAlone:
            text += ' ' + std::string(1, static_cast<char>(token.introducer));
            break;
        default: break;
    }
    if (token.alt) text += " alt";
    return text;
}

// The tokens of the bytes, a held byte fed before the next; "held" marks where one was, and
// "timeout" where the timeout ended a token left unfinished at the end.
std::vector<std::string> tokenize(const SequenceTree& sequences, std::string_view bytes) {
    KeyTokenizer tokenizer;
    std::vector<std::string> tokens;
    for (const char c : bytes) {
        std::optional<std::uint8_t> next = static_cast<std::uint8_t>(c);
        // A byte that breaks off a token comes back and is fed again, as the start of the next
        // one. For C3 then a, feeding a gives "broken", the a is held, and the second round gives
        // "byte a".
        while (next) {
            if (tokenizer.feed(*next, sequences)) tokens.push_back(describe(tokenizer.token()));
            next = tokenizer.takeHeldByte();
            if (next) tokens.emplace_back("held");
        }
    }
    if (tokenizer.midToken()) {
        EXPECT_TRUE(tokenizer.timeout());
        tokens.push_back(describe(tokenizer.token()));
        tokens.emplace_back("timeout");
    }
    EXPECT_FALSE(tokenizer.midToken());
    return tokens;
}

TEST(KeyTokenizer, TurnsBytesIntoTokens) {
    SequenceTree sequences;
    sequences.add("\x1b[A", PcKey::up, Modifier::none);
    // The second [ is itself in the range of final bytes, so this entry checks that a known
    // sequence can run on past one.
    sequences.add("\x1b[[A", PcKey::f1, Modifier::none);
    sequences.add("\x1b\t", PcKey::backTab, Modifier::none);
    // Ten digits more than the 30 the overlong case expects to be kept; its final byte must still
    // be recognised.
    const std::string longParameters(40, '1');
    struct Case {
        std::string_view name;
        // A literal is split after a hex escape when a hex digit follows, since the escape would
        // otherwise take that digit in too.
        std::string bytes;
        std::vector<std::string> tokens;
    };
    // clang-format off
    const Case cases[] = {
        {"bytes", "a\r\x7f", {"byte a", "byte \r", "byte \x7f"}},
        {"characters", "\xc3\xa9\xe2\x96\x88", {"character 233", "character 9608"}},
        {"broken characters", "\x80\xe0\x80\xaf\xc3" "a",
         {"broken", "broken", "broken", "held", "byte a"}},
        {"Esc and a byte, Alt with it", "\x1bx\x1b\x1bx", {"escByte x", "escByte x alt"}},
        {"known sequences, one beyond a final byte, one of Esc and a byte", "\x1b[A\x1b[[A\x1b\t",
         {"known", "known", "known"}},
        {"control sequences", "\x1b[1;5A\x1bO5D\x1b[?62;c\x1b[2$",
         {"sequence [ 1;5 A", "sequence O 5 D", "sequence [ ?62; c", "sequence [ 2 $"}},
        {"Alt with a sequence", "\x1b\x1b[3;5~", {"sequence [ 3;5 ~ alt"}},
        {"a sequence too long to keep", "\x1b[" + longParameters + "u",
         {"sequence [ " + longParameters.substr(0, 30) + " u overlong"}},
        {"a sequence cut short by a byte", "\x1b[1\x03", {"cutShort", "held", "byte \x03"}},
        {"Esc Esc ended by a third Esc, which begins the next", "\x1b\x1b\x1bq",
         {"escape", "escByte q"}},
        {"Esc alone", "\x1b", {"escape", "timeout"}},
        {"Esc [ alone", "\x1b[", {"introducer [", "timeout"}},
        {"a sequence cut short by the timeout", "\x1b[1;", {"cutShort", "timeout"}},
        {"a character cut short by the timeout", "\xe2\x96", {"broken", "timeout"}},
    };
    // clang-format on
    for (const Case& tokenCase : cases) {
        // Each call makes its own tokenizer, so no case can affect the next.
        EXPECT_EQ(tokenize(sequences, tokenCase.bytes), tokenCase.tokens) << tokenCase.name;
    }
}

}  // namespace
}  // namespace bitrate
