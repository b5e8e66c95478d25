#pragma once
// Text values: the store that holds their characters and the 20 temporaries.
//
// A `StringValue` is a descriptor: a length and where the characters are. Constants point
// at static data; temporaries are the store's own descriptors; a text variable is a
// descriptor that its owner keeps in one place for the whole run. Whoever consumes a
// temporary releases it (`releaseIfTemporary`), and `assignText` takes a temporary over
// without a copy.
//
// Each text in the store is one block: a header naming the descriptor that owns it and its
// length, then the characters. Compaction slides the live blocks down and updates their
// owners, so a copy of a descriptor of stored text is good only until the next operation
// that makes a text: a temporary is consumed by the next operation, a variable is read
// through itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace bitrate {

struct StringValue {
    std::uint16_t length = 0;
    const std::uint8_t* chars = nullptr;

    std::string_view view() const { return {reinterpret_cast<const char*>(chars), length}; }
};

constexpr std::uint16_t longestText = 32767;
constexpr int temporaryCount = 20;
// Room for the longest join with both operands still held: two operands and the result.
constexpr std::size_t defaultTextStoreCapacity = 3 * std::size_t{32768};

// A constant text over static characters; never in the store, never released.
StringValue constantText(std::string_view text);

// The one store of the run. Its characters are reserved once, when it is made.
struct TextStore {
    explicit TextStore(std::size_t capacity = defaultTextStoreCapacity);
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // Blocks from the start, free room from `top` on. Left uninitialised: only what lies
    // below `top` is ever read, and pages never written are never touched.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t top = 0;
    std::array<StringValue, temporaryCount> temporaries{};
    std::uint32_t temporariesUsed = 0;  // bit i: temporary i is in use
};

// The operations that make a temporary give a reference to the store's own descriptor,
// which stays right across compaction until the temporary is consumed.

// A new temporary holding a copy of `text`. Raises 16 when all temporaries are in use and
// 14 when the store cannot hold it even after compaction.
const StringValue& makeTemporary(TextStore& store, std::string_view text);

// A text built in place: room for up to `longest` characters at the top of the store, or
// nullptr when every temporary is in use or the room is not there without compaction (the
// caller then makes its text with `makeTemporary`). `makeReservedTemporary` then makes the
// first `length` (at most `longest`) of the characters written there a new temporary;
// nothing else may use the store in between.
std::uint8_t* reserveTemporary(TextStore& store, std::size_t longest);
const StringValue& makeReservedTemporary(TextStore& store, std::size_t length);

// `left` followed by `right` as a new temporary; each operand that is a temporary is
// released once copied. Raises 5 when the lengths add up to more than 32767, else as
// `makeTemporary`.
const StringValue& joinText(TextStore& store, const StringValue& left, const StringValue& right);

// `variable` gives up its text and holds that of `source`: a temporary is taken over as it
// is, any other text is first copied into a new temporary (errors as `makeTemporary`).
void assignText(TextStore& store, StringValue& variable, const StringValue& source);

bool isTemporary(const TextStore& store, const StringValue& value);

// The consumer of a text value calls this once it is done with it; constants and variables
// are left alone.
void releaseIfTemporary(TextStore& store, const StringValue& value);

int temporariesInUse(const TextStore& store);

}  // namespace bitrate
