/*
 * Turns a screen into rows of text and compares such rows, keeping no state between calls.
 * screenGrid reads the model cell by cell and passes the cells to gridRows, which does the marking
 * and trimming. gridMatches works on finished rows, so a cursor mark is compared like other text.
 */
#include "support/screen_grid.h"

#include <algorithm>
#include <sstream>

namespace bitrate {
namespace {

void showGrid(::testing::AssertionResult& failure, const std::vector<std::string>& rows,
              const std::vector<bool>& differs) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::ostringstream line;
        line << (i < differs.size() && differs[i] ? "  * " : "    ");
        line.width(2);
        line << i + 1 << " " << edgeMark << rows[i] << edgeMark << "\n";
        failure << line.str();
    }
}

}  // namespace

std::vector<std::string> gridRows(const std::vector<std::vector<std::string>>& cells,
                                  std::optional<ScreenPosition> cursor) {
    std::vector<std::string> rows;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        std::vector<std::string> row = cells[index];
        std::size_t keepUpTo = 0;
        // The casts turn a negative position into a huge one, so a cursor outside the grid on
        // either side leaves no mark instead of an invalid insertion.
        if (cursor && static_cast<std::size_t>(cursor->row) == index &&
            static_cast<std::size_t>(cursor->column) < row.size()) {
            row.insert(row.begin() + cursor->column, std::string(cursorMark));
            keepUpTo = static_cast<std::size_t>(cursor->column) + 1;
        }
        std::string text;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // Lengths are in bytes, as the cursor mark takes several. Cells "A", " ", " " with the
            // cursor in column 2 give "A ‸": the last blank is cut.
            if (row[i] != " " || i < keepUpTo) kept = text.size();
        }
        text.resize(kept);
        rows.push_back(text);
    }
    return rows;
}

std::vector<std::string> screenGrid(const Screen& screen, CursorMarking cursor) {
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(screen.rows));
    for (int row = 0; row < screen.rows; ++row) {
        for (int column = 0; column < screen.columns; ++column) {
            // A cell with code 0 becomes a one-byte string that is not a blank, so gridRows does
            // not trim it.
            cells[static_cast<std::size_t>(row)].emplace_back(
                1, static_cast<char>(cellAt(screen, row, column).code));
        }
    }
    if (cursor == CursorMarking::off) return gridRows(cells);
    return gridRows(cells, ScreenPosition{screen.cursorRow, screen.cursorColumn});
}

::testing::AssertionResult gridMatches(const std::vector<std::string>& actual,
                                       const std::vector<std::string>& expected) {
    std::vector<std::string> wanted = expected;
    const bool tooLong = wanted.size() > actual.size();
    wanted.resize(std::max(wanted.size(), actual.size()));
    std::vector<bool> differs(wanted.size());
    bool same = !tooLong;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // The size test comes first to keep actual[i] in range. An expected row beyond the actual
        // ones differs even when it is empty.
        differs[i] = i >= actual.size() || wanted[i] != actual[i];
        same = same && !differs[i];
    }
    if (same) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "the screen (" << actual.size() << " rows, " << cursorMark
            << " marks the cursor, * a differing row) is not as expected.\nexpected:\n";
    showGrid(failure, wanted, differs);
    failure << "actual:\n";
    showGrid(failure, actual, differs);
    return failure;
}

}  // namespace bitrate
