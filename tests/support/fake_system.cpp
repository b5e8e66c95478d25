/*
 * Answers the system calls of the code under test from records in memory. `calls()` makes a table
 * whose context is this fake; most working entries go through `counted`, which charges the call to
 * the clock, and on to a member that typically looks for an injected fault, finds the descriptor
 * and acts on its record. Records are held by shared pointers, so several fds can see the same
 * input and output. Scheduled input, interrupts and hang-ups depend on `now`, which a waiting
 * `read` or `poll` moves forward instead of sleeping.
 */
#include "support/fake_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace bitrate {
namespace {

// The seam hands every call the table's context: the fake that made the table.
FakeSystem& fake(void* context) { return *static_cast<FakeSystem*>(context); }

// The fake, for a call that is a system call (the clock is read without one, in the vDSO).
FakeSystem& counted(void* context) {
    // The cost is added before the call does its work, so input or a hang-up that falls due within
    // that time is already there for this call, and a poll's deadline counts from the moment after
    // it.
    FakeSystem& system = fake(context);
    ++system.systemCalls;
    system.now += system.systemCallNanoseconds;
    return system;
}

// Being 64 bits wide, it widens poll's int timeout before the product is formed: 5000 ms gives
// 5'000'000'000 ns, more than 32 bits hold.
constexpr std::int64_t nanosecondsPerMillisecond = 1'000'000;

termios cookedSettings() {
    termios settings{};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN | ECHOE;
    settings.c_cflag = CS8 | CREAD;
    settings.c_cc[VERASE] = 0x7F;
    settings.c_cc[VINTR] = 0x03;
    settings.c_cc[VMIN] = 1;
    return settings;
}

// A descriptor that takes nothing more and would make a writer wait.
bool blocksWrites(const FakeDescriptor& d) { return d.room == 0 && d.fullError == EAGAIN; }

// The int -1 converts to -1 in `ssize_t` and `pid_t` too, so calls of these return types can share
// it.
int fail(int error) {
    errno = error;
    return -1;
}

// The comparison must include equality: `poll` moves the clock exactly to `hangsUpAt`, and its
// next pass has to find the descriptor gone.
bool hungUp(const FakeDescriptor& d, std::int64_t now) { return d.hangsUpAt <= now; }

}  // namespace

// The table keeps a plain pointer to this fake, which must outlive every copy of the result. The
// cast drops const because the entries change the fake although making the table does not.
SystemCalls FakeSystem::calls() const {
    SystemCalls sys{};
    sys.context = const_cast<FakeSystem*>(this);
    SystemCalls::Table& table = sys.table;
    // The lambdas of the table capture nothing; the fake reaches them only through `self`.
    table.read = [](void* self, int fd, void* buffer, std::size_t count) {
        return counted(self).read(fd, buffer, count);
    };
    table.write = [](void* self, int fd, const void* buffer, std::size_t count) {
        return counted(self).write(fd, buffer, count);
    };
    table.open = [](void* self, const char* path, int flags, mode_t mode) {
        return counted(self).open(path, flags, mode);
    };
    table.close = [](void* self, int fd) { return counted(self).close(fd); };
    table.isTerminal = [](void* self, int fd) { return counted(self).isTerminal(fd); };
    table.getAttributes = [](void* self, int fd, termios* settings) {
        return counted(self).getAttributes(fd, settings);
    };
    table.setAttributes = [](void* self, int fd, int when, const termios* settings) {
        return counted(self).setAttributes(fd, when, settings);
    };
    table.getWindowSize = [](void* self, int fd, winsize* size) {
        return counted(self).getWindowSize(fd, size);
    };
    table.bytesWaiting = [](void* self, int fd, int* count) {
        return counted(self).bytesWaiting(fd, count);
    };
    table.discardInput = [](void* self, int fd) { return counted(self).discardInput(fd); };
    table.poll = [](void* self, pollfd* fds, nfds_t count, int timeout) {
        return counted(self).poll(fds, count, timeout);
    };
    // Reading the clock is neither counted nor charged, so a loop that only reads it makes no time
    // pass.
    table.monotonicNanoseconds = [](void* self) { return fake(self).now; };
    table.fileStatus = [](void* self, const char* path, struct stat* status) {
        return counted(self).fileStatus(path, status);
    };
    table.descriptorStatus = [](void* self, int fd, struct stat* status) {
        return counted(self).descriptorStatus(fd, status);
    };
    table.readAt = [](void* self, int fd, void* buffer, std::size_t count, off_t offset) {
        return counted(self).readAt(fd, buffer, count, offset);
    };
    // No child can be started in memory: those calls fail as on a system without them.
    table.spawn = [](void*, const ChildSpawn*, pid_t*) { return fail(ENOSYS); };
    table.waitForChild = [](void*, pid_t, int*, int) { return static_cast<pid_t>(fail(ECHILD)); };
    table.signalGroup = [](void*, pid_t, int) { return fail(ESRCH); };
    table.makePipe = [](void*, int*) { return fail(ENOSYS); };
    table.accessible = [](void* self, const char* path, int mode) {
        return counted(self).accessible(path, mode);
    };
    table.makeTemporaryFolder = [](void*, char*) { return fail(ENOSYS); };
    table.removeFile = [](void*, const char*) { return fail(ENOSYS); };
    table.removeFolder = [](void*, const char*) { return fail(ENOSYS); };
    table.renameFile = [](void*, const char*, const char*, bool) { return fail(ENOSYS); };
    table.listFolder = [](void*, const char*, void (*)(void*, const char*), void*) {
        return fail(ENOSYS);
    };
    // This hook lies outside the table and has a context of its own, set below to the same fake.
    // It bypasses `counted`, so it adds nothing to `systemCalls`.
    sys.afterInterrupt = [](void* self) { fake(self).afterInterrupt(); };
    sys.interruptContext = sys.context;
    return sys;
}

