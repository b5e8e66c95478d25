// A test-only program that reads lines with the line editor, as numeric entry will: it
// clears the screen, and for each line writes the prompt "? ", reads the line, ends it, and
// writes it back as "=N:[TEXT]" (N its length). The line "end" ends the program; a break
// is reported on the next line as "*Break*", and the end of the input as "error 62".
// A failed write to standard output ends the program with status 1.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "platform/keyboard.h"
#include "platform/system_calls.h"
#include "base/errors.h"
#include "base/text_store.h"

namespace {

using namespace bitrate;

void readLines(ConsoleState& console, Keyboard& keyboard, TextStore& texts) {
    LineEditor editor;
    try {
        for (;;) {
            writeText(console, constantText("? "));
            readLine(editor, console, keyboard);
            writeLineEnd(console);
            const std::string line(editor.line.text());
            if (line == "end") return;
            const std::string echo = "=" + std::to_string(line.size()) + ":[" + line + "]";
            writeLine(console, texts, constantText(echo));
        }
    } catch (const BreakRequest&) {
        writeLineEnd(console);
        writeLine(console, texts, constantText("*Break*"));
    } catch (const RunTimeError& error) {
        writeLineEnd(console);
        writeLine(console, texts,
                  constantText("error " + std::to_string(static_cast<int>(error.id) - 0x1000)));
    }
}

}  // namespace

int main() {
    const SystemCalls sys = posixSystemCalls();
    const ConsoleSettings settings = consoleSettingsFromEnvironment(environ);
    const TerminfoEntry terminfo = loadTerminfo(settings.term);
    ConsoleState console = startConsole(sys, settings, terminfo.capabilities);
    Keyboard keyboard =
        openKeyboard(sys, console.devices.terminal.fd, terminfo.keyStrings, lineInputFd(console));
    keyboard.beforeWait = [&console] { flushConsole(console); };
    TextStore texts;
    bool failed = false;
    try {
        clearScreen(console);
        readLines(console, keyboard, texts);
    } catch (const OutputFailure&) {
        failed = true;
    }
    restoreTerminalMode(sys, keyboard.rawMode);  // while the console still has the terminal open
    try {
        finishConsole(console);
    } catch (const OutputFailure&) {
        failed = true;
    }
    if (failed) std::fputs("standard output failed\n", stderr);
    return failed ? 1 : 0;
}
