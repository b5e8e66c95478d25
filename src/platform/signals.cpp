#include "platform/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace bitrate {
namespace {

SignalNotes notes;
int wakePipe[2] = {-1, -1};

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

// What the last resort puts back; written only while `armed` is 0, so a handler never
// sees half of it.
struct LastResortRestore {
    volatile std::sig_atomic_t armed = 0;
    int settingsFd = -1;
    termios settings{};
    int terminalFd = -1;
    char bytes[lastResortBytesSize] = {};
    std::size_t length = 0;
    char firstBytes[lastResortBytesSize] = {};
    std::size_t firstLength = 0;
};
LastResortRestore lastResort;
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
    if (wakePipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = write(wakePipe[1], "", 1);
    }
    errno = savedErrno;
}

// Async-signal-safe: tcsetattr and write only.
void putBackLastResort() {
    if (lastResort.armed == 0) return;
    if (lastResort.settingsFd >= 0) tcsetattr(lastResort.settingsFd, TCSANOW, &lastResort.settings);
    if (lastResort.terminalFd < 0) return;
    if (lastResort.firstLength > 0) {
        [[maybe_unused]] const ssize_t written =
            write(lastResort.terminalFd, lastResort.firstBytes, lastResort.firstLength);
    }
    if (lastResort.length > 0) {
        [[maybe_unused]] const ssize_t written =
            write(lastResort.terminalFd, lastResort.bytes, lastResort.length);
    }
}

extern "C" void restoreAndFail(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    putBackLastResort();
    sigaction(signal, &fatalPrevious[signal], nullptr);
    // A fault of the processor comes again when the handler returns, and meets the previous
    // action; one that was sent (abort, raise, kill) is sent again.
    if (info == nullptr || info->si_code <= 0) raise(signal);
    errno = savedErrno;
}

void lastResortTerminate() { abortAfterLastResortRestore(); }

void closeWakePipe() {
    for (int& end : wakePipe) {
        if (end >= 0) close(end);
        end = -1;
    }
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
// back (see installSignalHandlers): one call for each signal that was not ignored.
void replaceUnlessIgnored(SavedSignalHandlers& saved, int signal) {
    replace(saved, signal, noteSignal);
    if (saved.replaced[signal] && saved.previous[signal].sa_handler == SIG_IGN) {
        sigaction(signal, &saved.previous[signal], nullptr);
        saved.replaced[signal] = false;
    }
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

}  // namespace

SignalNotes& signalNotes() { return notes; }

int signalWakeFd() { return wakePipe[0]; }

bool endsTheRunFromOutside(int signal) {
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) return true;
    return std::find(std::begin(endingSignals), std::end(endingSignals), signal) !=
           std::end(endingSignals);
}

void installSignalHandlers(SavedSignalHandlers& saved) {
    if (saved.installed) return;
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    // Held back meanwhile, a signal that was ignored cannot reach our handler before the
    // ignoring is back, and is then dropped; any other comes to its new handler at the end.
    sigset_t every;
    sigset_t before;
    sigfillset(&every);
    const bool held = sigprocmask(SIG_BLOCK, &every, &before) == 0;
    for (const int signal : endingSignals) replaceUnlessIgnored(saved, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) replaceUnlessIgnored(saved, signal);
    for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH}) replace(saved, signal, noteSignal);
    replace(saved, SIGPIPE, SIG_IGN);
    for (const int signal : fatalSignals) replaceFatal(saved, signal);
    if (held) sigprocmask(SIG_SETMASK, &before, nullptr);
    saved.installed = true;
}

void restoreSignalHandlers(SavedSignalHandlers& saved) {
    if (!saved.installed) return;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (saved.replaced[signal]) sigaction(signal, &saved.previous[signal], nullptr);
        saved.replaced[signal] = false;
    }
    leaveSignalHandlers(saved);
}

void leaveSignalHandlers(SavedSignalHandlers& saved) {
    if (!saved.installed) return;
    forgetLastResortRestore();
    closeWakePipe();
    saved.installed = false;
}

void keepLastResortRestore(int settingsFd, const termios& settings, int terminalFd,
                           std::string_view bytes) {
    lastResort.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    lastResort.settingsFd = settingsFd;
    lastResort.settings = settings;
    lastResort.terminalFd = terminalFd;
    lastResort.length = std::min(bytes.size(), lastResortBytesSize);
    std::memcpy(lastResort.bytes, bytes.data(), lastResort.length);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    lastResort.armed = 1;
}

void keepLastResortTerminalBytes(std::string_view bytes) {
    const std::sig_atomic_t armed = lastResort.armed;
    lastResort.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    lastResort.firstLength = std::min(bytes.size(), lastResortBytesSize);
    if (lastResort.firstLength > 0)
        std::memcpy(lastResort.firstBytes, bytes.data(), lastResort.firstLength);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    lastResort.armed = armed;
}

void forgetLastResortRestore() {
    lastResort.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void installLastResortTerminate() { std::set_terminate(lastResortTerminate); }

void abortAfterLastResortRestore() {
    putBackLastResort();
    std::abort();
}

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
