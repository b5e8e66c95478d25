/*
 * Fills the table of system calls with the real ones and builds the waiting, retrying and writing
 * helpers on top of it. A call through `retrying` runs the interrupt action after each EINTR and
 * then starts again, while waits go through `pollOnce`, which also watches the wake-up pipe and
 * reports a signal as a timeout. `writeAll` joins the two: it waits for room, writes a piece and
 * moves on by what was taken. The helpers share `sys`, whose interrupt action may change
 * `writesGiveUpAt` in mid-wait, so loops read it afresh. Failures come back as -1 or false with
 * the reason in errno.
 */
#include "platform/system_calls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bitrate {
namespace {

std::int64_t posixMonotonicNanoseconds(void*) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication, so that the product is computed in 64 bits: 2 s and 5 ns
    // give 2'000'000'005.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr std::int64_t nanosecondsPerMillisecond = 1'000'000;

void noInterruptAction(void*) {}

// `call` runs again from the start with the same arguments, so it must be one whose EINTR means
// that nothing was done. errno is looked at only after a -1, as a success leaves it stale.
template <typename Call>
auto retrying(const SystemCalls& sys, Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
        sys.afterInterrupt(sys.interruptContext);
    }
}

// Writes every byte in pieces of at most `largest`, each after `waitForRoom` where `wait`
// (and always after an EAGAIN).
ssize_t writeInPieces(const SystemCalls& sys, int fd, const void* buffer, std::size_t count,
                      std::size_t largest, bool wait) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t written = 0;
    while (written < count) {
        if (wait && !waitForRoom(sys, fd)) return -1;
        // With `largest` 4096, 10000 bytes go as 4096, 4096 and 1808. If the second write takes
        // only 1000, the next starts at 5096 and may again be 4096 long.
        const std::size_t piece = std::min(count - written, largest);
        const ssize_t result = writeRetrying(sys, fd, bytes + written, piece);
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Stays on for the rest of the buffer: trying again without a wait would spin while
            // the descriptor is full.
            wait = true;
            continue;
        }
        // A write of nothing counts as a failure, since going on would loop forever; it sets no
        // errno, so EIO is given for it.
        if (result <= 0) {
            if (result == 0) errno = EIO;
            return -1;
        }
        written += static_cast<std::size_t>(result);
    }
    return static_cast<ssize_t>(count);
}

// The posix_spawn family returns its error number rather than setting errno; this turns it into
// the -1 and errno that callers of the table expect.
int failWith(int error) {
    errno = error;
    return -1;
}

// The child's descriptors are moved out of the way of 0 to 3 first, so that placing one
// there never overwrites another still to be placed.
int posixSpawn(void*, const ChildSpawn* request, pid_t* child) {
    constexpr int placed = 4;
    static_assert(sizeof request->descriptors / sizeof request->descriptors[0] == placed);
    int moved[placed];
    // -1 marks a slot with no duplicate, so that the closing loop below passes over it even when
    // an earlier step failed.
    std::fill(std::begin(moved), std::end(moved), -1);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return failWith(error);
    error = posix_spawnattr_init(&attributes);
    for (int i = 0; i < placed && error == 0; ++i) {
        const int fd = request->descriptors[i];
        if (fd < 0) {
            error = posix_spawn_file_actions_addopen(&actions, i, "/dev/null", O_RDWR, 0);
            continue;
        }
        // The duplicate gets the lowest free number from 4 up. For descriptors {1, 0, ...} placing
        // 1 on 0 directly would lose the old 0 before it reached 1; from duplicates such as 4 and
        // 5 both arrive. The copies close on exec, but the dup2 in the child clears that flag on
        // its target.
        moved[i] = ::fcntl(fd, F_DUPFD_CLOEXEC, placed);
        error = moved[i] < 0 ? errno : posix_spawn_file_actions_adddup2(&actions, moved[i], i);
    }
    // The child carries out the actions in the order they were added, so this must follow the
    // dup2s: it closes 4 and above, the duplicates they read from included.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, placed);
    sigset_t none;
    sigset_t every;
    sigemptyset(&none);
    sigfillset(&every);
    // Blocked and ignored signals both survive an exec. Without these two settings a child would
    // start with SIGPIPE ignored when the run ignores it.
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &every);
    // Group 0 means a new group numbered as the child's own pid, so that pid can be handed to
    // `signalGroup`.
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
    if (error == 0) {
        error = posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (error == 0) {
        error = posix_spawn(child, request->path, &actions, &attributes, request->arguments,
                            request->environment);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's duplicates go whether or not the spawn succeeded. The outcome is kept in
    // `error`, so a close cannot disturb it, and errno is set last.
    for (const int fd : moved) {
        if (fd >= 0) ::close(fd);
    }
    return error == 0 ? 0 : failWith(error);
}

// A file system that cannot rename without replacing (EINVAL) links the new name and
// removes the old, which refuses an existing name as well.
int posixRename(void*, const char* from, const char* to, bool replace) {
    if (replace) return ::rename(from, to);
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Other errors, EEXIST among them, are the answer. ENOSYS, from a kernel without the call,
    // takes the link route too.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from, to) != 0) return -1;
    return ::unlink(from);
}

int posixListFolder(void*, const char* path, void (*each)(void*, const char*), void* eachContext) {
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return -1;
    // readdir gives null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry because `each` may have changed it.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") each(eachContext, entry->d_name);
        errno = 0;
    }
    // Taken before closedir, which may overwrite errno.
    const int error = errno;
    ::closedir(folder);
    return error == 0 ? 0 : failWith(error);
}

}  // namespace

