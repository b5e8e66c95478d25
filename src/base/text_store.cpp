// The text store: blocks of [owner, length, characters] from the start of one reserved
// area, free room above `top`, and compaction when a new text does not fit.
#include "base/text_store.h"

#include <bit>
#include <cstring>

#include "base/errors.h"

namespace bitrate {
namespace {

// A block's owner is written into it byte for byte: the size of the pointer is the one meant.
constexpr std::size_t ownerSize = sizeof(StringValue*);  // NOLINT(bugprone-sizeof-expression)
constexpr std::size_t headerSize = ownerSize + sizeof(std::uint16_t);

struct BlockHeader {
    StringValue* owner;  // nullptr: the block is free
    std::uint16_t length;
};

BlockHeader readHeader(const std::uint8_t* block) {
    BlockHeader header;
    std::memcpy(&header.owner, block, ownerSize);
    std::memcpy(&header.length, block + ownerSize, sizeof header.length);
    return header;
}

void writeHeader(std::uint8_t* block, BlockHeader header) {
    std::memcpy(block, &header.owner, ownerSize);
    std::memcpy(block + ownerSize, &header.length, sizeof header.length);
}

static_assert(temporaryCount < 32, "one bit a temporary");
constexpr std::uint32_t everyTemporary = (std::uint32_t{1} << temporaryCount) - 1;

bool inUse(const TextStore& store, int index) { return (store.temporariesUsed >> index & 1) != 0; }

[[noreturn]] void raiseCorrupt() { throw RunTimeError{MessageId::stringSpaceCorrupt}; }

// Characters of the store lie after a header inside the reserved area.
bool inStore(const TextStore& store, const std::uint8_t* chars) {
    const auto address = reinterpret_cast<std::uintptr_t>(chars);
    const auto base = reinterpret_cast<std::uintptr_t>(store.bytes.get());
    return address >= base + headerSize && address <= base + store.top;
}

std::uint8_t* blockOf(TextStore& store, const std::uint8_t* chars) {
    return store.bytes.get() + (chars - store.bytes.get()) - headerSize;
}

// The temporary slot whose text this is, or -1: the slot itself (what the operations give),
// or a copy of it, whose block's header names the slot as its owner.
int temporaryIndex(const TextStore& store, const StringValue& value) {
    const auto address = reinterpret_cast<std::uintptr_t>(&value);
    const auto slots = reinterpret_cast<std::uintptr_t>(store.temporaries.data());
    if (address - slots < sizeof store.temporaries) {
        const auto index = static_cast<int>((address - slots) / sizeof(StringValue));
        return inUse(store, index) ? index : -1;
    }
    if (value.chars == nullptr || !inStore(store, value.chars)) return -1;
    const std::size_t offset = static_cast<std::size_t>(value.chars - store.bytes.get());
    const BlockHeader header = readHeader(store.bytes.get() + offset - headerSize);
    const auto owner = reinterpret_cast<std::uintptr_t>(header.owner);
    const auto first = reinterpret_cast<std::uintptr_t>(store.temporaries.data());
    if (owner < first || owner >= first + sizeof store.temporaries) return -1;
    if ((owner - first) % sizeof(StringValue) != 0) return -1;
    const auto index = static_cast<int>((owner - first) / sizeof(StringValue));
    return inUse(store, index) && store.temporaries[index].chars == value.chars ? index : -1;
}

// The block of `length` characters at `chars`, its owner's record of it.
void freeBlock(TextStore& store, const std::uint8_t* chars, std::uint16_t length) {
    std::uint8_t* block = blockOf(store, chars);
    writeHeader(block, {nullptr, length});
    // Released on top (the usual case: a text is consumed right after it is made), the
    // room is free at once.
    if (static_cast<std::size_t>(block - store.bytes.get()) + headerSize + length == store.top) {
        store.top = static_cast<std::size_t>(block - store.bytes.get());
    }
}

// Operand pointers of an operation that makes a text: compaction moves them with their
// blocks. Pointers outside the store never match a block and stay as they are.
using Pins = std::array<const std::uint8_t*, 2>;

// Slides the live blocks down over the free ones. Each owner must still describe its block.
void compact(TextStore& store, Pins& pins) {
    std::uint8_t* base = store.bytes.get();
    std::size_t from = 0, to = 0;
    while (from < store.top) {
        if (store.top - from < headerSize) raiseCorrupt();
        const BlockHeader header = readHeader(base + from);
        const std::size_t size = headerSize + header.length;
        if (size > store.top - from) raiseCorrupt();
        if (header.owner != nullptr) {
            const std::uint8_t* oldChars = base + from + headerSize;
            StringValue& owner = *header.owner;
            if (owner.chars != oldChars || owner.length != header.length) raiseCorrupt();
            if (to != from) std::memmove(base + to, base + from, size);
            owner.chars = base + to + headerSize;
            for (const std::uint8_t*& pin : pins) {
                if (pin == oldChars) pin = owner.chars;
            }
            to += size;
        }
        from += size;
    }
    store.top = to;
}

// A new temporary of `length` characters; the caller fills them.
int newTemporary(TextStore& store, std::uint16_t length, Pins& pins) {
    const std::uint32_t unused = ~store.temporariesUsed & everyTemporary;
    if (unused == 0) raiseError(ErrorNumber::stringFormulaTooComplex);
    const int index = std::countr_zero(unused);
    const std::size_t size = headerSize + length;
    if (store.capacity - store.top < size) compact(store, pins);
    if (store.capacity - store.top < size) raiseError(ErrorNumber::outOfStringSpace);
    std::uint8_t* block = store.bytes.get() + store.top;
    StringValue& slot = store.temporaries[index];
    writeHeader(block, {&slot, length});
    store.top += size;
    slot = {length, block + headerSize};
    store.temporariesUsed |= std::uint32_t{1} << index;
    return index;
}

std::uint8_t* charsOf(TextStore& store, int index) {
    return store.bytes.get() + (store.temporaries[index].chars - store.bytes.get());
}

void releaseTemporary(TextStore& store, int index) {
    StringValue& slot = store.temporaries[index];
    freeBlock(store, slot.chars, slot.length);
    slot = {};
    store.temporariesUsed &= ~(std::uint32_t{1} << index);
}

// Most texts are a few characters long: those are copied in line, as two pieces of equal
// size that overlap in the middle (the source and the target never overlap).
void copyChars(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    const auto copyPieces = [&](auto piece) {
        std::memcpy(&piece, from, sizeof piece);
        decltype(piece) last;
        std::memcpy(&last, from + length - sizeof piece, sizeof piece);
        std::memcpy(to, &piece, sizeof piece);
        std::memcpy(to + length - sizeof piece, &last, sizeof piece);
    };
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        copyPieces(std::uint64_t{});
    } else if (length >= 4) {
        copyPieces(std::uint32_t{});
    } else {
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

}  // namespace

StringValue constantText(std::string_view text) {
    return {static_cast<std::uint16_t>(text.size()),
            reinterpret_cast<const std::uint8_t*>(text.data())};
}

TextStore::TextStore(std::size_t size)
    : bytes(std::make_unique_for_overwrite<std::uint8_t[]>(size)), capacity(size) {}

const StringValue& makeTemporary(TextStore& store, std::string_view text) {
    if (text.size() > longestText) raiseError(ErrorNumber::illegalFunctionCall);
    Pins pins = {reinterpret_cast<const std::uint8_t*>(text.data()), nullptr};
    const int index = newTemporary(store, static_cast<std::uint16_t>(text.size()), pins);
    copyChars(charsOf(store, index), pins[0], text.size());
    return store.temporaries[index];
}

std::uint8_t* reserveTemporary(TextStore& store, std::size_t longest) {
    if ((~store.temporariesUsed & everyTemporary) == 0) return nullptr;
    if (longest > longestText || store.capacity - store.top < headerSize + longest) {
        return nullptr;
    }
    return store.bytes.get() + store.top + headerSize;
}

const StringValue& makeReservedTemporary(TextStore& store, std::size_t length) {
    // The room is there, so the new block starts where the characters were written.
    Pins pins = {nullptr, nullptr};
    return store.temporaries[newTemporary(store, static_cast<std::uint16_t>(length), pins)];
}

const StringValue& joinText(TextStore& store, const StringValue& left, const StringValue& right) {
    const std::size_t length = std::size_t{left.length} + right.length;
    if (length > longestText) raiseError(ErrorNumber::illegalFunctionCall);
    const int leftTemporary = temporaryIndex(store, left);
    const int rightTemporary = temporaryIndex(store, right);
    Pins pins = {left.chars, right.chars};
    const int index = newTemporary(store, static_cast<std::uint16_t>(length), pins);
    std::uint8_t* chars = charsOf(store, index);
    copyChars(chars, pins[0], left.length);
    copyChars(chars + left.length, pins[1], right.length);
    // The same temporary given twice is released once.
    if (leftTemporary >= 0) releaseTemporary(store, leftTemporary);
    if (rightTemporary >= 0 && rightTemporary != leftTemporary) {
        releaseTemporary(store, rightTemporary);
    }
    return store.temporaries[index];
}

void assignText(TextStore& store, StringValue& variable, const StringValue& source) {
    int index = temporaryIndex(store, source);
    if (index < 0) {
        Pins pins = {source.chars, nullptr};
        index = newTemporary(store, source.length, pins);
        copyChars(charsOf(store, index), pins[0], source.length);
    }
    // The old text goes only now: the source may have been the variable's own text.
    if (variable.chars != nullptr && inStore(store, variable.chars)) {
        const BlockHeader header = readHeader(blockOf(store, variable.chars));
        if (header.owner != &variable) raiseCorrupt();
        freeBlock(store, variable.chars, header.length);
    }
    StringValue& slot = store.temporaries[index];
    std::uint8_t* block = blockOf(store, slot.chars);
    writeHeader(block, {&variable, slot.length});
    variable = slot;
    slot = {};
    store.temporariesUsed &= ~(std::uint32_t{1} << index);
}

bool isTemporary(const TextStore& store, const StringValue& value) {
    return temporaryIndex(store, value) >= 0;
}

void releaseIfTemporary(TextStore& store, const StringValue& value) {
    const int index = temporaryIndex(store, value);
    if (index >= 0) releaseTemporary(store, index);
}

int temporariesInUse(const TextStore& store) { return std::popcount(store.temporariesUsed); }

}  // namespace bitrate
