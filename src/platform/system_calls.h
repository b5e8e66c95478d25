#pragma once
// The one seam through which the system reaches the operating system. Every call the
// platform layer makes goes through a `SystemCalls` table, so that tests can replace any
// entry to inject EINTR, short writes, EIO or a missing terminal. The `retrying` wrappers
// below are what the rest of the code calls.
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

namespace bitrate {

// A program to start as a child: in a process group of its own, so that a stop or an
// ending reaches it and everything it started; with `descriptors[i]` as its descriptor i
// (-1: /dev/null), every other descriptor closed, and the signals' default actions.
struct ChildSpawn {
    const char* path;
    char* const* arguments;    // ends with a null pointer, the program's name first
    char* const* environment;  // likewise
    int descriptors[4];        // standard input, output, error, and one for the child's reports
};

struct SystemCalls {
    // The calls, each given the table's `context` first: the real ones ignore it, a fake
    // finds its own state there. Reached through the members of the same names below.
    struct Table {
        ssize_t (*read)(void* context, int fd, void* buffer, std::size_t count);
        ssize_t (*write)(void* context, int fd, const void* buffer, std::size_t count);
        int (*open)(void* context, const char* path, int flags, mode_t mode);
        int (*close)(void* context, int fd);
        int (*isTerminal)(void* context, int fd);                        // isatty
        int (*getAttributes)(void* context, int fd, termios* settings);  // tcgetattr
        int (*setAttributes)(void* context, int fd, int when, const termios* settings);
        int (*getWindowSize)(void* context, int fd, winsize* size);  // ioctl TIOCGWINSZ
        int (*bytesWaiting)(void* context, int fd, int* count);      // ioctl FIONREAD
        int (*discardInput)(void* context, int fd);                  // tcflush TCIFLUSH
        int (*poll)(void* context, pollfd* fds, nfds_t count, int timeoutMilliseconds);
        std::int64_t (*monotonicNanoseconds)(void* context);  // clock_gettime MONOTONIC
        int (*fileStatus)(void* context, const char* path, struct stat* status);  // stat
        int (*descriptorStatus)(void* context, int fd, struct stat* status);      // fstat
        ssize_t (*readAt)(void* context, int fd, void* buffer, std::size_t count,
                          off_t offset);  // pread
        // Child processes and the files a run makes of its own.
        int (*spawn)(void* context, const ChildSpawn* request, pid_t* child);         // posix_spawn
        pid_t (*waitForChild)(void* context, pid_t child, int* status, int options);  // waitpid
        int (*signalGroup)(void* context, pid_t group, int signal);     // kill(-group, signal)
        int (*makePipe)(void* context, int ends[2]);                    // pipe2 O_CLOEXEC
        int (*accessible)(void* context, const char* path, int mode);   // access
        int (*makeTemporaryFolder)(void* context, char* pathTemplate);  // mkdtemp, in place
        int (*removeFile)(void* context, const char* path);             // unlink
        int (*removeFolder)(void* context, const char* path);           // rmdir
        // rename; with `replace` false it never takes the place of an existing file (EEXIST).
        int (*renameFile)(void* context, const char* from, const char* to, bool replace);
        // Calls `each` with every name in the folder but "." and ".." (opendir, readdir).
        int (*listFolder)(void* context, const char* path, void (*each)(void*, const char*),
                          void* eachContext);
    };
    Table table;
    void* context = nullptr;
    // Called after every EINTR, before the call is retried: the run frame acts here on the
    // notes its signal handlers left (a termination or a stop asked for from outside, a
    // resize). May not return.
    void (*afterInterrupt)(void* context);
    void* interruptContext;
    // Readable once a signal handler has left a note (see signals.h): every wait polls it
    // too, so that a signal that comes just before a wait begins still ends the wait.
    int wakeFd = -1;
    // Monotonic nanoseconds after which a write that has to wait for room gives up
    // (ETIMEDOUT); 0: a write waits as long as it takes. An ending by a signal sets it, so
    // that a full pipe or a stalled terminal cannot hold the ending up.
    std::int64_t writesGiveUpAt = 0;

