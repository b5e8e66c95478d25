#pragma once
// Signals. From outside, the handlers only leave notes; the waiting loops and the interrupt
// action of the system call seam read them and act (restore the terminal, stop, redraw, end
// the process by the signal). A fatal fault of the program itself (SIGSEGV, SIGABRT, ...)
// cannot wait for a loop: its handler puts the terminal's settings back at once, with
// async-signal-safe calls only, and lets the fault end the process as it would have.
#include <array>
#include <csignal>
#include <cstddef>
#include <string_view>
#include <termios.h>

namespace bitrate {

struct SignalNotes {
    volatile std::sig_atomic_t terminateBy = 0;  // a signal whose default action ends the process
    volatile std::sig_atomic_t stopAsked = 0;    // SIGTSTP
    volatile std::sig_atomic_t resumed = 0;      // SIGCONT
    volatile std::sig_atomic_t resized = 0;      // SIGWINCH
};

// The one set of notes of the process: a signal handler can reach nothing else.
SignalNotes& signalNotes();

// Whether `signal`'s default action ends the process and a run takes it as an ending from
// outside: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGXFSZ, SIGPWR, SIGSTKFLT, SIGIO and SIGRTMIN to SIGRTMAX.
bool endsTheRunFromOutside(int signal);

// The dispositions the run replaced, put back at its end.
struct SavedSignalHandlers {
    // Read only where `replaced` says so: left uninitialised, 10 KB that a run need not clear.
    std::array<struct sigaction, NSIG> previous;
    std::array<bool, NSIG> replaced{};
    bool installed = false;
};

// Installs the note-taking handlers (without SA_RESTART, so that blocking calls return
// EINTR and the notes are read at once) for every signal of `endsTheRunFromOutside` that
// was not ignored at start (a run under nohup keeps ignoring SIGHUP), and for SIGTSTP,
// SIGCONT and SIGWINCH; the last-resort handlers for the fatal faults; and ignores SIGPIPE, so that a closed pipe is a failed write rather than
// a killed process.
void installSignalHandlers(SavedSignalHandlers& saved);
// Puts back the dispositions the handlers replaced, forgets the last resort's restore and
// closes the wake-up pipe.
void restoreSignalHandlers(SavedSignalHandlers& saved);
// As `restoreSignalHandlers`, but leaves our dispositions in place: for a process about to
// end, whose end drops them. A signal that comes after this is noted and goes no further.
void leaveSignalHandlers(SavedSignalHandlers& saved);

// The read end of the pipe each handler writes a byte into after its note (-1 before the
// handlers are installed): a wait that polls it cannot miss a signal that came just before.
int signalWakeFd();

// What the last resort puts back when the program fails: `settings` on the terminal
// `settingsFd` (-1: none), then `bytes` (at most `lastResortBytesSize`; the cursor shown in
// the user's shape) written to `terminalFd` (-1: none). Kept in this process's own memory,
// so that a handler can reach it; forgotten by `forgetLastResortRestore`.
constexpr std::size_t lastResortBytesSize = 64;
void keepLastResortRestore(int settingsFd, const termios& settings, int terminalFd,
                           std::string_view bytes);
void forgetLastResortRestore();
// Bytes the last resort writes to the terminal before those above, while the run keeps the
// terminal in a state of its own (the keyboard protocol's flags pushed); empty: none. At
// most `lastResortBytesSize`.
void keepLastResortTerminalBytes(std::string_view bytes);

// The last resort for an ending that cannot be handed back in order: the kept restore,
// then abort (status 134).
[[noreturn]] void abortAfterLastResortRestore();

// The line on standard error when memory ran out where not even its report can be made.
constexpr std::string_view outOfMemoryLine = "bitrate: out of memory\n";

// Makes std::terminate the last resort, for the whole process: the kept restore, then
// abort.
void installLastResortTerminate();

// Ends the process by `signal` with its default action, after the caller has handed back
// everything.
[[noreturn]] void endBySignal(int signal);

// Stops the process by SIGTSTP's default action; returns once it is continued.
void stopBySignal();

}  // namespace bitrate
