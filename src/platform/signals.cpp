#include "platform/signals.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace bitrate {
namespace {

SignalNotes notes;
int wakePipe[2] = {-1, -1};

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

void closeWakePipe() {
    for (int& end : wakePipe) {
        if (end >= 0) close(end);
        end = -1;
    }
}

void replace(int signal, void (*handler)(int), struct sigaction& saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, &saved);
}

}  // namespace

SignalNotes& signalNotes() { return notes; }

int signalWakeFd() { return wakePipe[0]; }

void installSignalHandlers(SavedSignalHandlers& saved) {
    if (saved.installed) return;
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    replace(SIGINT, noteSignal, saved.interrupt);
    replace(SIGTERM, noteSignal, saved.terminate);
    replace(SIGHUP, noteSignal, saved.hangUp);
    replace(SIGQUIT, noteSignal, saved.quit);
    replace(SIGTSTP, noteSignal, saved.terminalStop);
    replace(SIGCONT, noteSignal, saved.resume);
    replace(SIGWINCH, noteSignal, saved.resize);
    replace(SIGPIPE, SIG_IGN, saved.pipe);
    saved.installed = true;
}

void restoreSignalHandlers(SavedSignalHandlers& saved) {
    if (!saved.installed) return;
    sigaction(SIGINT, &saved.interrupt, nullptr);
    sigaction(SIGTERM, &saved.terminate, nullptr);
    sigaction(SIGHUP, &saved.hangUp, nullptr);
    sigaction(SIGQUIT, &saved.quit, nullptr);
    sigaction(SIGTSTP, &saved.terminalStop, nullptr);
    sigaction(SIGCONT, &saved.resume, nullptr);
    sigaction(SIGWINCH, &saved.resize, nullptr);
    sigaction(SIGPIPE, &saved.pipe, nullptr);
    closeWakePipe();
    saved.installed = false;
}

void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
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
