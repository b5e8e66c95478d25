#pragma once
// The one terminal that is both the screen and the keyboard: the controlling terminal
// (/dev/tty), or where that cannot be opened, standard output's or standard input's
// terminal. Without any (cron, CI, a detached job) `fd` is -1: the screen is a model
// nobody sees and there is no keyboard. The renderer draws on `fd`; the keyboard reads it.
#include "platform/system_calls.h"

namespace bitrate {

struct Terminal {
    int fd = -1;
    bool ownsFd = false;  // opened here (/dev/tty): closed by `closeTerminal`
    // Opened here without blocking: a write is tried at once and waits only when it is full.
    Blocking blocking = Blocking::mayBlock;
    bool utf8 = false;  // the locale is UTF-8: code page 437 glyphs can be shown
    int rows = 25;      // the terminal's size now; re-read after a resize
    int columns = 80;
};

constexpr int defaultRows = 25;
constexpr int defaultColumns = 80;
// A larger size is surely misreported; the screen model of one that large would not fit.
constexpr int largestRows = 1000;
constexpr int largestColumns = 1000;

// Finds the terminal and its size. `utf8` comes from the locale (`localeIsUtf8`).
Terminal openTerminal(const SystemCalls& sys, bool utf8);

// Reads the size again (TIOCGWINSZ); a size that cannot be read, or 0 in either
// dimension, is 80 x 25; beyond 1000 rows or columns it is taken as 1000.
void readTerminalSize(const SystemCalls& sys, Terminal& terminal);

// Closes the descriptor if `openTerminal` opened it; safe to call twice.
void closeTerminal(const SystemCalls& sys, Terminal& terminal);

// Whether the locale named by the environment (LC_ALL, else LC_CTYPE, else LANG; the first
// that is set and not empty) uses UTF-8. Null pointers stand for unset entries.
bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace bitrate
