#pragma once
// The model of the PC text screen that console output writes on: cells of an 8-bit
// character code (code page 437) and a colour attribute, a cursor position and shape.
// A renderer brings the real terminal up to date from it; without a terminal nobody sees it.
#include <cstdint>
#include <vector>

namespace bitrate {

constexpr std::uint8_t lightGreyOnBlack = 0x07;

struct Cell {
    std::uint8_t code = ' ';
    std::uint8_t attribute = lightGreyOnBlack;
    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t { hidden, underline, block };

struct Screen {
    int rows = 25;
    int columns = 80;
    std::vector<Cell> cells = std::vector<Cell>(25 * 80);  // row-major, rows x columns
    int cursorRow = 0;       // 0-based
    int cursorColumn = 0;    // 0-based
    CursorShape cursorShape = CursorShape::hidden;
};

}  // namespace bitrate
