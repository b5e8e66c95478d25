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
// call for each byte (a call a byte made the decoder 15 to 30 % slower). The tokenizer keeps
// the token it ended, and says whether a byte ended one as a plain truth value, which the
// coverage instrumentation of the fuzz build does not trace as a comparison.
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/sequence_tree.h"

namespace bitrate {

enum class TokenKind : std::uint8_t {
    none,             // no token
    byte,             // a byte below 80 on its own, Esc aside (`byte`)
    character,        // a character in UTF-8 (`character`)
    brokenCharacter,  // UTF-8 that is no character: cut short, overlong, beyond 10FFFF, a surrogate
    escape,           // Esc alone: Esc Esc ended by a third, or Esc (Esc Esc) by the timeout
    escByte,          // Esc and a byte below 80 that begins no sequence and ends no known one
    knownSequence,    // the bytes of a known sequence (`node`)
    controlSequence,  // `introducer`, `parameters`, `final`: a sequence the grammar ended
    introducerAlone,  // Esc [ or Esc O (`introducer`), then the timeout
    cutShort,         // a sequence ended by a byte that no sequence holds, or by the timeout
};

struct Token {
    TokenKind kind = TokenKind::none;
    bool alt = false;             // an Esc came before the token's own bytes
    bool overlong = false;        // too long to keep: `parameters` holds only its first bytes
    std::uint8_t byte = 0;        // byte, escByte
    std::uint8_t introducer = 0;  // '[' or 'O'
    std::uint8_t final = 0;
    std::uint16_t node = SequenceTree::noNode;
    char32_t character = 0;
    // The bytes between the introducer and the final byte, kept by the tokenizer.
    std::string_view parameters;
};

class KeyTokenizer {
public:
    // Takes the next byte; true when it ends a token, which `token` then holds until the next
    // byte is fed.
    bool feed(std::uint8_t byte, const SequenceTree& sequences);
    // No byte came within the Esc timeout: the token begun ends as it stands (false: none was
    // begun).
    bool timeout();
    const Token& token() const { return token_; }
    // The byte is a token on its own (`byte`) and leaves the state as it is: typed text, which
    // the decoder maps at once.
    bool isPlainByte(std::uint8_t byte) const {
        return state_ == State::ground && byte < 0x80 && byte != esc;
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

    // Each true when the byte ends a token, which it has put in `token_`.
    bool startToken(std::uint8_t byte);
    bool afterEscape(std::uint8_t byte, const SequenceTree& sequences);
    bool continueSequence(std::uint8_t byte, const SequenceTree& sequences);
    bool startCharacter(std::uint8_t byte);
    bool continueCharacter(std::uint8_t byte);
    // The token ended, of this kind, with Alt if an Esc came before it.
    Token& end(TokenKind kind) {
        token_ = Token{};
        token_.kind = kind;
        token_.alt = alt_;
        return token_;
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
    Token token_;
};

inline bool KeyTokenizer::feed(std::uint8_t byte, const SequenceTree& sequences) {
    bool ended = false;
    switch (state_) {
        case State::ground: ended = startToken(byte); break;
        case State::escape: ended = afterEscape(byte, sequences); break;
        case State::sequence: ended = continueSequence(byte, sequences); break;
        case State::utf8: ended = continueCharacter(byte); break;
    }
    if (ended) {
        clear();
        // Only a third Esc ends a token as Esc alone: it begins the next.
        if (token_.kind == TokenKind::escape) beginEscape();
    }
    return ended;
}

inline bool KeyTokenizer::timeout() {
    switch (state_) {
        case State::ground: return false;
        case State::escape: end(TokenKind::escape); break;
        case State::sequence:
            end(!overlong_ && pendingLength_ == 2 ? TokenKind::introducerAlone
                                                  : TokenKind::cutShort)
                .introducer = static_cast<std::uint8_t>(pending_[1]);
            break;
        case State::utf8: end(TokenKind::brokenCharacter); break;
    }
    clear();
    return true;
}

inline bool KeyTokenizer::startToken(std::uint8_t byte) {
    if (byte == esc) {
        beginEscape();
        return false;
    }
    if (byte >= 0x80) return startCharacter(byte);
    end(TokenKind::byte).byte = byte;
    return true;
}

inline bool KeyTokenizer::afterEscape(std::uint8_t byte, const SequenceTree& sequences) {
    if (byte == esc) {
        if (!alt_) {
            alt_ = true;
            return false;
        }
        alt_ = false;  // Esc Esc: one Esc key, not Alt with Esc
        end(TokenKind::escape);
        return true;
    }
    if (byte == '[' || byte == 'O') {
        pending_[pendingLength_++] = static_cast<char>(byte);
        state_ = State::sequence;
        node_ = sequences.next(SequenceTree::escNode, byte);
        return false;
    }
    if (byte >= 0x80) {
        alt_ = true;
        return startCharacter(byte);
    }
    // Esc and one byte: a known sequence (the Linux console's Shift+Tab is Esc Tab), else
    // that byte with Alt.
    const std::uint16_t node = sequences.next(SequenceTree::escNode, byte);
    Token& token = end(sequences.node(node).ends ? TokenKind::knownSequence : TokenKind::escByte);
    token.byte = byte;
    token.node = node;
    return true;
}

inline bool KeyTokenizer::continueSequence(std::uint8_t byte, const SequenceTree& sequences) {
    if (byte < 0x20 || byte >= 0x7F) {  // no sequence holds it: it begins the next token
        heldByte_ = byte;
        end(TokenKind::cutShort);
        return true;
    }
    if (pendingLength_ == pending_.size()) overlong_ = true;
    if (!overlong_) {
        pending_[pendingLength_++] = static_cast<char>(byte);
        node_ = sequences.next(node_, byte);
        if (node_ != SequenceTree::noNode) {
            if (!sequences.node(node_).ends) return false;  // a longer one is known
            end(TokenKind::knownSequence).node = node_;
            return true;
        }
    }
    // Parameter and intermediate bytes continue; rxvt ends Shift forms with '$' as well.
    const auto before = static_cast<unsigned char>(pending_[pendingLength_ - 2]);
    const bool rxvtShift =
        byte == '$' && !overlong_ && pending_[1] == '[' && std::isdigit(before) != 0;
    if (byte < 0x40 && !rxvtShift) return false;
    Token& token = end(TokenKind::controlSequence);
    token.overlong = overlong_;
    token.introducer = static_cast<std::uint8_t>(pending_[1]);
    token.final = byte;
    // The final byte is kept with the rest, unless the sequence is too long to keep.
    const std::size_t kept = overlong_ ? pendingLength_ : pendingLength_ - 1U;
    token.parameters = std::string_view(pending_.data(), kept).substr(2);
    return true;
}

inline bool KeyTokenizer::startCharacter(std::uint8_t byte) {
    int missing = 0;
    if (byte >= 0xC2 && byte <= 0xDF)
        missing = 1;
    else if (byte >= 0xE0 && byte <= 0xEF)
        missing = 2;
    else if (byte >= 0xF0 && byte <= 0xF4)
        missing = 3;
    if (missing == 0) {  // a continuation byte or an impossible lead byte
        end(TokenKind::brokenCharacter);
        return true;
    }
    state_ = State::utf8;
    utf8Missing_ = static_cast<std::uint8_t>(missing);
    utf8Length_ = static_cast<std::uint8_t>(missing + 1);
    utf8Value_ = byte & (0x3F >> missing);
    return false;
}

inline bool KeyTokenizer::continueCharacter(std::uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {  // cut short: the byte begins the next token
        heldByte_ = byte;
        end(TokenKind::brokenCharacter);
        return true;
    }
    utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
    if (--utf8Missing_ > 0) return false;

    const char32_t value = utf8Value_;
    constexpr std::array<char32_t, 5> smallestOfLength = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed = value >= smallestOfLength[utf8Length_] && value <= 0x10FFFF &&
                            (value < 0xD800 || value > 0xDFFF);
    end(wellFormed ? TokenKind::character : TokenKind::brokenCharacter).character = value;
    return true;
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
