#pragma once
// Signals from outside. The handlers only leave notes; the waiting loops and the interrupt
// action of the system call seam read them and act (restore the terminal, stop, redraw).
#include <csignal>

namespace bitrate {

struct SignalNotes {
    volatile std::sig_atomic_t terminateBy = 0;  // SIGINT, SIGTERM, SIGHUP or SIGQUIT
    volatile std::sig_atomic_t stopAsked = 0;    // SIGTSTP
    volatile std::sig_atomic_t resumed = 0;      // SIGCONT
    volatile std::sig_atomic_t resized = 0;      // SIGWINCH
};

// The one set of notes of the process: a signal handler can reach nothing else.
SignalNotes& signalNotes();

// The dispositions the run replaced, put back at its end.
struct SavedSignalHandlers {
    struct sigaction interrupt, terminate, hangUp, quit, terminalStop, resume, resize, pipe;
    bool installed = false;
};

// Installs the note-taking handlers (without SA_RESTART, so that blocking calls return
// EINTR and the notes are read at once) and ignores SIGPIPE, so that a closed pipe is a
// failed write rather than a killed process.
void installSignalHandlers(SavedSignalHandlers& saved);
void restoreSignalHandlers(SavedSignalHandlers& saved);

// The read end of the pipe each handler writes a byte into after its note (-1 before the
// handlers are installed): a wait that polls it cannot miss a signal that came just before.
int signalWakeFd();

// Ends the process by `signal` with its default action, after the caller has handed back
// everything.
[[noreturn]] void endBySignal(int signal);

// Stops the process by SIGTSTP's default action; returns once it is continued.
void stopBySignal();

}  // namespace bitrate
