#pragma once
// The direct console output of the run frame (its error report, "*Break*", the return
// prompt, the "NO87=" value): bytes written one after another to standard output. When
// standard output is the console they go onto the screen at the output position as a
// teletype writes them (CR to column 1, LF down a row, scrolling the scrolling area), so
// that the screen and the output position stay one. Never echoed to the printer.
#include <string_view>

#include "console/console_output.h"

namespace bitrate {

void writeDirect(ConsoleState& console, std::string_view bytes);

}  // namespace bitrate
