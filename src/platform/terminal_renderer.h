#pragma once
// Brings the terminal up to date from the screen model: changed cells only, cursor moves
// only where needed, the whole update composed in one buffer and written at once. Called
// when the program is about to wait and when the run ends; never once per character.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/system_calls.h"
#include "platform/take_overs.h"
#include "platform/terminal.h"
#include "platform/terminfo.h"

namespace bitrate {

// The part of the model a terminal smaller than the model shows, in the model's rows and
// columns: the rows of the scrolling area that hold the cursor, the columns around it, and
// the function-key line, when on, on the terminal's last row.
struct TerminalView {
    Screen cells;         // the part shown, as a screen of the terminal's size
    bool placed = false;  // false: placed afresh at the next update (after a resize)
    int top = 0;          // the model's row and column on the terminal's first
    int left = 0;
    int scrollingRows = 0;           // the terminal's rows that show the scrolling area
    bool keyLine = false;            // the function-key line on the terminal's last row
    std::uint64_t modelScrolls = 0;  // the model's count when last placed
};

struct TerminalRenderer {
    TerminalCapabilities capabilities;
    Screen shown;             // what the terminal shows, as far as it is known
    bool shownKnown = false;  // false: the next update clears the terminal and draws all
    bool started = false;     // anything sent yet (nothing to put back otherwise)
    // Where the terminal's cursor stands. Without cursor addressing this is where the text
    // stream stands, in the model's rows; it may lie above the model after scrolling.
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorKnown = false;
    std::optional<bool> cursorVisible;       // unknown until first sent
    std::optional<CursorShape> cursorStyle;  // the shape last sent (DECSCUSR, cvvis)
    std::uint64_t scrollsShown = 0;          // the screen's counts when last brought up to date
    std::uint64_t clearsShown = 0;
    std::string buffer;   // one update, composed before it is written
    std::string pending;  // text of a stream kept before a scroll, sent with the next update
    // The ways of drawing a row that are tried before one is chosen: kept from update to
    // update, so that an update allocates nothing once these have grown.
    std::string trial;
    std::vector<Cell> savedRow;
    TerminalView view;
    bool writing = false;  // an update is being written: a redraw asked for meanwhile waits
};

TerminalRenderer makeRenderer(TerminalCapabilities capabilities);

// Composes the update from `shown` to `screen` into `renderer.buffer` (and counts it as
// sent); `renderScreen` also writes it. A terminal with fewer rows or columns than the
// model shows the part of it that holds the cursor (see `TerminalView`): the rows that end
// at the cursor's row, and columns that move by half the terminal's width when the cursor
// would leave them; while the cursor is hidden and at the end of the run, the columns
// follow the last character written before it instead, so that the line just written
// stays in view. A terminal that cannot place its cursor gets what fits, in order.
void composeUpdate(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal);
// A redraw asked for while an update is being written (a resize while the terminal's output
// is full, acted on in the write's wait) is drawn once that update is written.
void renderScreen(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                  const SystemCalls& sys);

// Before the scrolling area scrolls: a terminal without cursor addressing keeps the text
// about to move up (it could not be written once it has scrolled off the model). Nothing
// is sent until the next update.
void keepTextBeforeScroll(TerminalRenderer& renderer, const Screen& screen,
                          const Terminal& terminal);

// After a resize or a return from being stopped: the next update draws everything again,
// the part shown of a model larger than the terminal placed afresh.
void forgetShownScreen(TerminalRenderer& renderer);

// At the end of the run, and before the process stops (SIGTSTP): the terminal brought up
// to date, the cursor where the model has it, shown in the shape the user had before the
// run. The text stays on the terminal. A later update shows the model's shape again.
void finishRendering(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                     const SystemCalls& sys);

// The bytes that show the cursor in the user's own shape, whatever the renderer sent
// before: the end of every rendering, and what a failing program still sends.
std::string cursorRestoreSequence(const TerminalRenderer& renderer);

// Holds the cursor's shape on `stack` once the renderer has the capabilities it draws with:
// an ordinary ending puts the shape back with the last frame (`finishRendering`), a fatal
// fault by `cursorRestoreSequence` written to the terminal.
void holdCursorShape(TakeOverStack& stack, const TerminalRenderer& renderer,
                     const Terminal& terminal);

}  // namespace bitrate
