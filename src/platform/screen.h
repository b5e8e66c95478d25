#pragma once
// The model of the PC text screen that console output writes on: cells of an 8-bit
// character code (code page 437) and a colour attribute, a cursor position and shape.
// A renderer brings the real terminal up to date from it; without a terminal nobody sees it.
// Rows and columns here count from 0; console output counts its position from 1.
#include <cstddef>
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

// No cells until `makeScreen` gives it its size: the screens made before theirs is known
// cost nothing.
struct Screen {
    int rows = 0;
    int columns = 0;
    std::vector<Cell> cells;  // row-major, rows x columns
    int cursorRow = 0;
    int cursorColumn = 0;
    CursorShape cursorShape = CursorShape::hidden;
    // How often rows `scrolledFirst` to `scrolledLast` have moved up by one line, so that a
    // renderer can move the terminal's text the same way instead of drawing it again.
    std::uint64_t scrolls = 0;
    std::uint64_t clears = 0;  // how often the whole screen was blanked
    int scrolledFirst = 0;
    int scrolledLast = 0;
};

// A blank screen of the given size (at least 2 rows, so that every screen has a scrolling
// area above its last row, and at least 1 column), cursor at the top left, hidden.
Screen makeScreen(int rows, int columns);

// Rows are stored one after another, each `columns` cells long.
inline std::size_t cellIndex(const Screen& screen, int row, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(screen.columns) +
           static_cast<std::size_t>(column);
}
inline Cell& cellAt(Screen& screen, int row, int column) {
    return screen.cells[cellIndex(screen, row, column)];
}
inline const Cell& cellAt(const Screen& screen, int row, int column) {
    return screen.cells[cellIndex(screen, row, column)];
}

// The first cell of `row`.
inline std::vector<Cell>::iterator rowBegin(Screen& screen, int row) {
    return screen.cells.begin() + static_cast<std::ptrdiff_t>(row) * screen.columns;
}

// Every cell becomes `blank`.
void fillScreen(Screen& screen, Cell blank);

// Rows `first` to `last` move up by one line; row `last` becomes `blank`.
void scrollUp(Screen& screen, int first, int last, Cell blank);

}  // namespace bitrate
