/*
 * Picks the descriptor used as screen and keyboard, keeps its size current and judges the locale's
 * code set. `openTerminal` fills a `Terminal` and ends in `readTerminalSize`, which works on the
 * same struct again later; `closeTerminal` relies on the `ownsFd` set there. `localeIsUtf8`
 * touches no terminal.
 */
#include "platform/terminal.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace bitrate {

Terminal openTerminal(const SystemCalls& sys, bool utf8) {
    Terminal terminal;
    terminal.utf8 = utf8;
    // Without blocking (this open file is the run's own): a write that has to wait does so
    // in poll, beside the signals' wake-up pipe, and never in the write itself.
    const int tty =
        openAboveStandardHandles(sys, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
    if (tty >= 0 && sys.isTerminal(tty) == 1) {
        terminal.fd = tty;
        terminal.ownsFd = true;
        terminal.blocking = Blocking::never;
    } else {
        if (tty >= 0) sys.close(tty);
        // Standard handles are borrowed: `ownsFd` stays false, so `closeTerminal` leaves them
        // open, and `blocking` stays `mayBlock`.
        if (sys.isTerminal(STDOUT_FILENO) == 1)
            terminal.fd = STDOUT_FILENO;
        else if (sys.isTerminal(STDIN_FILENO) == 1)
            terminal.fd = STDIN_FILENO;
    }
    readTerminalSize(sys, terminal);
    return terminal;
}

void readTerminalSize(const SystemCalls& sys, Terminal& terminal) {
    winsize size{};
    // One bad dimension discards both: 0 rows by 120 columns gives 25 by 80, not 25 by 120.
    if (terminal.fd >= 0 && sys.getWindowSize(terminal.fd, &size) == 0 && size.ws_row > 0 &&
        size.ws_col > 0) {
        terminal.rows = std::min<int>(size.ws_row, largestRows);
        terminal.columns = std::min<int>(size.ws_col, largestColumns);
    } else {
        terminal.rows = defaultRows;
        terminal.columns = defaultColumns;
    }
}

void closeTerminal(const SystemCalls& sys, Terminal& terminal) {
    if (terminal.ownsFd && terminal.fd >= 0) sys.close(terminal.fd);
    terminal.fd = -1;
    terminal.ownsFd = false;
}

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* name = nullptr;
    for (const char* entry : {lcAll, lcCtype, lang}) {
        // The first non-empty name decides alone: "C" in `lcAll` gives false even where `lang` is
        // "en_US.UTF-8".
        if (entry != nullptr && *entry != '\0') {
            name = entry;
            break;
        }
    }
    if (name == nullptr) return false;
    // The code set follows the dot: "en_US.UTF-8", "C.utf8".
    std::string_view codeSet = name;
    const auto dot = codeSet.find('.');
    if (dot == std::string_view::npos) return false;
    codeSet = codeSet.substr(dot + 1);
    // Drops a modifier: "UTF-8@euro" becomes "UTF-8". Without '@', `find` returns npos and
    // `substr` keeps the whole text.
    codeSet = codeSet.substr(0, codeSet.find('@'));
    std::string folded;
    for (char c : codeSet)
        if (c != '-') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded == "utf8";
}

}  // namespace bitrate
