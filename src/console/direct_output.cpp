#include "console/direct_output.h"

namespace bitrate {

void writeDirect(ConsoleState& console, std::string_view bytes) {
    if (!console.outputIsConsole) {
        putOutputBytes(*console.devices.sys, console.devices.standardOutput, bytes);
        return;
    }
    for (const char byte : bytes) {
        OutputPosition position = outputPosition(console);
        switch (byte) {
        case '\r':
            position.column = 1;
            break;
        case '\n':
            if (position.row >= console.scrollingArea.bottom) {
                scrollUp(console.devices.screen, console.scrollingArea.top - 1,
                         console.scrollingArea.bottom - 1, Cell{' ', console.colours});
            } else {
                ++position.row;
            }
            break;
        default:
            writeScreenChar(console, static_cast<std::uint8_t>(byte));
            continue;
        }
        setOutputPosition(console, position);
    }
}

}  // namespace bitrate