SystemCalls posixSystemCalls() {
    SystemCalls sys{};
    SystemCalls::Table& table = sys.table;
    table.read = [](void*, int fd, void* buffer, std::size_t count) {
        return ::read(fd, buffer, count);
    };
    table.write = [](void*, int fd, const void* buffer, std::size_t count) {
        return ::write(fd, buffer, count);
    };
    table.open = [](void*, const char* path, int flags, mode_t mode) {
        return ::open(path, flags, mode);
    };
    table.close = [](void*, int fd) { return ::close(fd); };
    table.isTerminal = [](void*, int fd) { return ::isatty(fd); };
    table.getAttributes = [](void*, int fd, termios* settings) {
        return ::tcgetattr(fd, settings);
    };
    table.setAttributes = [](void*, int fd, int when, const termios* settings) {
        return ::tcsetattr(fd, when, settings);
    };
    table.getWindowSize = [](void*, int fd, winsize* size) {
        return ::ioctl(fd, TIOCGWINSZ, size);
    };
    table.bytesWaiting = [](void*, int fd, int* count) { return ::ioctl(fd, FIONREAD, count); };
    table.discardInput = [](void*, int fd) { return ::tcflush(fd, TCIFLUSH); };
    table.poll = [](void*, pollfd* fds, nfds_t count, int timeoutMilliseconds) {
        return ::poll(fds, count, timeoutMilliseconds);
    };
    table.monotonicNanoseconds = posixMonotonicNanoseconds;
    table.fileStatus = [](void*, const char* path, struct stat* status) {
        return ::stat(path, status);
    };
    table.descriptorStatus = [](void*, int fd, struct stat* status) { return ::fstat(fd, status); };
    table.readAt = [](void*, int fd, void* buffer, std::size_t count, off_t offset) {
        return ::pread(fd, buffer, count, offset);
    };
    table.spawn = posixSpawn;
    table.waitForChild = [](void*, pid_t child, int* status, int options) {
        return ::waitpid(child, status, options);
    };
    // A negative pid addresses the whole process group.
    table.signalGroup = [](void*, pid_t group, int signal) { return ::kill(-group, signal); };
    table.makePipe = [](void*, int ends[2]) { return ::pipe2(ends, O_CLOEXEC); };
    table.accessible = [](void*, const char* path, int mode) { return ::access(path, mode); };
    table.makeTemporaryFolder = [](void*, char* pathTemplate) {
        return ::mkdtemp(pathTemplate) == nullptr ? -1 : 0;
    };
    table.removeFile = [](void*, const char* path) { return ::unlink(path); };
    table.removeFolder = [](void*, const char* path) { return ::rmdir(path); };
    table.renameFile = posixRename;
    table.listFolder = posixListFolder;
    // `retrying` and `pollOnce` call the action with no null check, so there has to be one from
    // the start.
    sys.afterInterrupt = noInterruptAction;
    sys.interruptContext = nullptr;
    return sys;
}

void fillClosedStandardHandles(const SystemCalls& sys) {
    // In order: the system gives the lowest free number, the one being filled once those
    // below it are.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat status {};
        // Only EBADF means the handle is closed; after another error it is left alone.
        if (sys.descriptorStatus(fd, &status) == 0 || errno != EBADF) continue;
        const int flags = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        const int filled = openRetrying(sys, "/dev/null", flags, 0);
        // Only where a lower number could not be filled: it stays closed, as it came.
        if (filled >= 0 && filled != fd) sys.close(filled);
    }
}

ssize_t readRetrying(const SystemCalls& sys, int fd, void* buffer, std::size_t count) {
    return retrying(sys, [&] { return sys.read(fd, buffer, count); });
}

ssize_t readAtRetrying(const SystemCalls& sys, int fd, void* buffer, std::size_t count,
                       off_t offset) {
    return retrying(sys, [&] { return sys.readAt(fd, buffer, count, offset); });
}

int openAboveStandardHandles(const SystemCalls& sys, const char* path, int flags, mode_t mode) {
    // The numbers below 3 that an open gives are held until one above comes, then given back.
    int held[3];
    int heldCount = 0;
    int fd = openRetrying(sys, path, flags, mode);
    // Each number held is distinct and below 3, so three slots are enough. With 0 and 2 closed,
    // the opens give 0, 2 and then, say, 3: 0 and 2 are closed again and 3 is returned.
    while (fd >= 0 && fd <= 2 && heldCount < 3) {
        held[heldCount++] = fd;
        fd = openRetrying(sys, path, flags, mode);
    }
    for (int i = 0; i < heldCount; ++i) sys.close(held[i]);
    return fd;
}

