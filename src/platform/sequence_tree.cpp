#include "platform/sequence_tree.h"

#include "platform/key_tables.h"

namespace bitrate {

void SequenceTree::add(std::string_view bytes, PcKey key, Modifier modifier) {
    std::uint16_t at = escNode;
    for (const char c : bytes.substr(1)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return;
        // At most 32 bytes for each of the few dozen key strings: the numbers stay small.
        if (nodes_[at].row == 0) {
            nodes_[at].row = static_cast<std::uint16_t>(next_.size());
            next_.emplace_back();
        }
        std::uint16_t& following = next_[nodes_[at].row][byte];
        if (following == noNode) {
            following = static_cast<std::uint16_t>(nodes_.size());
            nodes_.emplace_back();
        }
        at = following;
    }
    SequenceNode& end = nodes_[at];
    if (!end.ends) end.ends = SequenceNode::Key{key, modifier};
    if (!end.endsUnmodified && modifier == Modifier::none) end.endsUnmodified = key;
}

SequenceTree makeSequenceTree(const KeyStrings& keyStrings) {
    SequenceTree tree;
    for (const TerminfoKey& entry : terminfoKeys) {
        const auto found = keyStrings.find(entry.capability);
        if (found == keyStrings.end()) continue;
        const std::string& bytes = found->second;
        // A string that does not begin with Esc is a plain byte, which is itself.
        if (bytes.size() < 2 || bytes.size() > longestSequence || bytes[0] != '\x1b') continue;
        tree.add(bytes, entry.key, entry.modifier);
    }
    for (const NamedSequence& fixed : fixedSequences)
        tree.add(fixed.bytes, fixed.key, fixed.modifier);
    return tree;
}

}  // namespace bitrate
