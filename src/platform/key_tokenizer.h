#pragma once
// The key decoder's first half: the bytes a terminal sends, one at a time, into tokens (a
// byte, a character in UTF-8, Esc with one byte, a control sequence with its parameters and
// final byte, one of the known sequences). What a token means is left to the mappers.
//
// A control sequence (Esc [ or Esc O) ends at its final byte, 40 to 7E, or at '$' after a
// digit (rxvt's Shift forms); a known sequence ends where it ends, before or beyond such a
// byte (the Linux console's F1 is Esc [ [ A), so the tokenizer follows the tree of the known
// sequences as the bytes come. Esc Esc is Alt for the token that follows.
//
// Defined here, inline: the decoder's path for a byte then compiles as one piece, without a
// call or a token in memory for each byte (a call a byte made the decoder 15 to 30 % slower).
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/sequence_tree.h"

namespace bitrate {

enum class TokenKind : std::uint8_t {
    none,             // the byte began or continued a token
    byte,             // a byte below 80 on its own, Esc aside (`byte`)
    character,        // a character in UTF-8 (`character`)
    brokenCharacter,  // UTF-8 that is no character: cut short, overlong, beyond 10FFFF, a surrogate
    escape,           // Esc alone: Esc Esc ended by a third, or Esc (Esc Esc) by the timeout
    escByte,          // Esc and a byte below 80 that begins no sequence and ends no known one
    knownSequence,    // the bytes of a known sequence (`node`)
    controlSequence,  // `introducer`, parameters, `final`: a sequence the grammar ended
    introducerAlone,  // Esc [ or Esc O (`introducer`), then the timeout
    cutShort,         // a sequence ended by a byte that no sequence holds, or by the timeout
};

// Small enough to go back in registers, not through memory: the parameter bytes of a control
// sequence stay with the tokenizer (`parametersOf`).
struct Token {
    TokenKind kind = TokenKind::none;
    bool alt = false;             // an Esc came before the token's own bytes
    bool overlong = false;        // too long to keep: of its parameters only the first are kept
    std::uint8_t byte = 0;        // byte, escByte
    std::uint8_t introducer = 0;  // '[' or 'O'
    std::uint8_t final = 0;
    std::uint8_t parametersLength = 0;
    std::uint16_t node = SequenceTree::noNode;
    char32_t character = 0;
};
static_assert(sizeof(Token) <= 16, "a token fits in two registers");

class KeyTokenizer {
public:
    // Takes the next byte; the token that it ends, if any.
    Token feed(std::uint8_t byte, const SequenceTree& sequences);
    // The byte is a token on its own (`byte`) and leaves the state as it is: typed text, which
    // the decoder maps at once, without a token.
    bool isPlainByte(std::uint8_t byte) const {
        return state_ == State::ground && byte < 0x80 && byte != esc;
    }
    // No byte came within the Esc timeout: the token begun ends as it stands.
    Token timeout();
    // The bytes between the introducer and the final byte of the control sequence `token`,
    // which the tokenizer keeps until the next byte is fed.
    std::string_view parametersOf(Token token) const {
        return {pending_.data() + 2, token.parametersLength};
    }
    // A token is begun and waits for its next byte (at most the Esc timeout).
    bool midToken() const { return state_ != State::ground; }
    // The byte that ended a broken sequence or character: it begins the next token, and is
    // to be fed before another is read.
    bool holdsByte() const { return heldByte_.has_value(); }
    std::optional<std::uint8_t> takeHeldByte() {
        const std::optional<std::uint8_t> byte = heldByte_;
        heldByte_.reset();
        return byte;
    }

private:
    enum class State : std::uint8_t { ground, escape, sequence, utf8 };
    static constexpr std::uint8_t esc = 0x1B;

    Token afterEscape(std::uint8_t byte, const SequenceTree& sequences);
    Token continueSequence(std::uint8_t byte, const SequenceTree& sequences);
    Token startCharacter(std::uint8_t byte);
    Token continueCharacter(std::uint8_t byte);
    Token tokenOf(TokenKind kind) const {
        Token token;
        token.kind = kind;
        token.alt = alt_;
        return token;
    }
    void beginEscape();
    // Between tokens: the one place where the state of the token is set back.
    void clear();

