#pragma once
// An operating system in memory for unit tests, reached through the `SystemCalls` seam.
//
//   FakeSystem fake;
//   int tty = fake.addTerminal("/dev/tty");   // a terminal that opening /dev/tty gives
//   fake.descriptor(tty).input = "12\r";      // keys waiting (FIONREAD counts them)
//   fake.setStandardHandles(tty, tty);        // fds 0, 1: the terminal (or files, pipes)
//   const SystemCalls sys = fake.calls();
//   ... run the code under test with `sys` ...
//   fake.descriptor(tty).output               // every byte written to it
//
// Descriptors are plain records: files, pipes and terminals differ only in their fields.
// Paths name files (created by open with O_CREAT), directories, or a prepared descriptor.
// Faults are injected per call (`failNext`), and a full or short-writing descriptor is a
// setting of the descriptor. The monotonic clock only moves when a test moves it or when
// a call would wait: `poll` with a timeout and a `read` that would block move it forward,
// to the next scheduled input (or signal, which ends a waiting poll with EINTR) if that
// comes first.
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace bitrate {

enum class FakeCall : std::uint8_t {
    read,
    write,
    open,
    close,
    isTerminal,
    getAttributes,
    setAttributes,
    getWindowSize,
    bytesWaiting,
    poll,
    readAt,
};

struct FakeDescriptor {
    bool terminal = false;        // isatty says yes; termios and the window size apply
    std::string input;            // bytes still to read; `read` takes them from the front
    std::string output;           // every byte written (for a path's file: also in `files`)
    std::string* file = nullptr;  // a file opened by path: writes append to its contents,
                                  // reads give them as they were when it was opened
    bool regularFile = false;     // fstat calls it a regular file, as one opened by path
    int accessMode = O_RDWR;      // as opened: a read of O_WRONLY, a write of O_RDONLY is EBADF
    bool directory = false;       // fstat calls it a directory: one a directory's path opened
    // Bytes the descriptor still accepts; a write beyond gets `fullError` (ENOSPC: a full
    // disk; EPIPE: a closed pipe; EAGAIN: a device that takes nothing for now, which poll
    // never finds writable) once nothing fits.
    std::size_t room = SIZE_MAX;
    int fullError = 0;
    std::size_t mostPerWrite = SIZE_MAX;  // short writes: at most this many bytes at once
    winsize size{25, 80, 0, 0};
    termios settings{};
    // A poll that would wait for ever, with the input read and nothing more on its way,
    // finds the descriptor hung up (POLLHUP): a terminal that went away.
    bool hangsUpWhenDrained = false;
    // From this moment of the clock the terminal is gone (its other side closed), as Linux
    // shows it: a poll finds it hung up at once (POLLHUP, POLLERR and the events asked for),
    // counting its bytes and writing fail (EIO), a read gives the end of input.
    std::int64_t hangsUpAt = INT64_MAX;
    std::size_t largestRead = 0;  // the most bytes one read asked for
    int writes = 0;               // the write calls made to it
};

// A key or a piece of input that arrives on a descriptor at a moment of the fake clock.
struct ScheduledInput {
    std::int64_t at;
    int fd;
    std::string bytes;
};

struct FakeFile {
    std::string contents;
    bool directory = false;
    int openError = 0;    // errno that opening the path gives (EACCES, ENXIO, ...); 0: none
    int descriptor = -1;  // a prepared descriptor that opening the path gives (a terminal)
};

struct SetAttributesCall {
    int fd;
    int when;
    termios settings;
};

class FakeSystem {
public:
    FakeSystem() = default;
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    // The seam's table; every entry reaches this fake.
    SystemCalls calls() const;

    // A new descriptor (fds from 10 up, or `fd` itself when given). A terminal starts
    // 80 x 25 with settings of a cooked terminal (ICANON, ECHO, ISIG, ICRNL, IXON).
    int addDescriptor(FakeDescriptor descriptor = {}, int fd = -1);
    int addTerminal(const std::string& path = "/dev/tty");
    FakeDescriptor& descriptor(int fd);
    bool isOpen(int fd) const;
    // fds 0 and 1 share the records of `input` and `output` (-1: closed), as after dup2.
    void setStandardHandles(int input, int output);

    std::map<std::string, FakeFile> files;
    // Opening a path gives a closed fd 0, 1 or 2 first, as the system gives the lowest.
    bool reuseClosedStandardHandles = false;

    // The next `times` calls of `call` (on `fd`, or on any when -1) fail with `error`.
    void failNext(FakeCall call, int error, int times = 1, int fd = -1);

    std::int64_t now = 0;  // the monotonic clock, in nanoseconds
    // How long each system call takes on the clock: none by default, so that the clock moves
    // only in waits; a test of a wait that must sleep gives calls a cost, so that a wait that
    // spins instead still comes to its end.
    std::int64_t systemCallNanoseconds = 0;
    void advance(std::int64_t nanoseconds) { now += nanoseconds; }
    void scheduleInput(std::int64_t at, int fd, std::string bytes);
    // A signal at a moment of the clock: a poll that waits (a timeout other than 0) when it
    // comes ends there with EINTR; one already past ends the next such poll at once.
    void scheduleInterrupt(std::int64_t at);

    std::vector<SetAttributesCall> setAttributesCalls;
    int systemCalls = 0;                // calls through the seam but the clock's
    int interruptsSeen = 0;             // calls of `afterInterrupt`
    std::function<void()> onInterrupt;  // what `afterInterrupt` does besides counting

    // For the entries of `calls()`.
    ssize_t read(int fd, void* buffer, std::size_t count);
    ssize_t write(int fd, const void* buffer, std::size_t count);
    int open(const char* path, int flags, mode_t mode);
    int fileStatus(const char* path, struct stat* status);
    int descriptorStatus(int fd, struct stat* status);
    ssize_t readAt(int fd, void* buffer, std::size_t count, off_t offset);
    int accessible(const char* path, int mode);
    int close(int fd);
    int isTerminal(int fd);
    int getAttributes(int fd, termios* settings);
    int setAttributes(int fd, int when, const termios* settings);
    int getWindowSize(int fd, winsize* size);
    int bytesWaiting(int fd, int* count);
    int discardInput(int fd);
    int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds);
    void afterInterrupt();

private:
    struct Fault {
        FakeCall call;
        int error;
        int times;
        int fd;
    };
    bool injected(FakeCall call, int fd);  // sets errno and consumes a fault when one applies
    void deliverArrived();
    int hangUpOrFail(pollfd* fds, nfds_t count);  // a poll that would wait for ever
    FakeDescriptor* find(int fd);
    int freeDescriptor();

    std::map<int, std::shared_ptr<FakeDescriptor>> descriptors_;  // several fds may share one
    std::deque<ScheduledInput> scheduled_;
    std::deque<std::int64_t> interrupts_;
    std::vector<Fault> faults_;
    int nextFd_ = 10;
};

}  // namespace bitrate
