#include "platform/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace bitrate {
namespace {

SignalNotes notes;
// The wake-up pipe's ends; the handlers write to the second.
int wakeReadEnd = -1;
volatile std::sig_atomic_t wakeWriteEnd = -1;

// The faults of the program itself, whose handler cannot wait for a loop to act.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// The signals other than the real-time ones whose default action ends the process.
constexpr int endingSignals[] = {
    SIGINT,    SIGTERM,   SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The dispositions of the fatal signals before ours: a fault goes on to them (the default
// action, or a sanitizer's report).
struct sigaction fatalPrevious[NSIG];

extern "C" void noteSignal(int signal) {
    switch (signal) {
        case SIGTSTP: notes.stopAsked = 1; break;
        case SIGCONT: notes.resumed = 1; break;
        case SIGWINCH: notes.resized = 1; break;
        default: notes.terminateBy = signal; break;
    }
    const int savedErrno = errno;
    if (const int end = wakeWriteEnd; end >= 0) {
        [[maybe_unused]] const ssize_t written = write(end, "", 1);
    }
    errno = savedErrno;
}

extern "C" void restoreAndFail(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    giveBackInFault();
    sigaction(signal, &fatalPrevious[signal], nullptr);
    // A fault of the processor comes again when the handler returns, and meets the previous
    // action; one that was sent (abort, raise, kill) is sent again.
    if (info == nullptr || info->si_code <= 0) raise(signal);
    errno = savedErrno;
}

void lastResortTerminate() {
    giveBackInFault();
    std::abort();
}

void replace(SavedSignalHandlers& saved, int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(signal, &action, &saved.previous[signal]) == 0) saved.replaced[signal] = true;
}

// A signal ignored at start stays ignored: the caller chose so (nohup, a background job).
// Ours goes in at once and the ignoring back where it was found, while every signal is held
// back (see installDispositions): one call for each signal that was not ignored.
void replaceUnlessIgnored(SavedSignalHandlers& saved, int signal) {
    replace(saved, signal, noteSignal);
    if (saved.replaced[signal] && saved.previous[signal].sa_handler == SIG_IGN) {
        sigaction(signal, &saved.previous[signal], nullptr);
        saved.replaced[signal] = false;
    }
}

// The note-taking handler for every signal that ends a run from outside and was not ignored.
void replaceEndingSignals(SavedSignalHandlers& saved) {
    for (const int signal : endingSignals) replaceUnlessIgnored(saved, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) replaceUnlessIgnored(saved, signal);
}

void replaceFatal(SavedSignalHandlers& saved, int signal) {
    struct sigaction action {};
    action.sa_sigaction = restoreAndFail;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    if (sigaction(signal, &action, &fatalPrevious[signal]) != 0) return;
    saved.previous[signal] = fatalPrevious[signal];
    saved.replaced[signal] = true;
}

// The wake-up pipe: the waits of the system calls poll its read end, where they can.
void giveBackWakePipe(SystemCalls& sys, void*) {
    sys.wakeFd = -1;
    // Out of the handlers' reach before it is closed: a number reused must get no byte.
    const int writeEnd = wakeWriteEnd;
    wakeWriteEnd = -1;
    close(writeEnd);
    close(wakeReadEnd);
    wakeReadEnd = -1;
}
constexpr Guard wakePipeGuard{giveBackWakePipe, nullptr, nullptr};

void takeOverWakePipe(TakeOverStack& stack) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
    wakeReadEnd = ends[0];
    wakeWriteEnd = ends[1];
    holdTakeOver(stack, {&wakePipeGuard, nullptr, {}});
    pollfd wake{wakeReadEnd, POLLIN, 0};
    SystemCalls& sys = *stack.sys;
    if (sys.poll(&wake, 1, 0) >= 0 && (wake.revents & POLLNVAL) == 0) sys.wakeFd = wakeReadEnd;
}

void handBackInterruptAction(SystemCalls& sys, const SavedSignalHandlers& saved) {
    sys.afterInterrupt = saved.previousAfterInterrupt;
    sys.interruptContext = saved.previousInterruptContext;
}

void putBackDispositions(SystemCalls& sys, void* context) {
    SavedSignalHandlers& saved = *static_cast<SavedSignalHandlers*>(context);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (saved.replaced[signal]) sigaction(signal, &saved.previous[signal], nullptr);
        saved.replaced[signal] = false;
    }
    handBackInterruptAction(sys, saved);
}

void leaveDispositions(SystemCalls& sys, void* context) {
    handBackInterruptAction(sys, *static_cast<SavedSignalHandlers*>(context));
}

constexpr Guard dispositionsPutBack{putBackDispositions, nullptr, nullptr};
constexpr Guard dispositionsLeft{leaveDispositions, nullptr, nullptr};

void installDispositions(SavedSignalHandlers& saved) {
    // Held back meanwhile, a signal that was ignored cannot reach our handler before the
    // ignoring is back, and is then dropped; any other comes to its new handler at the end.
    sigset_t every;
    sigset_t before;
    sigfillset(&every);
    const bool held = sigprocmask(SIG_BLOCK, &every, &before) == 0;
    replaceEndingSignals(saved);
    for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH}) replace(saved, signal, noteSignal);
    replace(saved, SIGPIPE, SIG_IGN);
    for (const int signal : fatalSignals) replaceFatal(saved, signal);
    if (held) sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

SignalNotes& signalNotes() { return notes; }

bool endsTheRunFromOutside(int signal) {
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) return true;
    return std::find(std::begin(endingSignals), std::end(endingSignals), signal) !=
           std::end(endingSignals);
}

void takeOverSignals(TakeOverStack& stack, SavedSignalHandlers& saved, DispositionsAtEnd atEnd) {
    takeOverWakePipe(stack);
    SystemCalls& sys = *stack.sys;
    saved.previousAfterInterrupt = sys.afterInterrupt;
    saved.previousInterruptContext = sys.interruptContext;
    installDispositions(saved);
    sys.afterInterrupt = actOnSignalNotes;
    sys.interruptContext = &stack;
    const Guard& guard = atEnd == DispositionsAtEnd::left ? dispositionsLeft : dispositionsPutBack;
    holdTakeOver(stack, {&guard, &saved, {}});
}

void takeOverEndingSignals(TakeOverStack& stack, SavedSignalHandlers& saved,
                           DispositionsAtEnd atEnd) {
    takeOverWakePipe(stack);
    SystemCalls& sys = *stack.sys;
    saved.previousAfterInterrupt = sys.afterInterrupt;
    saved.previousInterruptContext = sys.interruptContext;
    sigset_t every;
    sigset_t before;
    sigfillset(&every);
    const bool held = sigprocmask(SIG_BLOCK, &every, &before) == 0;
    replaceEndingSignals(saved);
    if (held) sigprocmask(SIG_SETMASK, &before, nullptr);
    const Guard& guard = atEnd == DispositionsAtEnd::left ? dispositionsLeft : dispositionsPutBack;
    holdTakeOver(stack, {&guard, &saved, {}});
}

void installLastResortTerminate() { std::set_terminate(lastResortTerminate); }

void endBySignal(int signal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // a signal whose default action does not end the process
}

void stopBySignal() {
    struct sigaction ours {};
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGTSTP, &byDefault, &ours);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace bitrate
