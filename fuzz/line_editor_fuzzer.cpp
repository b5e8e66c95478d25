// Arbitrary terminal bytes through the key decoder into the line editor, on the fake
// platform. After every key: the line holds at most 255 characters with its zero marker,
// the cursor lies within it, the screen shows the line with blanks behind it, and the
// output position stands at the cursor. After a scroll and at the end of a run the whole
// screen is checked: blanks behind the line to the end of the scrolling area, the rows
// above it where scrolling left them, the bottom row showing the function-key line exactly
// when it is switched on. After every line, what it sent elsewhere: standard output only
// beeps and, when it is not the console, the line at Enter; the printer nothing but the
// line at Enter.
//
// The first byte places the line: bits 0-6 give the start column, bit 7 starts it on row
// 22, low enough that a long line scrolls the screen. The second byte sends standard
// output elsewhere (bit 0) and switches printer echo on (bit 1). Every key after a break or
// an Enter starts a new line on a fresh screen.
//
// The checks are kept out of the coverage the fuzzer steers by: it should look for new
// ways through the editor, not through the checks. Everything is built once; a run starts
// from a fresh screen and line, and ends with the decoder between keys, as a new one would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "platform/keyboard_decoder.h"
#include "support/fake_system.h"
#include "base/errors.h"

namespace bitrate {
namespace {

constexpr int rows = 25;
constexpr int columns = 80;
constexpr int lowStartRow = 22;
constexpr int areaEnd = (rows - 1) * columns;  // the cells of the scrolling area
constexpr const char* printerPath = "/dev/lp0";
constexpr char bell = 0x07;
// The bottom row with the function-key line switched on, and off.
constexpr std::string_view functionKeyLabels =
    "1       2       3       4       5       6       7       8       9       10      ";
constexpr std::string_view noLabels =
    "                                                                                ";
static_assert(functionKeyLabels.size() == columns && noLabels.size() == columns);

[[clang::no_sanitize("coverage")]] void require(bool condition) {
    if (!condition) std::abort();
}

// Besides the beeps, `bytes` holds exactly `expected` at its end.
[[clang::no_sanitize("coverage")]] void requireBeepsThen(std::string_view bytes,
                                                         std::string_view expected) {
    require(bytes.size() >= expected.size() && bytes.ends_with(expected));
    bytes.remove_suffix(expected.size());
    require(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == bell; }));
}

struct Desk {
    FakeSystem fake;
    SystemCalls sys = fake.calls();
    ConsoleState console;
    LineEditor editor;
    KeyDecoder decoder = makeKeyDecoder(0x7F);
    int startRow = 1;  // where the line began, from 1, before any scrolling
    int startColumn = 1;
    // What the last check saw: a key's own check needs to look no further.
    int checkedLength = 0;
    std::uint64_t checkedScrolls = 0;
    // The screen's layout (the row its markers are for, the scrolls it has seen), and the
    // cell behind the last the lines have reached in it.
    int layoutRow = 0;
    std::uint64_t layoutScrolls = 0;
    int reach = 0;

    Desk() {
        fake.addDescriptor({}, 1);
        fake.files[printerPath];
        console.devices.sys = &sys;
        console.devices.printer.path = printerPath;
        console.devices.screen = makeScreen(rows, columns);
        console.scrollingArea = {1, rows - 1};
        console.inputIsConsole = true;
    }

    std::string& printed() { return fake.files[printerPath].contents; }

    // A fresh screen whose rows above the line carry a marker in their first column, so
    // that the rows the screen has scrolled can be read off its top row.
    void layOut(int row) {
        Screen& screen = console.devices.screen;
        fillScreen(screen, Cell{});
        for (int above = 0; above < row - 1; ++above)
            cellAt(screen, above, 0).code = static_cast<std::uint8_t>(0x80 + above);
        layoutRow = row;
        layoutScrolls = screen.scrolls;
    }

    // The screen made fresh again: laid out anew after a scroll or for another row, else
    // only the cells the lines reached blanked, and the bottom row.
    void freshScreen(int row) {
        Screen& screen = console.devices.screen;
        if (row != layoutRow || screen.scrolls != layoutScrolls) {
            layOut(row);
        } else {
            const auto from = screen.cells.begin() + (row - 1) * columns;
            std::fill(from, screen.cells.begin() + std::max(reach, (row - 1) * columns), Cell{});
            std::fill(screen.cells.begin() + areaEnd, screen.cells.end(), Cell{});
        }
        reach = 0;
    }

    void startLineAt(int row, int column) {
        // What a scrolled screen shows is laid out anew: look at all of it before.
        if (console.devices.screen.scrolls != layoutScrolls) checkScreen();
        freshScreen(row);
        console.devices.standardOutput.pending.clear();
        printed().clear();
        if (console.devices.printer.fd >= 0)
            fake.descriptor(console.devices.printer.fd).output.clear();
        startRow = row;
        startColumn = column;
        setOutputPosition(console, {row, column});
        editor.functionKeyLine = false;  // the fresh screen shows none
        startLine(editor, console);
        checkedLength = 0;
        checkedScrolls = console.devices.screen.scrolls;
    }

