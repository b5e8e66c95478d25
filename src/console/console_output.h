#pragma once
// Console output: the one console state of the run and the writing of characters, line ends
// and texts on the screen model, or on standard output when standard output is not the
// console, with printer echo. The rules are those of the PC's 80 x 25 text screen, carried
// over to the terminal's size: the scrolling area is every row but the last, and the last
// row never scrolls and is never written by character output.
#include <cstdint>
#include <string>

#include "platform/operating_system.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/standard_output.h"
#include "platform/system_calls.h"
#include "platform/take_overs.h"
#include "platform/terminal.h"
#include "platform/terminal_renderer.h"
#include "base/errors.h"
#include "base/text_store.h"

namespace bitrate {

// The devices console output writes to, found once when the run starts.
struct ConsoleDevices {
    const SystemCalls* sys = nullptr;
    Terminal terminal;  // also the keyboard's terminal
    Screen screen;      // the terminal's size at start
    TerminalRenderer renderer;
    StandardOutput standardOutput;
    Printer printer;
};

// Line and column count from 1. Column `columns + 1` is the state past the end of the line
// that a character in the last column leaves: the cursor stays shown on the last column,
// and the next character first moves to the next line.
struct OutputPosition {
    int row = 1;
    int column = 1;
    friend bool operator==(const OutputPosition&, const OutputPosition&) = default;
};

struct ScrollingArea {
    int top = 1;
    int bottom = 24;
};

// Output that is not the console wraps nowhere and counts this many columns for the fit rule.
constexpr int redirectedOutputColumns = 80;

struct ConsoleState {
    ConsoleDevices devices;
    OutputPosition position;
    ScrollingArea scrollingArea;
    std::uint8_t colours = lightGreyOnBlack;
    bool outputIsConsole = false;
    bool inputIsConsole = false;
    int outputColumn = 1;  // the column count of output that is not the console
    bool printerEcho = false;
};

// What the run frame takes from the environment for the console.
struct ConsoleSettings {
    const char* term = nullptr;  // TERM, whose terminfo entry the frame loads; null: unset
    bool utf8 = false;           // see `localeIsUtf8`
    std::string printerPath;     // BITRATE_PRINTER; empty: the default device
};

// TERM, the locale entries and BITRATE_PRINTER of `environment` (see `environmentValue`).
ConsoleSettings consoleSettingsFromEnvironment(char** environment);

// Finds the terminal, its size and whether standard input and output are the console;
// writes nothing. `capabilities` are those of the terminal's terminfo entry.
ConsoleState startConsole(const SystemCalls& sys, const ConsoleSettings& settings,
                          const TerminalCapabilities& capabilities);

// Holds the console on `stack` once it is started: given back by `finishConsole`, before a
// stop by `suspendConsole` (a failed write is left to the next write, which fails the same
// way), and after a continue or a resize drawn whole again (`redrawConsole`).
void holdConsole(TakeOverStack& stack, ConsoleState& console);

// Whether the run has a terminal, the screen's and the keyboard's.
bool hasTerminal(const ConsoleState& console);

// The renderer takes up `capabilities`, where the terminal can show them: before anything
// is drawn. Without a terminal, or on fewer than 3 rows, the text goes in order.
void useCapabilities(ConsoleState& console, const TerminalCapabilities& capabilities);

// What typed lines read instead of the keyboard: standard input where it is not the
// console, else -1 (see `openKeyboard`).
int lineInputFd(const ConsoleState& console);

// The end of every run: the terminal brought up to date with its cursor shape put back,
// standard output flushed, printer and terminal closed. Safe to call twice. A failed write
// of standard output throws `OutputFailure` after everything else is done.
void finishConsole(ConsoleState& console);

// Before every wait (a key, the pause, the return prompt): the terminal brought up to date
// and standard output flushed. Throws `OutputFailure`.
void flushConsole(ConsoleState& console);

// Before the process stops (SIGTSTP): the terminal brought up to date, its cursor shown in
// the user's own shape, standard output flushed. Throws `OutputFailure`.
void suspendConsole(ConsoleState& console);

// After a resize or a return from being stopped (SIGCONT): reads the terminal's size again
// and draws the whole terminal again at once. The model keeps its size; a terminal made
// smaller shows the part of it that holds the cursor.
void redrawConsole(ConsoleState& console);

// Blanks the whole screen (the last row too) and puts the output position at 1, 1. Acts
// on the screen even when output is not the console; writes nothing to standard output.
void clearScreen(ConsoleState& console);

// One character at the output position (or to standard output), with printer echo.
// A printer fault raises its `RunTimeError`.
void writeChar(ConsoleState& console, std::uint8_t c);
// Ends the line: column 1 of the next line, scrolling at the bottom of the scrolling area.
void writeLineEnd(ConsoleState& console);
// The characters of `text` by `writeChar`, and nothing else.
void writeText(ConsoleState& console, const StringValue& text);
// `text` by the fit rule, then a line end; a temporary `text` is released once written.
void writeLine(ConsoleState& console, TextStore& store, const StringValue& text);

// For the line editor. Its echo and redisplay go to the screen only, whatever standard
// output is and whether or not printer echo is on.
OutputPosition outputPosition(const ConsoleState& console);
// Rows are kept within the scrolling area; columns within 1 to columns + 1.
void setOutputPosition(ConsoleState& console, OutputPosition position);
bool pastEndOfLine(const ConsoleState& console);
// One character on the screen by the rules of `writeChar` (deferred wrap, scrolling).
void writeScreenChar(ConsoleState& console, std::uint8_t c);
// Down one row in the same column; at the bottom of the scrolling area the area scrolls
// instead. Screen only: for text that carries its own line ends (the run frame's reports).
void lineFeed(ConsoleState& console);
// Characters put on a row of the screen directly (the function-key line on the last row);
// the output position does not move. Characters beyond the last column are left out.
void putScreenText(ConsoleState& console, int row, int column, std::string_view text);
void setCursorShape(ConsoleState& console, CursorShape shape);
// The bell byte through the direct console output: to standard output (into the file, when
// standard output is redirected).
void beep(ConsoleState& console);
void switchPrinterEcho(ConsoleState& console);

}  // namespace bitrate
