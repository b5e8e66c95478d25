// Arbitrary terminal bytes through the key decoder into the line editor. After every key:
// the line holds at most 255 characters with its zero marker, the cursor lies within it,
// and the screen model shows exactly the line, blanks behind it, and the output position
// at the cursor.
//
// The first byte places the line: bits 0-6 give the start column, bit 7 starts it on row
// 22, low enough that a long line scrolls the screen. The second byte sends standard
// output elsewhere (bit 0) and switches printer echo on (bit 1), so that Enter copies the
// line to standard output or the printer, both of which take everything. Every key after a
// break or an Enter starts a new line on a fresh screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "platform/keyboard_decoder.h"
#include "base/errors.h"

namespace bitrate {
namespace {

constexpr int rows = 25;
constexpr int columns = 80;
constexpr int lowStartRow = 22;
constexpr int printerDescriptor = 99;  // nothing behind it: every write is taken

void require(bool condition) {
    if (!condition) std::abort();
}

ssize_t writeNothing(void*, int, const void*, std::size_t count) {
    return static_cast<ssize_t>(count);
}

struct Desk {
    SystemCalls sys = posixSystemCalls();
    ConsoleState console;
    LineEditor editor;
    int startRow = 1;  // where the line began, from 1, before any scrolling
    int startColumn = 1;

    Desk() {
        sys.table.write = writeNothing;
        sys.table.open = [](void*, const char*, int, mode_t) { return printerDescriptor; };
        console.devices.sys = &sys;
        console.outputIsConsole = true;
        console.inputIsConsole = true;
    }

    // A fresh screen whose rows above the line carry a marker in their first column, so
    // that the rows the screen has scrolled can be read off its top row.
    void startLineAt(int row, int column) {
        console.devices.screen = makeScreen(rows, columns);
        console.scrollingArea = {1, rows - 1};
        console.devices.standardOutput.pending.clear();
        for (int above = 0; above < row - 1; ++above)
            cellAt(console.devices.screen, above, 0).code = static_cast<std::uint8_t>(0x80 + above);
        startRow = row;
        startColumn = column;
        setOutputPosition(console, {row, column});
        editor.line = LineBuffer{};
        startLine(editor, console);
    }

    int scrolledRows() const {
        const std::uint8_t top = cellAt(console.devices.screen, 0, 0).code;
        return startRow > 1 && top >= 0x80 ? top - 0x80 : 0;
    }

    void check() const {
        const LineBuffer& line = editor.line;
        require(line.length >= 0 && line.length <= longestLine);
        require(line.cursor >= 0 && line.cursor <= line.length);
        require(line.characters[static_cast<std::size_t>(line.length)] == 0);
        require(line.typedAheadLength >= 0 && line.typedAheadLength <= typedAheadCapacity);

        const Screen& screen = console.devices.screen;
        const int start = (startRow - 1 - scrolledRows()) * columns + startColumn - 1;
        const int areaEnd = (rows - 1) * columns;
        for (int at = start; at < areaEnd; ++at) {
            const int index = at - start;
            const std::uint8_t shown = index < line.length ? line.characters[index] : ' ';
            require(screen.cells[static_cast<std::size_t>(at)].code == shown);
        }
        const int cursorAt = start + line.cursor;
        const OutputPosition position = outputPosition(console);
        require(position.row == cursorAt / columns + 1);
        require(position.column == cursorAt % columns + 1);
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
    KeyDecoder decoder = makeKeyDecoder(0x7F);

    const auto act = [&](DecodeStep step) {
        if (step.what != Decoded::key) {
            // Between the bytes of a sequence the keyboard has nothing waiting.
            putTypedAhead(desk.editor, desk.console);
        } else {
            try {
                actOnKey(desk.editor, desk.console, step.key);
            } catch (const BreakRequest&) {
                desk.check();
                desk.startLineAt(row, column);
                return;
            }
        }
        desk.check();
        if (desk.editor.line.done) desk.startLineAt(row, column);
    };
    for (std::size_t i = 2; i < size; ++i) {
        act(feedByte(decoder, data[i]));
        while (const std::optional<std::uint8_t> held = takeHeldByte(decoder))
            act(feedByte(decoder, *held));
    }
    if (midKey(decoder)) act(decodeAfterTimeout(decoder));
    putTypedAhead(desk.editor, desk.console);
    desk.check();
    return 0;
}