int FakeSystem::accessible(const char* path, int mode) {
    const auto found = files.find(path);
    if (found == files.end()) return fail(ENOENT);
    // Every file of the fake may be read, written and run; a folder can be entered.
    if (found->second.openError != 0) return fail(found->second.openError);
    // Only a request to write is refused for a directory: R_OK | X_OK gives 0, while any mode with
    // W_OK gives EACCES.
    if (found->second.directory && (mode & W_OK) != 0) return fail(EACCES);
    return 0;
}

// A given fd that is already open gets the new record in place of its old one; other fds that
// shared the old record keep it.
int FakeSystem::addDescriptor(FakeDescriptor descriptor, int fd) {
    if (fd < 0) fd = freeDescriptor();
    descriptors_[fd] = std::make_shared<FakeDescriptor>(std::move(descriptor));
    return fd;
}

int FakeSystem::addTerminal(const std::string& path) {
    FakeDescriptor terminal;
    terminal.terminal = true;
    terminal.settings = cookedSettings();
    const int fd = addDescriptor(std::move(terminal));
    // With an empty path the terminal can be reached by its fd alone. Otherwise `open` of the path
    // hands out further fds for this same record.
    if (!path.empty()) files[path].descriptor = fd;
    return fd;
}

FakeDescriptor& FakeSystem::descriptor(int fd) {
    FakeDescriptor* found = find(fd);
    if (found == nullptr) {
        // The test is marked as failed but runs on, so the caller needs a real record to refer to;
        // the static one serves for that.
        ADD_FAILURE() << "no descriptor " << fd;
        static FakeDescriptor nowhere;
        return nowhere;
    }
    return *found;
}

bool FakeSystem::isOpen(int fd) const { return descriptors_.count(fd) != 0; }

void FakeSystem::setStandardHandles(int input, int output) {
    // Both handles are closed before either is set, so `input` must be an open fd other than 0 and
    // 1, or `at` throws. A handle given as -1 simply stays closed.
    descriptors_.erase(0);
    descriptors_.erase(1);
    if (input >= 0) descriptors_[0] = descriptors_.at(input);
    if (output >= 0) descriptors_[1] = descriptors_.at(output);
}

void FakeSystem::failNext(FakeCall call, int error, int times, int fd) {
    faults_.push_back({call, error, times, fd});
}

void FakeSystem::scheduleInput(std::int64_t at, int fd, std::string bytes) {
    scheduled_.push_back({at, fd, std::move(bytes)});
    // `deliverArrived` and `poll` take the front as the earliest entry, so the queue must stay
    // sorted. The sort is stable so that pieces due at one moment arrive in the order they were
    // scheduled: "1" and then "2" are read as "12".
    std::stable_sort(scheduled_.begin(), scheduled_.end(),
                     [](const ScheduledInput& a, const ScheduledInput& b) { return a.at < b.at; });
}