    ssize_t read(int fd, void* buffer, std::size_t count) const {
        return table.read(context, fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) const {
        return table.write(context, fd, buffer, count);
    }
    int open(const char* path, int flags, mode_t mode) const {
        return table.open(context, path, flags, mode);
    }
    int close(int fd) const { return table.close(context, fd); }
    int isTerminal(int fd) const { return table.isTerminal(context, fd); }
    int getAttributes(int fd, termios* settings) const {
        return table.getAttributes(context, fd, settings);
    }
    int setAttributes(int fd, int when, const termios* settings) const {
        return table.setAttributes(context, fd, when, settings);
    }
    int getWindowSize(int fd, winsize* size) const {
        return table.getWindowSize(context, fd, size);
    }
    int bytesWaiting(int fd, int* count) const { return table.bytesWaiting(context, fd, count); }
    int discardInput(int fd) const { return table.discardInput(context, fd); }
    int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) const {
        return table.poll(context, fds, count, timeoutMilliseconds);
    }
    std::int64_t monotonicNanoseconds() const { return table.monotonicNanoseconds(context); }
    int fileStatus(const char* path, struct stat* status) const {
        return table.fileStatus(context, path, status);
    }
    int descriptorStatus(int fd, struct stat* status) const {
        return table.descriptorStatus(context, fd, status);
    }
    ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset) const {
        return table.readAt(context, fd, buffer, count, offset);
    }
    int spawn(const ChildSpawn& request, pid_t* child) const {
        return table.spawn(context, &request, child);
    }
    pid_t waitForChild(pid_t child, int* status, int options) const {
        return table.waitForChild(context, child, status, options);
    }
    int signalGroup(pid_t group, int signal) const {
        return table.signalGroup(context, group, signal);
    }
    int makePipe(int ends[2]) const { return table.makePipe(context, ends); }
    int accessible(const char* path, int mode) const {
        return table.accessible(context, path, mode);
    }
    int makeTemporaryFolder(char* pathTemplate) const {
        return table.makeTemporaryFolder(context, pathTemplate);
    }
    int removeFile(const char* path) const { return table.removeFile(context, path); }
    int removeFolder(const char* path) const { return table.removeFolder(context, path); }
    int renameFile(const char* from, const char* to, bool replace) const {
        return table.renameFile(context, from, to, replace);
    }
    int listFolder(const char* path, void (*each)(void*, const char*), void* eachContext) const {
        return table.listFolder(context, path, each, eachContext);
    }
};

// The real calls of this process.
SystemCalls posixSystemCalls();

// Fills each standard handle (0 to 2) that is closed with /dev/null opened the other way
// round: standard input write-only, output and error read-only. Called before anything else
// is opened, so that no pipe or file of the run takes a standard handle's number (a wake-up
// pipe polled as the keyboard, a terminal written to as standard output) and the handle's
// reads or writes fail (EBADF) as they would have closed.
void fillClosedStandardHandles(const SystemCalls& sys);

// EINTR is retried; every other result is returned as the call gave it.
ssize_t readRetrying(const SystemCalls& sys, int fd, void* buffer, std::size_t count);
ssize_t readAtRetrying(const SystemCalls& sys, int fd, void* buffer, std::size_t count,
                       off_t offset);
int openRetrying(const SystemCalls& sys, const char* path, int flags, mode_t mode);
// As `openRetrying`, but never gives the number of a closed standard handle (0 to 2), so
// that a handle closed at start stays closed: a write to it fails instead of reaching the
// file opened here.
int openAboveStandardHandles(const SystemCalls& sys, const char* path, int flags, mode_t mode);
int setAttributesRetrying(const SystemCalls& sys, int fd, int when, const termios* settings);
ssize_t writeRetrying(const SystemCalls& sys, int fd, const void* buffer, std::size_t count);
// Waits in `pollOnce` (so signals are acted on) until `fd` is readable or at its end, then
// reads: a blocking descriptor never holds a signal up.
ssize_t readWhenReady(const SystemCalls& sys, int fd, void* buffer, std::size_t count);
// Waits in `pollOnce` until `fd` has room for a write, at most until `giveUpAt` (monotonic
// nanoseconds, 0: no limit) and `sys.writesGiveUpAt`. False with errno set (ETIMEDOUT)
// when the time is up or the poll fails.
bool waitForRoom(const SystemCalls& sys, int fd, std::int64_t giveUpAt = 0);
// Milliseconds from now until `deadline` (monotonic nanoseconds), rounded up; 0 once it
// has passed.
int millisecondsUntil(const SystemCalls& sys, std::int64_t deadline);
// Whether a write to a descriptor can block: `never` for one opened O_NONBLOCK, which
// gives EAGAIN when it is full.
enum class Blocking : std::uint8_t { mayBlock, never };
// Writes all `count` bytes, each piece only once `waitForRoom` says there is room and no
// larger than a pipe takes at once, so that a write never blocks; retries EINTR and EAGAIN
// and continues after short writes. A descriptor that never blocks is written at once, in
// as few writes as it takes, and waited for only when it is full: one system call for a
// write that fits. Returns `count`, or -1 with errno set when a write fails, writes nothing
// or waited until `sys.writesGiveUpAt`.
ssize_t writeAll(const SystemCalls& sys, int fd, const void* buffer, std::size_t count,
                 Blocking blocking = Blocking::mayBlock);

// Whether `fd` is a regular file: one that poll always finds writable and a write never
// leaves waiting for room.
bool isRegularFile(const SystemCalls& sys, int fd);

// An interrupted poll, or one woken by a signal's note, acts on the notes and is reported as
// a timeout (0), so that waiting loops recompute their deadline and look again.
int pollOnce(const SystemCalls& sys, pollfd* fds, nfds_t count, int timeoutMilliseconds);

}  // namespace bitrate
