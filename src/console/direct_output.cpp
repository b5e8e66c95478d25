/*
 * Passes bytes unchanged to redirected output, or interprets them one by one on the screen model.
 */
#include "console/direct_output.h"

namespace bitrate {

void writeDirect(ConsoleState& console, std::string_view bytes) {
    if (!console.outputIsConsole) {
        putOutputBytes(*console.devices.sys, console.devices.standardOutput, bytes);
        return;
    }
    for (const char byte : bytes) {
        if (byte == '\r') {
            // A row just filled has not wrapped yet, so CR LF after it leaves no blank row.
            setOutputPosition(console, {outputPosition(console).row, 1});
        } else if (byte == '\n') {
            lineFeed(console);
        } else {
            writeScreenChar(console, static_cast<std::uint8_t>(byte));
        }
    }
}

}  // namespace bitrate
