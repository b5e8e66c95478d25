#include "platform/keyboard_decoder.h"

#include "platform/key_tables.h"
#include "platform/legacy_key_mapper.h"
#include "platform/progressive_key_mapper.h"

namespace bitrate {
namespace {

// A complete control sequence: an answer to the protocol's query (CSI ? ... u, CSI ? ... c),
// a key event of the protocol, or a legacy one. Answers are known by their first bytes and
// the final one, so that even one too long to keep is no key.
DecodeStep controlSequenceStep(const Token& token, std::uint8_t eraseCharacter,
                               const SequenceTree& sequences, KeyQueue& queued) {
    const bool csi = token.introducer == '[';
    if (csi && token.parameters.starts_with('?')) {
        if (token.final == 'u') return {Decoded::keyFlagsAnswer, {}};
        if (token.final == 'c') return {Decoded::attributesAnswer, {}};
    }
    if (token.overlong) return keyStep(unnamedKey);
    if (csi && token.final == 'u') {
        return progressiveKeyStep(token.parameters, token.alt, eraseCharacter, queued);
    }
    return keyStep(legacySequenceKey(token, sequences));
}

}  // namespace

std::vector<const char*> keyCapabilityNames() {
    std::vector<const char*> names;
    for (const TerminfoKey& entry : terminfoKeys) names.push_back(entry.capability);
    return names;
}

KeyDecoder makeKeyDecoder(std::uint8_t eraseCharacter, const KeyStrings& keyStrings) {
    KeyDecoder decoder;
    decoder.eraseCharacter_ = eraseCharacter;
    decoder.sequences_ = makeSequenceTree(keyStrings);
    return decoder;
}

void setEraseCharacter(KeyDecoder& decoder, std::uint8_t eraseCharacter) {
    decoder.eraseCharacter_ = eraseCharacter;
}

DecodeStep feedByte(KeyDecoder& decoder, std::uint8_t byte) {
    KeyTokenizer& tokenizer = decoder.tokenizer_;
    // Typed text, the common case, goes the shortest way.
    if (tokenizer.isPlainByte(byte)) return keyStep(plainKey(byte, decoder.eraseCharacter_));
    if (!tokenizer.feed(byte, decoder.sequences_)) return {};
    const Token& token = tokenizer.token();
    if (token.kind == TokenKind::controlSequence) {
        return controlSequenceStep(token, decoder.eraseCharacter_, decoder.sequences_,
                                   decoder.queuedKeys_);
    }
    return legacyKeyStep(token, decoder.eraseCharacter_, decoder.sequences_);
}

DecodeStep decodeAfterTimeout(KeyDecoder& decoder) {
    if (!decoder.tokenizer_.timeout()) return {};
    return legacyKeyStep(decoder.tokenizer_.token(), decoder.eraseCharacter_, decoder.sequences_);
}

bool midKey(const KeyDecoder& decoder) { return decoder.tokenizer_.midToken(); }

std::optional<std::uint8_t> takeHeldByte(KeyDecoder& decoder) {
    return decoder.tokenizer_.takeHeldByte();
}

std::optional<KeyEvent> takeQueuedKey(KeyDecoder& decoder) { return decoder.queuedKeys_.take(); }

void dropQueuedKeys(KeyDecoder& decoder) { decoder.queuedKeys_.clear(); }

}  // namespace bitrate
