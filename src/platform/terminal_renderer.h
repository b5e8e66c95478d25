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
#include "platform/terminal.h"
#include "platform/terminfo.h"

namespace bitrate {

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
};

TerminalRenderer makeRenderer(TerminalCapabilities capabilities);

// Composes the update from `shown` to `screen` into `renderer.buffer` (and counts it as
// sent); `renderScreen` also writes it. Cells beyond the terminal's size are not drawn.
void composeUpdate(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal);
void renderScreen(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                  const SystemCalls& sys);

// Before the scrolling area scrolls: a terminal without cursor addressing keeps the text
// about to move up (it could not be written once it has scrolled off the model). Nothing
// is sent until the next update.
void keepTextBeforeScroll(TerminalRenderer& renderer, const Screen& screen,
                          const Terminal& terminal);

// After a resize or a return from being stopped: the next update draws everything again.
void forgetShownScreen(TerminalRenderer& renderer);

// At the end of the run, and before the process stops (SIGTSTP): the terminal brought up
// to date, the cursor where the model has it, shown in the shape the user had before the
// run. The text stays on the terminal. A later update shows the model's shape again.
void finishRendering(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                     const SystemCalls& sys);

// The bytes that show the cursor in the user's own shape, whatever the renderer sent
// before: the end of every rendering, and what a failing program still sends.
std::string cursorRestoreSequence(const TerminalRenderer& renderer);

}  // namespace bitrate
