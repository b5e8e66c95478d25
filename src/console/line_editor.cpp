#include "console/line_editor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "console/console_output.h"
#include "platform/keyboard.h"
#include "base/errors.h"

namespace bitrate {

namespace {

// What a key does to the insert switch before its action.
enum class InsertColumn : std::uint8_t { kept, off, switched };

// One line being edited, with where its echo goes.
struct Editing {
    LineEditor& editor;
    LineBuffer& line;
    ConsoleState& console;
    bool echo;  // false when neither standard handle is the console: nothing is shown
};

Editing editingOf(LineEditor& editor, ConsoleState& console) {
    return {editor, editor.line, console, console.inputIsConsole || console.outputIsConsole};
}

// ---- The screen, reached only through the console's output position ----

std::uint8_t shownCharacter(const LineBuffer& line, int index) {
    return index < line.length ? line.characters[index] : ' ';
}

// One position back: one column left (from behind the last column onto it), or from the
// first column to the last column of the row above.
void stepBack(ConsoleState& console) {
    OutputPosition position = outputPosition(console);
    if (position.column > 1) {
        --position.column;
    } else if (position.row > console.scrollingArea.top) {
        --position.row;
        position.column = console.devices.screen.columns;
    }
    setOutputPosition(console, position);
}

// Brings the output position to line index `index`: back one position at a time, or
// forward by writing the characters it passes (blanks behind the end of the line).
void moveShownTo(Editing& editing, int index) {
    int& shown = editing.editor.shownIndex;
    for (; shown > index; --shown) stepBack(editing.console);
    for (; shown < index; ++shown) {
        writeScreenChar(editing.console, shownCharacter(editing.line, shown));
    }
}

// A cursor behind the last column of a row is shown at the first column of the next row:
// the character under it is written, which wraps, and the position is set back onto it.
void settleCursor(Editing& editing) {
    if (!pastEndOfLine(editing.console)) return;
    writeScreenChar(editing.console, shownCharacter(editing.line, editing.editor.shownIndex));
    stepBack(editing.console);
}

void followCursor(Editing& editing) {
    if (!editing.echo) return;
    moveShownTo(editing, editing.line.cursor);
    settleCursor(editing);
}

// The redisplay rule: the characters from `from` up to `to` have changed (those at and
// behind the end of the line are shown as blanks); rewrite them, then go to the cursor.
void redisplay(Editing& editing, int from, int to) {
    if (!editing.echo) return;
    moveShownTo(editing, from);
    moveShownTo(editing, to);
    followCursor(editing);
}

void setLength(LineBuffer& line, int length) {
    line.length = length;
    line.characters[static_cast<std::size_t>(length)] = 0;
}

// Puts characters in at the cursor, replacing or inserting by the mode; a line that would
// pass 255 characters takes none of them and beeps once.
void putCharacters(Editing& editing, const std::uint8_t* characters, int count) {
    LineBuffer& line = editing.line;
    const int at = line.cursor;
    const int newLength = line.insert ? line.length + count : std::max(line.length, at + count);
    if (newLength > longestLine) {
        beep(editing.console);
        return;
    }
    std::uint8_t* place = line.characters.data() + at;
    if (line.insert) std::memmove(place + count, place, static_cast<std::size_t>(line.length - at));
    std::memcpy(place, characters, static_cast<std::size_t>(count));
    setLength(line, newLength);
    line.cursor = at + count;
    redisplay(editing, at, line.insert ? newLength : at + count);
}

void removeCharacterAt(LineBuffer& line, int index) {
    std::uint8_t* place = line.characters.data() + index;
    std::memmove(place, place + 1, static_cast<std::size_t>(line.length - index - 1));
    setLength(line, line.length - 1);
}

void putRun(Editing& editing) {
    LineBuffer& line = editing.line;
    if (line.typedAheadLength == 0) return;
    const int count = line.typedAheadLength;
    line.typedAheadLength = 0;
    putCharacters(editing, line.typedAhead.data(), count);
}

bool isWordCharacter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ---- The actions of the key table ----

void typeCharacter(Editing& editing, KeyEvent key) {
    LineBuffer& line = editing.line;
    if (line.typedAheadLength == typedAheadCapacity) putRun(editing);
    line.typedAhead[static_cast<std::size_t>(line.typedAheadLength++)] = key.character;
}

// Copies the finished line through the ordinary character output, so that it reaches a
// redirected standard output or the printer; on the screen it lands on itself.
void copyLine(Editing& editing) {
    ConsoleState& console = editing.console;
    const LineBuffer& line = editing.line;
    if (!console.outputIsConsole) {
        for (int i = 0; i < line.length; ++i) writeChar(console, line.characters[i]);
        return;
    }
    const OutputPosition end = outputPosition(console);
    moveShownTo(editing, 0);
    for (int i = 0; i < line.length; ++i) writeChar(console, line.characters[i]);
    setOutputPosition(console, end);
    editing.editor.shownIndex = line.length;
}

// The output position is left behind the end of the line, where the cursor now stands,
// so that what follows continues below the line's last row.
void endLine(Editing& editing, KeyEvent) {
    editing.line.done = true;
    editing.line.cursor = editing.line.length;
    followCursor(editing);
    if (!editing.console.outputIsConsole || editing.console.printerEcho) copyLine(editing);
}

void deleteLeft(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    const int oldLength = line.length;
    if (line.cursor > 0) {
        --line.cursor;
    } else if (line.length == 0) {
        return;
    }
    removeCharacterAt(line, line.cursor);
    redisplay(editing, line.cursor, oldLength);
}

void deleteUnderCursor(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    if (line.cursor == line.length) return;
    const int oldLength = line.length;
    removeCharacterAt(line, line.cursor);
    redisplay(editing, line.cursor, oldLength);
}

// Tab stops count from the start of the line, not from the screen column.
void tab(Editing& editing, KeyEvent) {
    static constexpr std::uint8_t blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    putCharacters(editing, blanks, 8 - editing.line.cursor % 8);
}

void eraseLine(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    const int oldLength = line.length;
    setLength(line, 0);
    line.cursor = 0;
    redisplay(editing, 0, oldLength);
}

void deleteToEnd(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    const int oldLength = line.length;
    setLength(line, line.cursor);
    redisplay(editing, line.cursor, oldLength);
}

void cursorLeft(Editing& editing, KeyEvent) {
    if (editing.line.cursor > 0) --editing.line.cursor;
    followCursor(editing);
}

// At the end of the line a blank is put in instead, so the cursor still moves on.
void cursorRight(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    if (line.cursor < line.length) {
        ++line.cursor;
        followCursor(editing);
        return;
    }
    static constexpr std::uint8_t blank = ' ';
    putCharacters(editing, &blank, 1);
}

void startOfLine(Editing& editing, KeyEvent) {
    editing.line.cursor = 0;
    followCursor(editing);
}

void endOfLine(Editing& editing, KeyEvent) {
    editing.line.cursor = editing.line.length;
    followCursor(editing);
}

void wordLeft(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    int i = line.cursor;
    while (i > 0 && !isWordCharacter(line.characters[i - 1])) --i;
    while (i > 0 && isWordCharacter(line.characters[i - 1])) --i;
    line.cursor = i;
    followCursor(editing);
}

void wordRight(Editing& editing, KeyEvent) {
    LineBuffer& line = editing.line;
    int i = line.cursor;
    while (i < line.length && isWordCharacter(line.characters[i])) ++i;
    while (i < line.length && !isWordCharacter(line.characters[i])) ++i;
    line.cursor = i;
    followCursor(editing);
}

// The bottom row, outside the scrolling area, shows fields of 8 columns: the key's number
// and a blank label. The output position does not move.
void drawFunctionKeyLine(ConsoleState& console, bool shown) {
    const Screen& screen = console.devices.screen;
    std::string row(static_cast<std::size_t>(screen.columns), ' ');
    for (int key = 1; shown && key <= screen.columns / 8; ++key) {
        const std::string number = std::to_string(key);
        row.replace(static_cast<std::size_t>(key - 1) * 8, number.size(), number);
    }
    putScreenText(console, screen.rows, 1, row);
}

void switchFunctionKeyLine(Editing& editing, KeyEvent) {
    editing.editor.functionKeyLine = !editing.editor.functionKeyLine;
    drawFunctionKeyLine(editing.console, editing.editor.functionKeyLine);
}

void breakLine(Editing& editing, KeyEvent) {
    editing.line.cursor = editing.line.length;
    followCursor(editing);
    throw BreakRequest{};
}

void refuse(Editing& editing, KeyEvent) { beep(editing.console); }

void nothing(Editing&, KeyEvent) {}

// ---- The key table ----

using Action = void (*)(Editing&, KeyEvent);

struct KeyRule {
    Action act;
    InsertColumn insert;
};

constexpr KeyRule characterInput{typeCharacter, InsertColumn::kept};
constexpr KeyRule refused{refuse, InsertColumn::kept};
constexpr KeyRule silent{nothing, InsertColumn::kept};
// Ins and Ctrl+R: the insert column itself does the switching.
constexpr KeyRule switchInsert{nothing, InsertColumn::switched};

// The control characters 00 to 1F; 00 never arrives as a character.
constexpr std::array<KeyRule, 32> controlCharacterRules = {{
    silent,                                       // 00
    characterInput,                               // 01 Ctrl+A
    {wordLeft, InsertColumn::off},                // 02 Ctrl+B
    {breakLine, InsertColumn::off},               // 03 Ctrl+C
    characterInput,                               // 04 Ctrl+D
    {deleteToEnd, InsertColumn::off},             // 05 Ctrl+E
    {wordRight, InsertColumn::off},               // 06 Ctrl+F
    refused,                                      // 07 Ctrl+G
    {deleteLeft, InsertColumn::kept},             // 08 Backspace
    {tab, InsertColumn::kept},                    // 09 Tab
    {nothing, InsertColumn::off},                 // 0A Ctrl+J
    {startOfLine, InsertColumn::off},             // 0B Ctrl+K
    refused,                                      // 0C Ctrl+L
    {endLine, InsertColumn::off},                 // 0D Enter
    {endOfLine, InsertColumn::off},               // 0E Ctrl+N
    characterInput,                               // 0F Ctrl+O
    characterInput,                               // 10 Ctrl+P
    characterInput,                               // 11 Ctrl+Q
    switchInsert,                                 // 12 Ctrl+R
    characterInput,                               // 13 Ctrl+S
    {switchFunctionKeyLine, InsertColumn::kept},  // 14 Ctrl+T
    {eraseLine, InsertColumn::off},               // 15 Ctrl+U
    characterInput,                               // 16 Ctrl+V
    characterInput,                               // 17 Ctrl+W
    characterInput,                               // 18 Ctrl+X
    characterInput,                               // 19 Ctrl+Y
    characterInput,                               // 1A Ctrl+Z
    {eraseLine, InsertColumn::off},               // 1B Esc
    {cursorRight, InsertColumn::off},             // 1C Ctrl+Backslash
    {cursorLeft, InsertColumn::off},              // 1D Ctrl+]
    refused,                                      // 1E Ctrl+^
    refused,                                      // 1F Ctrl+_
}};

struct ScanRule {
    std::uint8_t first;
    std::uint8_t last;
    KeyRule rule;
};

// Keys without a character, by scan code; any scan not named here does nothing.
// clang-format off
constexpr ScanRule scanRules[] = {
    {0x00, 0x00, {breakLine, InsertColumn::off}},    // Ctrl+Break
    {0x03, 0x03, refused},                           // Ctrl+2
    {0x0F, 0x0F, refused},                           // Shift+Tab
    {0x10, 0x19, refused},                           // Alt+Q to Alt+P
    {0x1E, 0x26, refused},                           // Alt+A to Alt+L
    {0x2C, 0x32, refused},                           // Alt+Z to Alt+M
    {0x3B, 0x44, silent},                            // F1 to F10
    {0x47, 0x47, {startOfLine, InsertColumn::off}},  // Home
    {0x48, 0x49, refused},                           // Up, PgUp
    {0x4B, 0x4B, {cursorLeft, InsertColumn::off}},   // Left
    {0x4D, 0x4D, {cursorRight, InsertColumn::off}},  // Right
    {0x4F, 0x4F, {endOfLine, InsertColumn::off}},    // End
    {0x50, 0x51, refused},                           // Down, PgDn
    {0x52, 0x52, switchInsert},                      // Ins
    {0x53, 0x53, {deleteUnderCursor, InsertColumn::kept}},  // Del
    {0x54, 0x71, refused},                           // Shift, Ctrl, Alt with F1 to F10
    {0x72, 0x72, refused},                           // Ctrl+PrtSc (the switch is noted apart)
    {0x73, 0x73, {wordLeft, InsertColumn::off}},     // Ctrl+Left
    {0x74, 0x74, {wordRight, InsertColumn::off}},    // Ctrl+Right
    {0x75, 0x75, {deleteToEnd, InsertColumn::off}},  // Ctrl+End
    {0x76, 0x84, refused},                           // Ctrl+PgDn, Ctrl+Home, Alt+1 to =, Ctrl+PgUp
    {0x85, 0x86, silent},                            // F11, F12
    {0x87, 0x8C, refused},                           // Shift, Ctrl, Alt with F11, F12
};
// clang-format on

// The grey cursor and editing keys of an enhanced keyboard come with character E0 (or F0)
// and stand for their keypad twins; E0 typed as a character has scan 0.
bool isCharacter(KeyEvent key) {
    if (key.character == 0) return false;
    return !((key.character == 0xE0 || key.character == 0xF0) && key.scan != 0);
}

const KeyRule& ruleFor(KeyEvent key) {
    if (isCharacter(key)) {
        return key.character < controlCharacterRules.size() ? controlCharacterRules[key.character]
                                                            : characterInput;
    }
    for (const ScanRule& entry : scanRules) {
        if (key.scan >= entry.first && key.scan <= entry.last) return entry.rule;
    }
    return silent;
}

// ---- Reading keys ----

CursorShape cursorShapeFor(const LineBuffer& line) {
    return line.insert ? CursorShape::block : CursorShape::underline;
}

// The next key, waiting as long as needed (the keyboard brings the screen up to date before
// it waits, and holds back the keys of a pause). Ctrl+PrtSc switches printer echo over as it
// comes, before the editor acts on its key. Nothing when the keys have run out.
std::optional<KeyEvent> nextKey(Editing& editing, Keyboard& keyboard) {
    const std::optional<KeyEvent> key = readLineKey(*editing.console.devices.sys, keyboard);
    if (takePrinterEchoNote(keyboard)) switchPrinterEcho(editing.console);
    return key;
}

// What was typed goes in, the cursor moves to the end, and the run ends with error 62. A
// keyboard that is gone (a hung-up terminal) ends the input the same way.
[[noreturn]] void endOfInput(Editing& editing) {
    putRun(editing);
    editing.line.cursor = editing.line.length;
    followCursor(editing);
    raiseError(ErrorNumber::inputPastEndOfFile);
}

}  // namespace

// ---- Acting on keys ----

void putTypedAhead(LineEditor& editor, ConsoleState& console) {
    Editing editing = editingOf(editor, console);
    putRun(editing);
}

void actOnKey(LineEditor& editor, ConsoleState& console, KeyEvent key) {
    Editing editing = editingOf(editor, console);
    const KeyRule& rule = ruleFor(key);
    if (rule.act != typeCharacter) putRun(editing);
    if (rule.insert == InsertColumn::off) editor.line.insert = false;
    if (rule.insert == InsertColumn::switched) editor.line.insert = !editor.line.insert;
    rule.act(editing, key);
}

void startLine(LineEditor& editor, ConsoleState& console) {
    editor.line = LineBuffer{};
    editor.shownIndex = 0;
    Editing editing = editingOf(editor, console);
    if (editing.echo) settleCursor(editing);
}

void readLine(LineEditor& editor, ConsoleState& console, Keyboard& keyboard) {
    startLine(editor, console);
    Editing editing = editingOf(editor, console);
    setCursorShape(console, CursorShape::hidden);
    while (!editor.line.done) {
        if (console.inputIsConsole && !keyWaiting(*console.devices.sys, keyboard)) putRun(editing);
        if (editing.echo) setCursorShape(console, cursorShapeFor(editor.line));
        const std::optional<KeyEvent> key = nextKey(editing, keyboard);
        setCursorShape(console, CursorShape::hidden);
        if (!key) endOfInput(editing);
        actOnKey(editor, console, *key);
    }
}

}  // namespace bitrate
