#pragma once
// The screen as tests read it: a grid of rows of text, each row without its trailing
// blanks, the cursor's cell shown by `cursorMark`. The screen model of the unit tests and
// the emulated terminal of the pseudo-terminal sessions give the same kind of grid, and a
// mismatch shows both grids whole, each row between edge marks.
//
//   EXPECT_TRUE(gridMatches(screenGrid(console.devices.screen, withCursor),
//                           {"Hours: 1", "Minutes: ‸"}));  // the rows left out are blank
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace bitrate {

struct ScreenPosition {
    int row = 0;     // from 0
    int column = 0;  // from 0
    friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};
inline void PrintTo(const ScreenPosition& p, std::ostream* out) {
    *out << "row " << p.row << ", column " << p.column;
}

// Marks the cursor's cell in a grid: inserted just before the character under the cursor.
// No code page 437 glyph looks like it, so it never stands for a shown character.
inline constexpr std::string_view cursorMark = "‸";
// Bounds each row of a grid shown in a failure, so that the blanks at its end are seen.
inline constexpr std::string_view edgeMark = "|";

// The rows of a grid from the text of each cell (a blank for an empty cell), each row
// without its trailing blanks; with a cursor, `cursorMark` goes before the cell under it
// and the blanks before it are kept.
std::vector<std::string> gridRows(const std::vector<std::vector<std::string>>& cells,
                                  std::optional<ScreenPosition> cursor = std::nullopt);

enum class CursorMarking : std::uint8_t { off, on };
inline constexpr CursorMarking withCursor = CursorMarking::on;

// The grid of the screen model, a cell its character code as one byte.
std::vector<std::string> screenGrid(const Screen& screen,
                                    CursorMarking cursor = CursorMarking::off);

// Whether `actual` is `expected`, the rows that `expected` leaves out being blank; a
// mismatch shows both grids, the differing rows starred.
::testing::AssertionResult gridMatches(const std::vector<std::string>& actual,
                                       const std::vector<std::string>& expected);

}  // namespace bitrate
