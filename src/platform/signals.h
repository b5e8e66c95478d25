#pragma once
// Signals. From outside, the handlers only leave notes; the waiting loops and the interrupt
// action of the system call seam read them and act on the run's take-overs (hand them back,
// suspend and resume them, end the process by the signal). A fatal fault of the program
// itself (SIGSEGV, SIGABRT, ...) cannot wait for a loop: its handler puts the terminal back
// at once, with async-signal-safe calls only, and lets the fault end the process as it would
// have.
#include <array>
#include <csignal>
#include <cstdint>
#include <string_view>

#include "platform/take_overs.h"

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

// The dispositions the run replaced, and the interrupt action of the system calls before
// the run's, put back at its end.
struct SavedSignalHandlers {
    // Read only where `replaced` says so: left uninitialised, 10 KB that a run need not clear.
    std::array<struct sigaction, NSIG> previous;
    std::array<bool, NSIG> replaced{};
    void (*previousAfterInterrupt)(void* context) = nullptr;
    void* previousInterruptContext = nullptr;
};

// What becomes of the dispositions at the end of the run: put back as they were, or, for a
// process about to end (whose end drops them), left in place; a signal that comes after
// that is noted and goes no further.
enum class DispositionsAtEnd : std::uint8_t { putBack, left };

// Takes the signals over, each part held on `stack` as it is taken. First the wake-up pipe
// that every handler writes a byte into after its note (`sys.wakeFd`, where the system can
// poll it: a wait that polls it cannot miss a signal that came just before); it is closed at
// the end. Then the dispositions: the note-taking handlers (without SA_RESTART, so that
// blocking calls return EINTR and the notes are read at once) for every signal of
// `endsTheRunFromOutside` that was not ignored at start (a run under nohup keeps ignoring
// SIGHUP), and for SIGTSTP, SIGCONT and SIGWINCH; the fatal-fault handlers, which walk the
// stack's fault path (`giveBackInFault`) and let the fault go on; SIGPIPE ignored, so that a
// closed pipe is a failed write rather than a killed process; and `actOnSignalNotes` as the
// system calls' interrupt action.
void takeOverSignals(TakeOverStack& stack, SavedSignalHandlers& saved, DispositionsAtEnd atEnd);

// For a process that answers on the command line and takes nothing else over: the wake-up
// pipe and the note-taking handlers of the signals of `endsTheRunFromOutside` alone (those
// not ignored at start), held on `stack`, so that what the process holds can go out before
// it ends by the signal. SIGPIPE, the stop signals, the faults and the system calls'
// interrupt action stay as they are: the caller acts on the notes.
void takeOverEndingSignals(TakeOverStack& stack, SavedSignalHandlers& saved,
                           DispositionsAtEnd atEnd);

// Makes std::terminate walk the fault path (`giveBackInFault`) and abort, for the whole
// process.
void installLastResortTerminate();

// Ends the process by `signal` with its default action, after the caller has handed back
// everything.
[[noreturn]] void endBySignal(int signal);

// Stops the process by SIGTSTP's default action; returns once it is continued.
void stopBySignal();

}  // namespace bitrate
