/*
 * Finds a program in the folders of PATH, starts it with pipes on its standard error and
 * descriptor 3, and sees it through to its end. startChild fills a ChildProcess, which then goes
 * to watchChild, to read it out, or to endChild, to stop it. Both run a poll loop over the two
 * pipes, close them and reap the process last. The descriptors in ChildProcess double as the
 * loop's state: -1 means that pipe is finished.
 */
#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/operating_system.h"

namespace bitrate {
namespace {

void closeIfOpen(const SystemCalls& sys, int& fd) {
    if (fd >= 0) sys.close(fd);
    fd = -1;
}

// A status that is neither an exit nor a death by signal leaves the ending at its defaults.
ChildEnding endingOf(int status) {
    ChildEnding ending;
    if (WIFEXITED(status)) {
        ending.exited = true;
        ending.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
    }
    return ending;
}

// Blocks until the child ends. Clearing pid makes a later endChild return at once instead of
// signalling a number the system may have reused. A failed wait gives an ending with neither
// `exited` nor a signal.
ChildEnding reap(const SystemCalls& sys, ChildProcess& child) {
    int status = 0;
    pid_t got = -1;
    do {
        got = sys.waitForChild(child.pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    child.pid = -1;
    return got == -1 ? ChildEnding{} : endingOf(status);
}

// Reads what one pipe has; false at its end (or a failure, which ends it too).
bool readPipe(const SystemCalls& sys, int fd, const std::function<void(std::string_view)>& take) {
    char buffer[4096];
    const ssize_t got = readRetrying(sys, fd, buffer, sizeof buffer);
    if (got > 0) {
        if (take) take(std::string_view(buffer, std::size_t(got)));
        return true;
    }
    // Nothing to read just now is not the end: the pipe stays open for the next poll.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

std::string findProgram(const SystemCalls& sys, char** environment, std::string_view name) {
    const char* path = environmentValue(environment, "PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (;;) {
        // Without a colon left, substr takes all the rest, and that folder is the last one tried.
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry is the current folder, as the shells take it.
        std::string candidate = folder.empty() ? "." : std::string(folder);
        candidate += '/';
        candidate += name;
        struct stat status {};
        // Folders can pass the X_OK test too, so only a regular file counts.
        if (sys.fileStatus(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            sys.accessible(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

bool startChild(const SystemCalls& sys, const std::string& path,
                const std::vector<std::string>& arguments, char** environment,
                ChildProcess& child) {
    int errors[2] = {-1, -1};
    int reports[2] = {-1, -1};
    if (sys.makePipe(errors) != 0) return false;
    if (sys.makePipe(reports) != 0) {
        // close may change errno, which the caller reads for the reason.
        const int error = errno;
        sys.close(errors[0]);
        sys.close(errors[1]);
        errno = error;
        return false;
    }
    // These pointers lead into the strings of `arguments`, so they hold only as long as it does;
    // the null ends the list.
    std::vector<char*> words;
    words.reserve(arguments.size() + 1);
    for (const std::string& word : arguments) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    char* noEnvironment[] = {nullptr};
    const ChildSpawn request{path.c_str(),
                             words.data(),
                             environment != nullptr ? environment : noEnvironment,
                             {-1, -1, errors[1], reports[1]}};
    pid_t pid = -1;
    const bool started = sys.spawn(request, &pid) == 0;
    const int error = errno;
    // The parent must drop its copies of the write ends: while it held them, neither pipe would
    // ever reach its end and watchChild would wait on.
    sys.close(errors[1]);
    sys.close(reports[1]);
    if (!started) {
        sys.close(errors[0]);
        sys.close(reports[0]);
        errno = error;
        return false;
    }
    child.pid = pid;
    child.errorsFd = errors[0];
    child.reportsFd = reports[0];
    return true;
}

ChildEnding watchChild(const SystemCalls& sys, ChildProcess& child, const ChildWatch& watch) {
    while (child.errorsFd >= 0 || child.reportsFd >= 0) {
        pollfd watched[2];
        nfds_t count = 0;
        for (const int fd : {child.reportsFd, child.errorsFd}) {
            if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
        }
        const int timeout = watch.longestWait ? watch.longestWait() : -1;
        const int ready = pollOnce(sys, watched, count, timeout);
        if (ready < 0) break;
        if (ready == 0 && watch.waited) watch.waited();
        for (nfds_t i = 0; i < count; ++i) {
            // Any event counts, not just POLLIN: a hang-up can come alone, and the read that
            // follows then finds the end.
            if (watched[i].revents == 0) continue;
            const bool reports = watched[i].fd == child.reportsFd;
            // A reference, so that closing sets the field in `child` to -1 and the loop can
            // finish.
            int& fd = reports ? child.reportsFd : child.errorsFd;
            if (!readPipe(sys, fd, reports ? watch.reports : watch.errors)) closeIfOpen(sys, fd);
        }
    }
    // After a failed poll these may still be open; closed before the wait, they cannot leave the
    // child stuck writing to a full pipe nobody reads.
    closeIfOpen(sys, child.errorsFd);
    closeIfOpen(sys, child.reportsFd);
    return reap(sys, child);
}

void endChild(const SystemCalls& sys, ChildProcess& child, int graceMilliseconds) {
    if (child.pid <= 0) return;
    sys.signalGroup(child.pid, SIGTERM);
    sys.signalGroup(child.pid, SIGCONT);  // a stopped group would never take the ending
    // Widened before multiplying: 3000 ms is 3,000,000,000 ns, too much for a 32-bit int.
    const std::int64_t giveUpAt =
        sys.monotonicNanoseconds() + std::int64_t(graceMilliseconds) * 1'000'000;
    // Its pipes close as it ends; whatever it still writes is dropped.
    while (child.errorsFd >= 0 || child.reportsFd >= 0) {
        // Measured against the fixed deadline each time round, so a child that keeps writing gets
        // no extra time.
        const int timeout = millisecondsUntil(sys, giveUpAt);
        if (timeout == 0) break;
        pollfd watched[2];
        nfds_t count = 0;
        for (const int fd : {child.reportsFd, child.errorsFd}) {
            if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
        }
        if (sys.poll(watched, count, timeout) <= 0) continue;
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            int& fd = watched[i].fd == child.reportsFd ? child.reportsFd : child.errorsFd;
            if (!readPipe(sys, fd, {})) closeIfOpen(sys, fd);
        }
    }
    // A pipe still open means some process holds its write end past the deadline.
    if (child.errorsFd >= 0 || child.reportsFd >= 0) sys.signalGroup(child.pid, SIGKILL);
    closeIfOpen(sys, child.errorsFd);
    closeIfOpen(sys, child.reportsFd);
    reap(sys, child);
}

// With limit 6, "one\ntwo\nsix" (11 bytes) is first cut at 5, then moved past the line end at 7,
// leaving "six". With no line end after the cut, the last `limit` bytes stay, even from mid-line.
void keepTail(std::string& text, std::string_view more, std::size_t limit) {
    text.append(more);
    if (text.size() <= limit) return;
    std::size_t cut = text.size() - limit;
    const std::size_t lineStart = text.find('\n', cut);
    if (lineStart != std::string::npos) cut = lineStart + 1;
    text.erase(0, cut);
}

}  // namespace bitrate
