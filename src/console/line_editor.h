#pragma once
// The keyboard line editor: reads one line of up to 255 characters, shown on the screen as
// it is typed, editable anywhere with the cursor and deletion keys and an insert mode, until
// Enter ends it. Keys come from the keyboard or, when standard input is not the console,
// from its bytes, both by `readLineKey`. A break raises `BreakRequest`; the end of redirected input raises error 62.
//
// The editor is its `LineBuffer` plus one small function per action of the key table,
// driven by `actOnKey`, so that tests can act on keys without a terminal.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/keyboard_decoder.h"

namespace bitrate {

struct ConsoleState;
struct Keyboard;

constexpr int longestLine = 255;
// Characters that arrive while further keys are waiting are put in together, with one
// redisplay, up to this many at a time.
constexpr int typedAheadCapacity = 16;

// The one line being typed; reset at the start of every line and read in place afterwards.
struct LineBuffer {
    std::array<std::uint8_t, longestLine + 1> characters{};  // a zero marker at [length]
    int length = 0;
    int cursor = 0;  // index of the character under the cursor, 0 to length
    bool insert = false;
    bool done = false;
    std::array<std::uint8_t, typedAheadCapacity> typedAhead{};
    int typedAheadLength = 0;

    std::string_view text() const {
        return {reinterpret_cast<const char*>(characters.data()), static_cast<std::size_t>(length)};
    }
};

// The editor's record for the whole run: the line, and what outlives a line.
struct LineEditor {
    LineBuffer line;
    // The line index that the console's output position stands at; equal to the cursor
    // between keys. Meaningless while nothing is echoed.
    int shownIndex = 0;
    bool functionKeyLine = false;
};

// Reads one line into `editor.line` and returns on Enter. Raises `BreakRequest` on a break
// and `RunTimeError` 62 at the end of redirected input.
void readLine(LineEditor& editor, ConsoleState& console, Keyboard& keyboard);

// Starts a line at the console's output position, as `readLine` does before its first key.
void startLine(LineEditor& editor, ConsoleState& console);

// Acts on one key by the key table: a character joins the typed-ahead run, any other key
// puts the run into the line first and then does its action.
void actOnKey(LineEditor& editor, ConsoleState& console, KeyEvent key);

// Puts the typed-ahead run into the line, with one redisplay (or one beep, when the line
// would pass 255 characters).
void putTypedAhead(LineEditor& editor, ConsoleState& console);

}  // namespace bitrate
