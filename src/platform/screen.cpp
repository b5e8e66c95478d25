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
    std::copy(rowBegin(screen, first + 1), rowBegin(screen, last + 1), rowBegin(screen, first));
    std::fill(rowBegin(screen, last), rowBegin(screen, last + 1), blank);
    ++screen.scrolls;
    screen.scrolledFirst = first;
    screen.scrolledLast = last;
}

}  // namespace bitrate
