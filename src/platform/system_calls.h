#pragma once
// The one seam through which the system reaches the operating system. Every call the
// platform layer makes goes through a `SystemCalls` table, so that tests can replace any
// entry to inject EINTR, short writes, EIO or a missing terminal. The `retrying` wrappers
// below are what the rest of the code calls.
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

namespace bitrate {

struct SystemCalls {
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    ssize_t (*write)(int fd, const void* buffer, std::size_t count);
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*isTerminal)(int fd);                                        // isatty
    int (*getAttributes)(int fd, termios* settings);                  // tcgetattr
    int (*setAttributes)(int fd, int when, const termios* settings);  // tcsetattr
    int (*getWindowSize)(int fd, winsize* size);                      // ioctl TIOCGWINSZ
    int (*bytesWaiting)(int fd, int* count);                          // ioctl FIONREAD
    int (*discardInput)(int fd);                                      // tcflush TCIFLUSH
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMilliseconds);
    std::int64_t (*monotonicNanoseconds)();  // clock_gettime MONOTONIC
    // Called after every EINTR, before the call is retried: the run frame acts here on the
    // notes its signal handlers left (a termination or a stop asked for from outside, a
    // resize). May not return.
    void (*afterInterrupt)(void* context);
    void* interruptContext;
    // Readable once a signal handler has left a note (see signals.h): every wait polls it
    // too, so that a signal that comes just before a wait begins still ends the wait.
    int wakeFd = -1;
};

// The real calls of this process.
SystemCalls posixSystemCalls();

// EINTR is retried; every other result is returned as the call gave it.
ssize_t readRetrying(const SystemCalls& sys, int fd, void* buffer, std::size_t count);
int openRetrying(const SystemCalls& sys, const char* path, int flags, mode_t mode);
// As `openRetrying`, but never gives the number of a closed standard handle (0 to 2), so
// that a handle closed at start stays closed: a write to it fails instead of reaching the
// file opened here.
int openAboveStandardHandles(const SystemCalls& sys, const char* path, int flags, mode_t mode);
int setAttributesRetrying(const SystemCalls& sys, int fd, int when, const termios* settings);
ssize_t writeRetrying(const SystemCalls& sys, int fd, const void* buffer, std::size_t count);
// Writes all `count` bytes, retrying EINTR and continuing after short writes; returns
// `count`, or -1 with errno set when a write fails or writes nothing.
ssize_t writeAll(const SystemCalls& sys, int fd, const void* buffer, std::size_t count);
// An interrupted poll, or one woken by a signal's note, acts on the notes and is reported as
// a timeout (0), so that waiting loops recompute their deadline and look again.
int pollOnce(const SystemCalls& sys, pollfd* fds, nfds_t count, int timeoutMilliseconds);

}  // namespace bitrate
