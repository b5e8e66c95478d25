// A test-only program that writes through console output, as the dialogue will: it starts
// the console, carries out its arguments as steps, and finishes the console.
//
//   clear         clearScreen
//   line=TEXT     writeLine (TEXT may hold \xHH for any code)
//   text=TEXT     writeText
//   end           writeLineEnd
//   lines=N       writeLine of "line 1" to "line N"
//   repeat=C,N    writeText of N times the character C
//   bottom=TEXT   TEXT put straight on the screen's last row, as the function-key line is
//   shape=S       the cursor's shape: hidden, underline or block
//   wait          brings the terminal up to date and waits for a key
// A failed write to standard output ends the program with status 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "console/console_output.h"
#include "platform/system_calls.h"
#include "base/text_store.h"

namespace {

using namespace bitrate;

std::string decoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\\x" && i + 4 <= text.size()) {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Keys are read one at a time, unechoed, for the whole run, so that a key typed as soon as
// the screen shows is not echoed first.
struct KeyMode {
    int fd = -1;
    termios saved{};
};

KeyMode takeKeys(int fd) {
    KeyMode mode{fd, {}};
    if (fd < 0 || tcgetattr(fd, &mode.saved) != 0) return {};
    termios keys = mode.saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &keys);
    return mode;
}

void giveKeysBack(const KeyMode& mode) {
    if (mode.fd >= 0) tcsetattr(mode.fd, TCSANOW, &mode.saved);
}

void waitForKey(const ConsoleState& console) {
    const int fd = console.devices.terminal.fd;
    char key;
    if (fd >= 0) readWhenReady(*console.devices.sys, fd, &key, 1);
}

void carryOut(ConsoleState& console, TextStore& texts, std::string_view step) {
    const std::size_t equals = step.find('=');
    const std::string_view name = step.substr(0, equals);
    const std::string value =
        decoded(equals == std::string_view::npos ? "" : step.substr(equals + 1));
    if (name == "clear") {
        clearScreen(console);
    } else if (name == "line") {
        writeLine(console, texts, constantText(value));
    } else if (name == "text") {
        writeText(console, constantText(value));
    } else if (name == "end") {
        writeLineEnd(console);
    } else if (name == "lines") {
        for (int i = 1; i <= std::stoi(value); ++i) {
            const std::string line = "line " + std::to_string(i);
            writeLine(console, texts, constantText(line));
        }
    } else if (name == "repeat") {
        const std::string run(static_cast<std::size_t>(std::stoi(value.substr(2))), value[0]);
        writeText(console, constantText(run));
    } else if (name == "bottom") {
        putScreenText(console, console.devices.screen.rows, 1, value);
    } else if (name == "shape") {
        setCursorShape(console, value == "underline" ? CursorShape::underline
                                : value == "block"   ? CursorShape::block
                                                     : CursorShape::hidden);
    } else if (name == "wait") {
        flushConsole(console);
        waitForKey(console);
    } else {
        std::fprintf(stderr, "unknown step: %.*s\n", static_cast<int>(step.size()), step.data());
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const SystemCalls sys = posixSystemCalls();
    const ConsoleSettings settings = consoleSettingsFromEnvironment(environ);
    ConsoleState console = startConsole(sys, settings, loadTerminfo(settings.term).capabilities);
    const KeyMode keys = takeKeys(console.devices.terminal.fd);
    TextStore texts;
    bool failed = false;
    try {
        for (int i = 1; i < argc; ++i) carryOut(console, texts, argv[i]);
    } catch (const OutputFailure&) {
        failed = true;
    }
    giveKeysBack(keys);  // while the console still has the terminal open
    try {
        finishConsole(console);
    } catch (const OutputFailure&) {
        failed = true;
    }
    if (failed) std::fputs("standard output failed\n", stderr);
    return failed ? 1 : 0;
}
