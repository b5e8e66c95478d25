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
    // The first cell copied onto the next, those two onto the next two, and so on: a few
    // copies of bytes, where a store a cell costs more than drawing a first frame.
    const auto cells = screen.cells.begin();
    const std::size_t count = screen.cells.size();
    if (count > 0) cells[0] = blank;
    for (std::size_t filled = 1; filled < count;) {
        const std::size_t more = std::min(filled, count - filled);
        std::copy_n(cells, more, cells + static_cast<std::ptrdiff_t>(filled));
        filled += more;
    }
    ++screen.clears;
}

void scrollUp(Screen& screen, int first, int last, Cell blank) {
    std::copy(rowBegin(screen, first + 1), rowBegin(screen, last + 1), rowBegin(screen, first));
    std::fill(rowBegin(screen, last), rowBegin(screen, last + 1), blank);
    ++screen.scrolls;
    screen.scrolledFirst = first;
    screen.scrolledLast = last;
}

}  // namespace bitrate
