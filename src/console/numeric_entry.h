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
#include <vector>

#include "fpu/extended.h"
#include "base/text_store.h"

namespace bitrate {

struct ConsoleState;
struct Keyboard;
struct LineEditor;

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

// The entry state of the run, held between `beginEntry` and `endEntry`.
struct EntryState {
    StringValue prompt;  // kept to be written again after a rejected line
    EntryDescriptor descriptor;
    std::vector<Single> values;  // the converted values, one per item, in item order
    std::size_t nextValue = 0;
    bool open = false;
};

// The run's records that an entry writes and reads with.
struct EntryServices {
    ConsoleState& console;
    LineEditor& editor;
    Keyboard& keyboard;
    TextStore& texts;
    const FpuBackend& fpu;
};

// Writes the prompt, reads a line and converts its items; asks again until a line is
// accepted, then holds its values for the take operations. A temporary prompt is released
// then. A break (`BreakRequest`), the end of redirected input (error 62) and a printer
// fault pass through and end the run.
void beginEntry(EntryState& entry, EntryServices services, const StringValue& prompt,
                EntryDescriptor descriptor);
// Stores the next value into `variable`: one call per item, in item order, while open.
void takeSingle(EntryState& entry, Single& variable);
// Drops any values not taken and closes the entry.
void endEntry(EntryState& entry);

// Converts the items of a typed line, in descriptor order, into `values` (one per item).
// Returns false for a line that does not fit: anything but a comma between two items, or
// anything but blanks behind the last. Raises errors 6 and 13 of the item conversion.
bool convertItems(const FpuBackend& fpu, std::string_view line, EntryDescriptor descriptor,
                  std::span<Single> values);

}  // namespace bitrate