ssize_t writeRetrying(const SystemCalls& sys, int fd, const void* buffer, std::size_t count) {
    return retrying(sys, [&] { return sys.write(fd, buffer, count); });
}

int openRetrying(const SystemCalls& sys, const char* path, int flags, mode_t mode) {
    return retrying(sys, [&] { return sys.open(path, flags, mode); });
}

int setAttributesRetrying(const SystemCalls& sys, int fd, int when, const termios* settings) {
    return retrying(sys, [&] { return sys.setAttributes(fd, when, settings); });
}

ssize_t readWhenReady(const SystemCalls& sys, int fd, void* buffer, std::size_t count) {
    pollfd ready{fd, POLLIN, 0};
    for (;;) {
        const int result = pollOnce(sys, &ready, 1, -1);
        if (result < 0) return -1;
        // No limit was set, so 0 can only mean that a signal was acted on: wait again.
        if (result == 0) continue;
        const ssize_t got = readRetrying(sys, fd, buffer, count);
        // A descriptor the caller left without blocking may have nothing after all.
        if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    }
}

bool waitForRoom(const SystemCalls& sys, int fd, std::int64_t giveUpAt) {
    pollfd room{fd, POLLOUT, 0};
    for (;;) {
        // Looked at after every wake: an ending by a signal may have come meanwhile.
        std::int64_t deadline = giveUpAt;
        const std::int64_t ending = sys.writesGiveUpAt;
        // The earlier of the limits that are set, 0 being none: 0 and 5 s give 5 s, 3 s and 5 s
        // give 3 s.
        if (ending != 0 && (deadline == 0 || ending < deadline)) deadline = ending;
        const int timeout = deadline == 0 ? -1 : millisecondsUntil(sys, deadline);
        // A passed deadline fails here without a poll, even if there is room by now.
        if (timeout == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        const int result = pollOnce(sys, &room, 1, timeout);
        // An error or a hang-up is for the write to report.
        if (result > 0) return true;
        if (result < 0) return false;
    }
}

int millisecondsUntil(const SystemCalls& sys, std::int64_t deadline) {
    const std::int64_t remaining = deadline - sys.monotonicNanoseconds();
    // A remainder of 1'500'000 ns becomes 2 ms, and 1 ns becomes 1 ms, so 0 is left to mean that
    // the deadline has passed. A remainder too long for an int is cut to INT_MAX, and the caller's
    // loop then works out the rest.
    if (remaining <= 0) return 0;
    // Rounded up, so that a wait never wakes just before its deadline.
    return static_cast<int>(std::min<std::int64_t>(
        (remaining + nanosecondsPerMillisecond - 1) / nanosecondsPerMillisecond, INT_MAX));
}

ssize_t writeAll(const SystemCalls& sys, int fd, const void* buffer, std::size_t count,
                 Blocking blocking) {
    // A write that cannot block may be as large as the whole, and needs no poll before it.
    if (blocking == Blocking::never) return writeInPieces(sys, fd, buffer, count, count, false);
    return writeInPieces(sys, fd, buffer, count, PIPE_BUF, true);
}

bool isRegularFile(const SystemCalls& sys, int fd) {
    // A failed status counts as not regular, which leads `openStandardOutput` to the writes that
    // wait for room.
    struct stat status {};
    return sys.descriptorStatus(fd, &status) == 0 && S_ISREG(status.st_mode);
}

int pollOnce(const SystemCalls& sys, pollfd* fds, nfds_t count, int timeoutMilliseconds) {
    constexpr nfds_t mostWatched = 7;
    // Without a wake-up pipe, or with more descriptors than the copy below holds, the caller's
    // array is polled directly and a signal shows only as EINTR.
    if (sys.wakeFd < 0 || count > mostWatched) {
        const int result = sys.poll(fds, count, timeoutMilliseconds);
        if (result == -1 && errno == EINTR) {
            sys.afterInterrupt(sys.interruptContext);
            return 0;
        }
        return result;
    }
    std::array<pollfd, mostWatched + 1> watched{};
    std::copy(fds, fds + count, watched.begin());
    // The pipe goes in the slot after the caller's, index 7 at most, so the caller's entries keep
    // their places for the copy back.
    watched[count] = {sys.wakeFd, POLLIN, 0};
    const int result = sys.poll(watched.data(), count + 1, timeoutMilliseconds);
    std::copy(watched.begin(), watched.begin() + static_cast<std::ptrdiff_t>(count), fds);
    const bool woken = result > 0 && (watched[count].revents & POLLIN) != 0;
    if (woken) {
        char drained[16];
        // Ends only because the pipe's read end does not block: the read fails once it is empty.
        // Emptied before the notes are acted on, so that a signal arriving during the action
        // leaves a new byte and wakes the next poll.
        while (sys.read(sys.wakeFd, drained, sizeof drained) > 0) {
        }
    }
    if (woken || (result == -1 && errno == EINTR)) {
        sys.afterInterrupt(sys.interruptContext);
        // Descriptors that were ready as well are not lost: poll reports a state, so the next call
        // finds them again.
        return 0;
    }
    return result;
}

}  // namespace bitrate