    State state_ = State::ground;
    bool alt_ = false;
    bool overlong_ = false;
    std::array<char, longestSequence> pending_{};  // the sequence's bytes, Esc first
    std::uint8_t pendingLength_ = 0;
    std::uint16_t node_ = SequenceTree::noNode;  // the node of the pending bytes
    std::uint8_t utf8Missing_ = 0;               // continuation bytes still to come
    std::uint8_t utf8Length_ = 0;
    char32_t utf8Value_ = 0;
    std::optional<std::uint8_t> heldByte_;
};

inline Token KeyTokenizer::feed(std::uint8_t byte, const SequenceTree& sequences) {
    Token token;
    switch (state_) {
        case State::ground:
            if (isPlainByte(byte)) {  // nothing to clear after it
                token.kind = TokenKind::byte;
                token.byte = byte;
                return token;
            }
            if (byte == esc) {
                beginEscape();
                return token;
            }
            token = startCharacter(byte);
            break;
        case State::escape: token = afterEscape(byte, sequences); break;
        case State::sequence: token = continueSequence(byte, sequences); break;
        case State::utf8: token = continueCharacter(byte); break;
    }
    if (token.kind != TokenKind::none) {
        clear();
        // Only a third Esc ends a token as Esc alone: it begins the next.
        if (token.kind == TokenKind::escape) beginEscape();
    }
    return token;
}

inline Token KeyTokenizer::timeout() {
    Token token = tokenOf(TokenKind::none);
    switch (state_) {
        case State::ground: break;
        case State::escape: token.kind = TokenKind::escape; break;
        case State::sequence:
            token.introducer = static_cast<std::uint8_t>(pending_[1]);
            token.kind = !overlong_ && pendingLength_ == 2 ? TokenKind::introducerAlone
                                                           : TokenKind::cutShort;
            break;
        case State::utf8: token.kind = TokenKind::brokenCharacter; break;
    }
    clear();
    return token;
}

inline Token KeyTokenizer::afterEscape(std::uint8_t byte, const SequenceTree& sequences) {
    if (byte == esc) {
        if (!alt_) {
            alt_ = true;
            return {};
        }
        Token token;  // Esc Esc: one Esc key, not Alt with Esc
        token.kind = TokenKind::escape;
        return token;
    }
    if (byte == '[' || byte == 'O') {
        pending_[pendingLength_++] = static_cast<char>(byte);
        state_ = State::sequence;
        node_ = sequences.next(SequenceTree::escNode, byte);
        return {};
    }
    if (byte >= 0x80) {
        alt_ = true;
        return startCharacter(byte);
    }
    // Esc and one byte: a known sequence (the Linux console's Shift+Tab is Esc Tab), else
    // that byte with Alt.
    Token token = tokenOf(TokenKind::escByte);
    token.byte = byte;
    token.node = sequences.next(SequenceTree::escNode, byte);
    if (sequences.node(token.node).ends) token.kind = TokenKind::knownSequence;
    return token;
}

inline Token KeyTokenizer::continueSequence(std::uint8_t byte, const SequenceTree& sequences) {
    if (byte < 0x20 || byte >= 0x7F) {  // no sequence holds it: it begins the next token
        heldByte_ = byte;
        return tokenOf(TokenKind::cutShort);
    }
    if (pendingLength_ == pending_.size()) overlong_ = true;
    if (!overlong_) {
        pending_[pendingLength_++] = static_cast<char>(byte);
        node_ = sequences.next(node_, byte);
        if (node_ != SequenceTree::noNode) {
            if (!sequences.node(node_).ends) return {};  // a longer one is known
            Token token = tokenOf(TokenKind::knownSequence);
            token.node = node_;
            return token;
        }
    }
    // Parameter and intermediate bytes continue; rxvt ends Shift forms with '$' as well.
    const auto before = static_cast<unsigned char>(pending_[pendingLength_ - 2]);
    const bool rxvtShift =
        byte == '$' && !overlong_ && pending_[1] == '[' && std::isdigit(before) != 0;
    if (byte < 0x40 && !rxvtShift) return {};
    Token token = tokenOf(TokenKind::controlSequence);
    token.overlong = overlong_;
    token.introducer = static_cast<std::uint8_t>(pending_[1]);
    token.final = byte;
    // Esc and the introducer come first, the final byte last unless the sequence is too long
    // to keep.
    token.parametersLength = static_cast<std::uint8_t>(pendingLength_ - (overlong_ ? 2 : 3));
    return token;
}

inline Token KeyTokenizer::startCharacter(std::uint8_t byte) {
    int missing = 0;
    if (byte >= 0xC2 && byte <= 0xDF)
        missing = 1;
    else if (byte >= 0xE0 && byte <= 0xEF)
        missing = 2;
    else if (byte >= 0xF0 && byte <= 0xF4)
        missing = 3;
    // A continuation byte or an impossible lead byte.
    if (missing == 0) return tokenOf(TokenKind::brokenCharacter);
    state_ = State::utf8;
    utf8Missing_ = static_cast<std::uint8_t>(missing);
    utf8Length_ = static_cast<std::uint8_t>(missing + 1);
    utf8Value_ = byte & (0x3F >> missing);
    return {};
}

inline Token KeyTokenizer::continueCharacter(std::uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {  // cut short: the byte begins the next token
        heldByte_ = byte;
        return tokenOf(TokenKind::brokenCharacter);
    }
    utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
    if (--utf8Missing_ > 0) return {};

    const char32_t value = utf8Value_;
    constexpr std::array<char32_t, 5> smallestOfLength = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed = value >= smallestOfLength[utf8Length_] && value <= 0x10FFFF &&
                            (value < 0xD800 || value > 0xDFFF);
    Token token = tokenOf(wellFormed ? TokenKind::character : TokenKind::brokenCharacter);
    token.character = value;
    return token;
}

inline void KeyTokenizer::beginEscape() {
    state_ = State::escape;
    pending_[0] = static_cast<char>(esc);
    pendingLength_ = 1;
}

inline void KeyTokenizer::clear() {
    state_ = State::ground;
    alt_ = false;
    overlong_ = false;
    pendingLength_ = 0;
    utf8Missing_ = 0;
    utf8Length_ = 0;
    utf8Value_ = 0;
}

}  // namespace bitrate