    [[clang::no_sanitize("coverage")]] int scrolledRows() const {
        const std::uint8_t top = cellAt(console.devices.screen, 0, 0).code;
        return startRow > 1 && top >= 0x80 ? top - 0x80 : 0;
    }

    [[clang::no_sanitize("coverage")]] int lineStart() const {
        return (startRow - 1 - scrolledRows()) * columns + startColumn - 1;
    }

    // The cells from `start + from` to `start + to` show the line, blanks behind its end.
    [[clang::no_sanitize("coverage")]] void requireShown(int start, int from, int to) const {
        const LineBuffer& line = editor.line;
        const Cell* cells = console.devices.screen.cells.data() + start;
        for (int index = from; index < to && start + index < areaEnd; ++index) {
            const std::uint8_t shown = index < line.length ? line.characters[index] : ' ';
            require(cells[index].code == shown);
        }
    }

    // After a key: the line, and the cells it reaches now or reached before.
    [[clang::no_sanitize("coverage")]] void checkKey() {
        const LineBuffer& line = editor.line;
        require(line.length >= 0 && line.length <= longestLine);
        require(line.cursor >= 0 && line.cursor <= line.length);
        require(line.characters[static_cast<std::size_t>(line.length)] == 0);
        require(line.typedAheadLength >= 0 && line.typedAheadLength <= typedAheadCapacity);

        const Screen& screen = console.devices.screen;
        const int start = lineStart();
        if (screen.scrolls != checkedScrolls) {
            checkScreen();
        } else {
            requireShown(start, 0, std::max(line.length, checkedLength) + 1);
        }
        reach = std::max(reach, start + line.length + 1);
        checkedLength = line.length;
        checkedScrolls = screen.scrolls;

        const int cursorAt = start + line.cursor;
        const OutputPosition position = outputPosition(console);
        require(position.row == cursorAt / columns + 1);
        require(position.column == cursorAt % columns + 1);
    }

    // The whole screen: the line to the end of the scrolling area, the markers above it in
    // the order scrolling left them, the bottom row.
    [[clang::no_sanitize("coverage")]] void checkScreen() const {
        const Screen& screen = console.devices.screen;
        const int start = lineStart();
        requireShown(start, 0, areaEnd - start);
        const int markedRows = startRow - 1 - scrolledRows();
        for (int row = 0; row < markedRows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const std::uint8_t marker =
                    column == 0 ? static_cast<std::uint8_t>(0x80 + scrolledRows() + row) : ' ';
                require(cellAt(screen, row, column).code == marker);
            }
        }
        const std::string_view bottom = editor.functionKeyLine ? functionKeyLabels : noLabels;
        for (int column = 0; column < columns; ++column)
            require(cellAt(screen, rows - 1, column).code == bottom[column]);
    }

    // After Enter or a break: what went to standard output and the printer.
    [[clang::no_sanitize("coverage")]] void checkLineEnd(bool entered) const {
        const std::string_view line = editor.line.text();
        const bool copied = entered && !console.outputIsConsole;
        requireBeepsThen(console.devices.standardOutput.pending, copied ? line : "");
        const bool printedLine = entered && console.outputIsConsole && console.printerEcho;
        require(fake.files.at(printerPath).contents == (printedLine ? line : ""));
    }
};

}  // namespace
}  // namespace bitrate

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bitrate;
    if (size < 2) return 0;
    static Desk desk;
    const int row = (data[0] & 0x80) != 0 ? lowStartRow : 1;
    const int column = (data[0] & 0x7F) % columns + 1;
    desk.console.outputIsConsole = (data[1] & 1) == 0;
    desk.console.printerEcho = (data[1] & 2) != 0;
    desk.startLineAt(row, column);

    const auto act = [&](DecodeStep step) {
        if (step.what != Decoded::key && step.what != Decoded::breakKey) {
            // Between the bytes of a sequence the keyboard has nothing waiting.
            putTypedAhead(desk.editor, desk.console);
        } else {
            try {
                actOnKey(desk.editor, desk.console, step.key);
            } catch (const BreakRequest&) {
                desk.checkKey();
                desk.checkLineEnd(false);
                desk.startLineAt(row, column);
                return;
            }
        }
        desk.checkKey();
        if (desk.editor.line.done) {
            desk.checkLineEnd(true);
            desk.startLineAt(row, column);
        }
    };
    KeyDecoder& decoder = desk.decoder;
    // A key event's text of several characters gives the rest as keys of their own.
    const auto feed = [&](std::uint8_t byte) {
        act(feedByte(decoder, byte));
        while (const std::optional<KeyEvent> queued = takeQueuedKey(decoder))
            act({Decoded::key, *queued});
    };
    for (std::size_t i = 2; i < size; ++i) {
        feed(data[i]);
        while (const std::optional<std::uint8_t> held = takeHeldByte(decoder)) feed(*held);
    }
    if (midKey(decoder)) act(decodeAfterTimeout(decoder));
    require(!midKey(decoder));
    putTypedAhead(desk.editor, desk.console);
    desk.checkKey();
    desk.checkLineEnd(false);
    desk.checkScreen();
    return 0;
}
