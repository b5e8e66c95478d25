#pragma once
// The known sequences (the terminal's key strings and the fixed variants of the common
// terminals) as a tree of their bytes: each node is reached from the one a byte shorter by
// that byte, so that a byte costs one look-up however many strings are known. Node 0 begins
// no known sequence; row 0 leads to it, and so does every node without a row of its own
// (most: only the few that lead on have one). Node 1 is Esc.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_event.h"

namespace bitrate {

// The terminal's own key strings, by terminfo capability name ("kcuu1").
using KeyStrings = std::map<std::string, std::string, std::less<>>;

// The longest sequence kept, Esc included: a longer key string is not known, and a longer
// sequence read is swallowed whole.
inline constexpr std::size_t longestSequence = 32;

// A run of bytes that begins a known sequence.
struct SequenceNode {
    struct Key {
        PcKey key;
        Modifier modifier;
    };
    std::uint16_t row = 0;  // its row of the tree's look-up table
    // The sequence that ends here (of the same bytes, the one added first decides) and, for
    // the modified forms, the first that ends here without a modifier.
    std::optional<Key> ends;
    std::optional<PcKey> endsUnmodified;
};

class SequenceTree {
public:
    static constexpr std::uint16_t noNode = 0;
    static constexpr std::uint16_t escNode = 1;

    // Adds a sequence that begins with Esc. No sequence read holds a byte of 80 or above (it
    // begins a character or the next key), so of bytes that hold one only those before it
    // are known, as the beginning of a longer sequence.
    void add(std::string_view bytes, PcKey key, Modifier modifier);

    // The node that `byte` (below 80) leads to from `node`.
    std::uint16_t next(std::uint16_t node, std::uint8_t byte) const {
        return next_[nodes_[node].row][byte];
    }
    const SequenceNode& node(std::uint16_t index) const { return nodes_[index]; }
    // The node that these bytes after Esc lead to.
    const SequenceNode& nodeAfterEsc(std::string_view bytes) const {
        std::uint16_t index = escNode;
        for (const char byte : bytes) index = next(index, static_cast<std::uint8_t>(byte));
        return nodes_[index];
    }

private:
    // By byte (below 80): the node that the byte leads to.
    using Row = std::array<std::uint16_t, 128>;
    std::vector<SequenceNode> nodes_ = std::vector<SequenceNode>(2);
    std::vector<Row> next_ = std::vector<Row>(1);
};

// The tree of the terminal's own key strings, which come first, and the fixed variants of the
// common terminals.
SequenceTree makeSequenceTree(const KeyStrings& keyStrings);

}  // namespace bitrate