void FakeSystem::scheduleInterrupt(std::int64_t at) {
    // Inserting after equal moments keeps the queue sorted and keeps duplicates: two interrupts at
    // one moment end two waiting polls.
    interrupts_.insert(std::upper_bound(interrupts_.begin(), interrupts_.end(), at), at);
}

int FakeSystem::freeDescriptor() {
    if (reuseClosedStandardHandles)
        for (int fd = 0; fd <= 2; ++fd)
            if (descriptors_.count(fd) == 0) return fd;
    // The counter only rises, so a number from here is not handed out again after a close, and a
    // stale fd is met with EBADF instead of reaching another file.
    return nextFd_++;
}

// The pointer is good only while some fd still holds the record; closing the last one destroys it.
FakeDescriptor* FakeSystem::find(int fd) {
    const auto found = descriptors_.find(fd);
    return found == descriptors_.end() ? nullptr : found->second.get();
}

bool FakeSystem::injected(FakeCall call, int fd) {
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        // `open` and `poll` ask with fd -1, so a fault meant for them must be queued with fd -1
        // too; one with a specific fd would not match. Where several faults match, the one queued
        // first is used.
        if (fault->call != call || (fault->fd >= 0 && fault->fd != fd)) continue;
        errno = fault->error;
        // With `times` 2 the first match leaves 1 and the second removes the fault. Erasing
        // invalidates the iterator, so the loop must be left at once.
        if (--fault->times <= 0) faults_.erase(fault);
        return true;
    }
    return false;
}

void FakeSystem::deliverArrived() {
    while (!scheduled_.empty() && scheduled_.front().at <= now) {
        // Input for an fd that has been closed by now is dropped, but its entry still has to leave
        // the queue or the loop would not end.
        if (FakeDescriptor* target = find(scheduled_.front().fd))
            target->input += scheduled_.front().bytes;
        scheduled_.pop_front();
    }
}

