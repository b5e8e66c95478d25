/*
 * Builds, blanks and scrolls the row-major grid of cells, and counts blankings and scrolls for
 * whoever draws it.
 */
#include "platform/screen.h"

#include <algorithm>

namespace bitrate {

Screen makeScreen(int rows, int columns) {
    Screen screen;
    screen.rows = std::max(rows, 2);
    screen.columns = std::max(columns, 1);
    screen.cells = std::vector<Cell>(static_cast<std::size_t>(screen.rows) *
                                     static_cast<std::size_t>(screen.columns));
    return screen;
}

void fillScreen(Screen& screen, Cell blank) {
    std::fill(screen.cells.begin(), screen.cells.end(), blank);
    ++screen.clears;
}

void scrollUp(Screen& screen, int first, int last, Cell blank) {
    const auto rowStart = [&](int row) { return screen.cells.begin() + row * screen.columns; };
    // Copying forward suits this overlap, as the target lies before the source. With 80 columns,
    // first 0 and last 23, cells 80 to 1919 move to 0, then 1840 to 1919 are blanked.
    std::copy(rowStart(first + 1), rowStart(last + 1), rowStart(first));
    std::fill(rowStart(last), rowStart(last + 1), blank);
    ++screen.scrolls;
    screen.scrolledFirst = first;
    screen.scrolledLast = last;
}

}  // namespace bitrate
