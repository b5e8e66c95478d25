#pragma once
// Numeric entry: a prompt, one typed line, and its values handed over only when every item
// of the line is acceptable. A line that does not fit is answered with "Redo from start"
// (after "Overflow" or "Type mismatch" for a number that cannot be delivered) and asked for
// again; no variable receives anything from a rejected line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fpu/extended.h"

namespace bitrate {

// The constant record a caller passes with each entry, in its own byte layout: a 16-bit
// count (low byte first) of the bytes that follow, a flags byte, one type code per item.
struct EntryDescriptor {
    std::span<const std::uint8_t> bytes;

    std::size_t itemCount() const { return bytes[0] + (std::size_t{bytes[1]} << 8) - 1; }
    std::uint8_t flags() const { return bytes[2]; }
    std::uint8_t itemType(std::size_t item) const { return bytes[3 + item]; }
};

constexpr std::uint8_t noQuestionMark = 0x01;  // flag bit 0
constexpr std::uint8_t noLineEnd = 0x02;       // flag bit 1
constexpr std::uint8_t singleItem = 4;         // the only item type the program asks for

// One `Single`, no question mark, a line end after Enter: what the calculator passes.
inline constexpr std::array<std::uint8_t, 4> oneSingleItem = {0x02, 0x00, noQuestionMark,
                                                              singleItem};

// Converts the items of a typed line, in descriptor order, into `values` (one per item).
// Returns false for a line that does not fit: anything but a comma between two items, or
// anything but blanks behind the last. Raises errors 6 and 13 of the item conversion.
bool convertItems(const FpuBackend& fpu, std::string_view line, EntryDescriptor descriptor,
                  std::span<Single> values);

}  // namespace bitrate