ssize_t FakeSystem::read(int fd, void* buffer, std::size_t count) {
    if (injected(FakeCall::read, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr || d->accessMode == O_WRONLY) return fail(EBADF);
    d->largestRead = std::max(d->largestRead, count);
    // The hang-up is checked before anything is delivered, so bytes still waiting on the
    // descriptor are not given after it.
    if (hungUp(*d, now)) return 0;
    deliverArrived();
    if (d->input.empty() && !scheduled_.empty()) {
        // A blocking read waits for the next input that is on its way.
        for (const ScheduledInput& next : scheduled_) {
            if (next.fd != fd) continue;
            // The queue is sorted, so the first entry for this fd is its earliest. With the clock
            // at 2 ms and a key due at 5 ms, the clock goes to 5 ms, and input due for other
            // descriptors by then arrives as well. `deliverArrived` removes entries from the queue
            // being walked, so the break must follow it.
            now = std::max(now, next.at);
            deliverArrived();
            break;
        }
    }
    const std::size_t taken = std::min(count, d->input.size());
    std::memcpy(buffer, d->input.data(), taken);
    d->input.erase(0, taken);
    return static_cast<ssize_t>(taken);  // nothing left and nothing coming: end of input
}

// A file opened by its path is read where asked, its contents unchanged.
ssize_t FakeSystem::readAt(int fd, void* buffer, std::size_t count, off_t offset) {
    if (injected(FakeCall::readAt, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr) return fail(EBADF);
    // Only a descriptor opened from a path's contents has positions; terminals, pipes and
    // directories give ESPIPE.
    if (d->file == nullptr) return fail(ESPIPE);
    if (offset < 0) return fail(EINVAL);
    // Clamping the offset to the size keeps the unsigned subtraction below from wrapping: in a
    // file of 10 bytes, offset 12 becomes 10 and 0 bytes are taken, the end of the file. The
    // contents are read as they stand now, including what was written after the open.
    const std::size_t at = std::min(static_cast<std::size_t>(offset), d->file->size());
    const std::size_t taken = std::min(count, d->file->size() - at);
    std::memcpy(buffer, d->file->data() + at, taken);
    return static_cast<ssize_t>(taken);
}

ssize_t FakeSystem::write(int fd, const void* buffer, std::size_t count) {
    if (injected(FakeCall::write, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr || d->accessMode == O_RDONLY) return fail(EBADF);
    if (hungUp(*d, now)) return fail(EIO);
    ++d->writes;
    // The smallest limit wins: of 100 bytes with `mostPerWrite` 40 and `room` 30, 30 are accepted.
    // The next write finds no room and fails. A write of 0 bytes succeeds with 0 even then.
    std::size_t accepted = std::min({count, d->mostPerWrite, d->room});
    if (accepted == 0 && count > 0) return fail(d->fullError != 0 ? d->fullError : ENOSPC);
    // SIZE_MAX stands for no limit and must not be counted down.
    if (d->room != SIZE_MAX) d->room -= accepted;
    const char* bytes = static_cast<const char*>(buffer);
    d->output.append(bytes, accepted);
    if (d->file != nullptr) d->file->append(bytes, accepted);
    return static_cast<ssize_t>(accepted);
}

// A file of `files` is a regular file of its contents' size, or a directory.
int FakeSystem::fileStatus(const char* path, struct stat* status) {
    const auto file = files.find(path);
    if (file == files.end()) {
        errno = ENOENT;
        return -1;
    }
    *status = {};
    status->st_mode = file->second.directory ? S_IFDIR : S_IFREG;
    status->st_size = static_cast<off_t>(file->second.contents.size());
    return 0;
}

int FakeSystem::descriptorStatus(int fd, struct stat* status) {
    const FakeDescriptor* d = find(fd);
    if (d == nullptr) return fail(EBADF);
    *status = {};
    // A file opened by its path is a regular file of its contents' size; any other
    // descriptor is a directory, a terminal or stands for a pipe.
    status->st_mode = d->directory                           ? S_IFDIR
                      : d->terminal                          ? S_IFCHR
                      : d->file != nullptr || d->regularFile ? S_IFREG
                                                             : S_IFIFO;
    // Descriptors without a path's contents keep size 0, also those that are regular files only by
    // `regularFile`.
    if (d->file != nullptr) status->st_size = static_cast<off_t>(d->file->size());
    return 0;
}

int FakeSystem::open(const char* path, int flags, mode_t) {
    if (injected(FakeCall::open, -1)) return -1;
    auto found = files.find(path);
    if (found == files.end()) {
        if ((flags & O_CREAT) == 0) return fail(ENOENT);
        // Only a path that was missing is created here; the checks below then run on the new,
        // empty file as on an existing one.
        found = files.emplace(path, FakeFile{}).first;
    }
    FakeFile& file = found->second;
    if (file.openError != 0) return fail(file.openError);
    if (file.directory && (flags & O_ACCMODE) != O_RDONLY) return fail(EISDIR);
    if (file.descriptor >= 0) {
        const int fd = freeDescriptor();
        // The new fd shares the prepared record, so input and settings are common to both, and
        // closing one leaves the other open.
        descriptors_[fd] = descriptors_.at(file.descriptor);
        return fd;
    }
    FakeDescriptor d;
    d.directory = file.directory;
    if (!file.directory) {
        // The descriptor points into the entry of `files`. A map keeps its entries in place as
        // others are added, but erasing this one while the fd is open would leave the pointer
        // dangling.
        d.file = &file.contents;
        if ((flags & O_ACCMODE) != O_WRONLY) d.input = file.contents;  // what reads give
    }
    d.accessMode = flags & O_ACCMODE;
    return addDescriptor(std::move(d));
}

int FakeSystem::close(int fd) {
    if (injected(FakeCall::close, fd)) return -1;
    // Only this fd goes; the record lives on while another fd shares it. An injected failure
    // returns before this and leaves the fd open.
    return descriptors_.erase(fd) != 0 ? 0 : fail(EBADF);
}

int FakeSystem::isTerminal(int fd) {
    // As with isatty, the failure value is 0 and not -1, with the injected error in errno.
    if (injected(FakeCall::isTerminal, fd)) return 0;
    FakeDescriptor* d = find(fd);
    errno = d == nullptr ? EBADF : ENOTTY;
    return d != nullptr && d->terminal ? 1 : 0;
}

int FakeSystem::getAttributes(int fd, termios* settings) {
    if (injected(FakeCall::getAttributes, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr) return fail(EBADF);
    if (!d->terminal) return fail(ENOTTY);
    *settings = d->settings;
    return 0;
}

int FakeSystem::setAttributes(int fd, int when, const termios* settings) {
    if (injected(FakeCall::setAttributes, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr) return fail(EBADF);
    if (!d->terminal) return fail(ENOTTY);
    d->settings = *settings;
    // Only calls that succeeded are recorded, in order, so a test can check what was set and
    // whether it was put back.
    setAttributesCalls.push_back({fd, when, *settings});
    return 0;
}

int FakeSystem::getWindowSize(int fd, winsize* size) {
    if (injected(FakeCall::getWindowSize, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr) return fail(EBADF);
    if (!d->terminal) return fail(ENOTTY);
    *size = d->size;
    return 0;
}

int FakeSystem::discardInput(int fd) {
    // Only input that has arrived is dropped; scheduled input still comes later. An fd that is not
    // open fails the test here instead of giving EBADF.
    descriptor(fd).input.clear();
    return 0;
}

int FakeSystem::bytesWaiting(int fd, int* count) {
    if (injected(FakeCall::bytesWaiting, fd)) return -1;
    FakeDescriptor* d = find(fd);
    if (d == nullptr) return fail(EBADF);
    if (hungUp(*d, now)) return fail(EIO);
    deliverArrived();
    *count = static_cast<int>(d->input.size());
    return 0;
}

int FakeSystem::poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) {
    if (injected(FakeCall::poll, -1)) return -1;
    const std::int64_t deadline =
        timeoutMilliseconds < 0 ? INT64_MAX : now + timeoutMilliseconds * nanosecondsPerMillisecond;
    // Each pass looks at the descriptors as they are at `now`, and if none is ready jumps to the
    // next event. That event may belong to a descriptor not polled here; the wait then simply goes
    // on from the later moment.
    for (;;) {
        deliverArrived();
        int ready = 0;
        std::int64_t next = scheduled_.empty() ? INT64_MAX : scheduled_.front().at;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
            FakeDescriptor* d = find(fds[i].fd);
            if (d != nullptr && !hungUp(*d, now)) next = std::min(next, d->hangsUpAt);
            if (d == nullptr)
                fds[i].revents = POLLNVAL;
            else if (hungUp(*d, now))
                fds[i].revents =
                    static_cast<short>((fds[i].events & (POLLIN | POLLOUT)) | POLLHUP | POLLERR);
            else if ((fds[i].events & POLLIN) && (!d->input.empty() || !d->terminal))
                fds[i].revents = POLLIN;  // a file or a pipe: a read gives bytes or the end
            else if ((fds[i].events & POLLOUT) && !blocksWrites(*d))
                fds[i].revents = POLLOUT;
            if (fds[i].revents != 0) ++ready;
        }
        // A ready descriptor wins over an interrupt already due, which stays queued for a later
        // poll that has to wait.
        if (ready > 0) return ready;
        // An interrupt due at the same moment as input or the deadline comes first: with both at 5
        // ms the poll ends with EINTR at 5 ms, and the next poll finds the input.
        if (timeoutMilliseconds != 0 && !interrupts_.empty() &&
            interrupts_.front() <= std::min(next, deadline)) {
            now = std::max(now, interrupts_.front());
            interrupts_.pop_front();
            return fail(EINTR);
        }
        if (next == INT64_MAX && deadline == INT64_MAX) return hangUpOrFail(fds, count);
        // Strictly greater, so input due exactly at the deadline still counts: with a 10 ms
        // timeout and a key at 10 ms, the clock moves to 10 ms and the next pass reports it. With
        // timeout 0 the deadline is `now` and whatever is still to come lies later, so 0 is
        // returned and the clock stands still.
        if (next > deadline) {
            now = deadline;
            return 0;
        }
        now = std::max(now, next);
    }
}

// Called only after a pass of `poll` has set every `revents` to 0, so descriptors not marked here
// report nothing.
int FakeSystem::hangUpOrFail(pollfd* fds, nfds_t count) {
    int hungUp = 0;
    for (nfds_t i = 0; i < count; ++i) {
        const FakeDescriptor* d = find(fds[i].fd);
        if (d != nullptr && d->hangsUpWhenDrained) {
            fds[i].revents = POLLHUP;
            ++hungUp;
        }
    }
    if (hungUp > 0) return hungUp;
    // A failure, not a hang: the caller's wait ends with the poll's error.
    ADD_FAILURE() << "poll would wait for ever: nothing is scheduled";
    return fail(EDEADLK);
}

void FakeSystem::afterInterrupt() {
    // Counted before the callback runs, so `onInterrupt` sees a count that includes the present
    // call.
    ++interruptsSeen;
    if (onInterrupt) onInterrupt();
}

}  // namespace bitrate
