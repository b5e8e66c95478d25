/*
 * Keeps a model of a text screen with an output position, and writes characters into that model
 * or, when standard output is not the console, to standard output. Both ways feed the fit rule of
 * `writeLine`: the first through the output position, the second through a separate column count.
 * What is placed in the model is drawn later, when a flush, suspend, redraw or finish hands it to
 * the renderer. Positions count from 1 and the screen's cells from 0, so each access to a cell
 * subtracts one. `startConsole` comes first, and `holdConsole` then ties finishing, suspending and
 * redrawing to the take-over stack.
 */
#include "console/console_output.h"

#include <algorithm>
#include <unistd.h>

namespace bitrate {
namespace {

constexpr char bell = 0x07;
constexpr std::string_view lineEndBytes = "\r\n";
constexpr int smallestAddressedRows = 3;

Cell blankCell(const ConsoleState& console) { return Cell{' ', console.colours}; }

int columns(const ConsoleState& console) { return console.devices.screen.columns; }

// The screen's cursor shows the output position; past the end of a line it stays on the
// last column.
void placeCursor(ConsoleState& console) {
    Screen& screen = console.devices.screen;
    screen.cursorRow = console.position.row - 1;
    // With 80 columns, position 81 gives min(81, 80) - 1 = 79, the last cell.
    screen.cursorColumn = std::min(console.position.column, screen.columns) - 1;
}

void moveToNextLine(ConsoleState& console) {
    // Set before `lineFeed`, which keeps the column it finds and places the cursor by it.
    console.position.column = 1;
    lineFeed(console);
}

void putOnScreen(ConsoleState& console, std::uint8_t c) {
    // The wrap waits for the next character, so filling the last column does not scroll yet.
    // Without this step, column 81 of 80 would address cell 80, outside the row's 0 to 79.
    if (pastEndOfLine(console)) moveToNextLine(console);
    // The byte is stored as it comes: a CR or LF takes up a cell here and moves nothing.
    cellAt(console.devices.screen, console.position.row - 1, console.position.column - 1) =
        Cell{c, console.colours};
    ++console.position.column;
    placeCursor(console);
}

void print(ConsoleState& console, std::string_view bytes) {
    printBytes(*console.devices.sys, console.devices.printer, bytes);
}

void giveBackConsole(SystemCalls&, void* context) {
    finishConsole(*static_cast<ConsoleState*>(context));
}
bool suspendConsoleGuard(SystemCalls&, void* context) {
    try {
        suspendConsole(*static_cast<ConsoleState*>(context));
    } catch (const OutputFailure&) {
        // Reported by the next write, which fails the same way.
    }
    return true;
}
void resumeConsole(SystemCalls&, void* context, bool) {
    redrawConsole(*static_cast<ConsoleState*>(context));
}
constexpr Guard consoleGuard{giveBackConsole, suspendConsoleGuard, resumeConsole};

}  // namespace

ConsoleSettings consoleSettingsFromEnvironment(char** environment) {
    const auto value = [environment](std::string_view name) {
        return environmentValue(environment, name);
    };
    ConsoleSettings settings;
    settings.term = value("TERM");
    settings.utf8 = localeIsUtf8(value("LC_ALL"), value("LC_CTYPE"), value("LANG"));
    // A variable that is set but empty counts as unset.
    if (const char* printer = value("BITRATE_PRINTER"); printer != nullptr && *printer)
        settings.printerPath = printer;
    return settings;
}

ConsoleState startConsole(const SystemCalls& sys, const ConsoleSettings& settings,
                          const TerminalCapabilities& capabilities) {
    ConsoleState console;
    // Before anything is opened, which could take the number of a closed standard handle.
    console.outputIsConsole = sys.isTerminal(STDOUT_FILENO) == 1;
    console.inputIsConsole = sys.isTerminal(STDIN_FILENO) == 1;
    ConsoleDevices& devices = console.devices;
    devices.sys = &sys;
    devices.terminal = openTerminal(sys, settings.utf8);
    // Takes its size from the terminal, which must therefore be opened first.
    devices.screen = makeScreen(devices.terminal.rows, devices.terminal.columns);
    // On fewer than 3 rows the result line would scroll away before the pause is drawn:
    // such a terminal gets the text in order, as one that cannot place its cursor.
    useCapabilities(console, capabilities);
    devices.standardOutput = openStandardOutput(sys, STDOUT_FILENO);
    devices.printer = makePrinter(settings.printerPath);
    // On 25 rows this is 1 to 24, which leaves row 25 to `putScreenText`.
    console.scrollingArea = {1, devices.screen.rows - 1};
    return console;
}

void holdConsole(TakeOverStack& stack, ConsoleState& console) {
    // The entry carries the address of `console`, which the guard functions cast back, so the
    // console must stay in place for as long as it is held.
    holdTakeOver(stack, {&consoleGuard, &console, {}});
}

bool hasTerminal(const ConsoleState& console) { return console.devices.terminal.fd >= 0; }

void useCapabilities(ConsoleState& console, const TerminalCapabilities& capabilities) {
    ConsoleDevices& devices = console.devices;
    const bool addressable = hasTerminal(console) && devices.terminal.rows >= smallestAddressedRows;
    // Replaces the whole renderer, its `started` state included, which is why this belongs before
    // any drawing.
    devices.renderer = makeRenderer(addressable ? capabilities : TerminalCapabilities{});
}

int lineInputFd(const ConsoleState& console) { return console.inputIsConsole ? -1 : STDIN_FILENO; }

void flushConsole(ConsoleState& console) {
    ConsoleDevices& devices = console.devices;
    if (devices.terminal.fd >= 0)
        renderScreen(devices.renderer, devices.screen, devices.terminal, *devices.sys);
    flushStandardOutput(*devices.sys, devices.standardOutput);
}

void finishConsole(ConsoleState& console) {
    ConsoleDevices& devices = console.devices;
    // The last drawing needs the open terminal, so it comes before `closeTerminal`. The flush of
    // standard output can throw and stands last, so that its failure does not skip the closing.
    if (devices.terminal.fd >= 0)
        finishRendering(devices.renderer, devices.screen, devices.terminal, *devices.sys);
    closePrinter(*devices.sys, devices.printer);
    closeTerminal(*devices.sys, devices.terminal);
    flushStandardOutput(*devices.sys, devices.standardOutput);
}

// Unlike `finishConsole`, leaves the printer and the terminal open, since `redrawConsole` goes on
// with them.
void suspendConsole(ConsoleState& console) {
    ConsoleDevices& devices = console.devices;
    if (devices.terminal.fd >= 0)
        finishRendering(devices.renderer, devices.screen, devices.terminal, *devices.sys);
    flushStandardOutput(*devices.sys, devices.standardOutput);
}

void redrawConsole(ConsoleState& console) {
    ConsoleDevices& devices = console.devices;
    // The new size and the forgetting both come before the drawing, which must not rely on what
    // the terminal showed earlier.
    readTerminalSize(*devices.sys, devices.terminal);
    forgetShownScreen(devices.renderer);
    // At once: the run may be in a wait that draws nothing (the closing pause). A run that
    // has drawn nothing yet leaves the terminal alone.
    if (devices.terminal.fd >= 0 && devices.renderer.started)
        renderScreen(devices.renderer, devices.screen, devices.terminal, *devices.sys);
}

void clearScreen(ConsoleState& console) {
    fillScreen(console.devices.screen, blankCell(console));
    console.position = {1, 1};
    placeCursor(console);
}

void writeChar(ConsoleState& console, std::uint8_t c) {
    if (!console.outputIsConsole) {
        putOutputByte(*console.devices.sys, console.devices.standardOutput, static_cast<char>(c));
        // Each byte counts as one column, a control byte too.
        ++console.outputColumn;
        return;
    }
    putOnScreen(console, c);
    // A wrap inside `putOnScreen` sends the printer no line end; only `writeLineEnd` does.
    if (console.printerEcho) {
        const char byte = static_cast<char>(c);
        print(console, std::string_view(&byte, 1));
    }
}

void writeLineEnd(ConsoleState& console) {
    if (!console.outputIsConsole) {
        putOutputBytes(*console.devices.sys, console.devices.standardOutput, lineEndBytes);
        console.outputColumn = 1;
        return;
    }
    // From the state past the end of the line this moves down one row, not two, so a text that
    // exactly fills the row leaves no empty row below it.
    moveToNextLine(console);
    if (console.printerEcho) print(console, lineEndBytes);
}

void writeText(ConsoleState& console, const StringValue& text) {
    if (!console.outputIsConsole) {
        // Nothing to place on a screen: the text goes out as it is, in one piece.
        putOutputBytes(*console.devices.sys, console.devices.standardOutput, text.view());
        console.outputColumn += text.length;
        return;
    }
    for (std::uint16_t i = 0; i < text.length; ++i) writeChar(console, text.chars[i]);
}

void writeLine(ConsoleState& console, TextStore& store, const StringValue& text) {
    const int width = console.outputIsConsole ? columns(console) : redirectedOutputColumns;
    const int column = console.outputIsConsole ? console.position.column : console.outputColumn;
    // At column 71 of 80 there are 80 - 71 + 1 = 10 columns left: 10 characters stay on the line,
    // 11 start a new one. At column 1 a new line would give no more room, so a longer text starts
    // where it is.
    if (text.length > width - column + 1 && column != 1) writeLineEnd(console);
    writeText(console, text);
    writeLineEnd(console);
    releaseIfTemporary(store, text);
}

OutputPosition outputPosition(const ConsoleState& console) { return console.position; }

void setOutputPosition(ConsoleState& console, OutputPosition position) {
    console.position.row =
        std::clamp(position.row, console.scrollingArea.top, console.scrollingArea.bottom);
    // The extra column lets a position saved past the end of the line be put back exactly, with
    // its wrap still to come.
    console.position.column = std::clamp(position.column, 1, columns(console) + 1);
    placeCursor(console);
}

bool pastEndOfLine(const ConsoleState& console) {
    return console.position.column > columns(console);
}

void writeScreenChar(ConsoleState& console, std::uint8_t c) { putOnScreen(console, c); }

void lineFeed(ConsoleState& console) {
    if (console.position.row >= console.scrollingArea.bottom) {
        ConsoleDevices& devices = console.devices;
        // Must come before `scrollUp`, which drops the area's top row from the model.
        if (devices.terminal.fd >= 0)
            keepTextBeforeScroll(devices.renderer, devices.screen, devices.terminal);
        scrollUp(devices.screen, console.scrollingArea.top - 1, console.scrollingArea.bottom - 1,
                 blankCell(console));
        console.position.row = console.scrollingArea.bottom;
    } else {
        ++console.position.row;
    }
    placeCursor(console);
}

void putScreenText(ConsoleState& console, int row, int column, std::string_view text) {
    Screen& screen = console.devices.screen;
    if (row < 1 || row > screen.rows) return;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Text may start left of the screen: with column -1, "ABC" gets -2, -1 and 0, so only C is
        // shown, in the first column.
        const int at = column - 1 + static_cast<int>(i);
        if (at < 0 || at >= screen.columns) continue;
        cellAt(screen, row - 1, at) = Cell{static_cast<std::uint8_t>(text[i]), console.colours};
    }
}

void setCursorShape(ConsoleState& console, CursorShape shape) {
    // Changes the model only; the terminal takes the shape when the screen is next rendered.
    console.devices.screen.cursorShape = shape;
}

void beep(ConsoleState& console) {
    // Bypasses the screen model and leaves `outputColumn` alone, so a bell does not count in the
    // fit rule.
    putOutputByte(*console.devices.sys, console.devices.standardOutput, bell);
}

void switchPrinterEcho(ConsoleState& console) { console.printerEcho = !console.printerEcho; }

}  // namespace bitrate
