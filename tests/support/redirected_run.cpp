#include "redirected_run.h"

#include <cerrno>
#include <csignal>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bitrate {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

int openDevice(const char* path, int flags) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) fail(path);
    return fd;
}

// A pipe whose end on our side does not block (the child's end does, as usual).
void makePipe(Descriptor& readEnd, Descriptor& writeEnd, bool ourEndIsReading) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
    readEnd.fd = ends[0];
    writeEnd.fd = ends[1];
    const int ours = ourEndIsReading ? ends[0] : ends[1];
    fcntl(ours, F_SETFL, O_NONBLOCK);
}

void writeAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail("write");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads what is there (the pipe does not block); false at its end or when it is empty.
bool readSome(int fd, std::string& into) {
    char buffer[65536];
    ssize_t count;
    do {
        count = read(fd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
}

}  // namespace

RedirectedResult runRedirected(const RedirectedOptions& options) {
    // Feeding a pipe that the program has stopped reading must fail here, not kill the tests.
    std::signal(SIGPIPE, SIG_IGN);

    Descriptor input, feed;  // the child's standard input, and our end of its pipe
    switch (options.inputFrom) {
        case InputFrom::file:
            input.fd = child::anonymousFile();
            writeAllTo(input.fd, options.input);
            lseek(input.fd, 0, SEEK_SET);
            break;
        case InputFrom::pipe: makePipe(input, feed, false); break;
        case InputFrom::nullDevice: input.fd = openDevice("/dev/null", O_RDONLY); break;
        case InputFrom::closed: break;
    }
    Descriptor output, outputPipe;  // the child's standard output, and our end of its pipe
    switch (options.outputTo) {
        case OutputTo::file: output.fd = child::anonymousFile(); break;
        case OutputTo::pipe: makePipe(outputPipe, output, true); break;
        case OutputTo::nullDevice: output.fd = openDevice("/dev/null", O_WRONLY); break;
        case OutputTo::fullDevice: output.fd = openDevice("/dev/full", O_WRONLY); break;
        case OutputTo::closedPipe:
            makePipe(outputPipe, output, true);
            outputPipe.reset();
            break;
        case OutputTo::closed: break;
    }
    Descriptor errorPipe, errors;
    if (!options.errorsClosed) makePipe(errorPipe, errors, true);

    const child::Started started =
        child::start({options.program, options.arguments, options.environment},
                     {input.fd, output.fd, errors.fd, -1});
    const Descriptor exitNotice(child::exitNotice(started.waited));
    errors.reset();
    if (options.outputTo != OutputTo::file) output.reset();
    if (options.inputFrom == InputFrom::pipe && options.input.empty()) feed.reset();

    RedirectedResult result;
    std::string_view unfed = options.input;
    bool ended = false;
    const auto deadline = Clock::now() + options.timeout;
    // Until the program has ended and both its pipes are at their end.
    while (!ended || outputPipe.fd >= 0 || errorPipe.fd >= 0) {
        pollfd ready[4];
        nfds_t count = 0;
        const auto watch = [&](int fd, short events) {
            if (fd >= 0) ready[count++] = pollfd{fd, events, 0};
        };
        watch(outputPipe.fd, POLLIN);
        watch(errorPipe.fd, POLLIN);
        watch(feed.fd, POLLOUT);
        if (!ended) watch(exitNotice.fd, POLLIN);
        const int left = child::millisecondsUntil(deadline);
        if (left == 0 || poll(ready, count, left) == 0) {
            if (!ended) result.status = child::killAndReap(started);
            ended = true;
            // What the program wrote before it was killed is still there.
            while (outputPipe.fd >= 0 && readSome(outputPipe.fd, result.output)) {
            }
            while (errorPipe.fd >= 0 && readSome(errorPipe.fd, result.errors)) {
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (ready[i].revents == 0) continue;
            const int fd = ready[i].fd;
            if (fd == outputPipe.fd && !readSome(fd, result.output)) outputPipe.reset();
            if (fd == errorPipe.fd && !readSome(fd, result.errors)) errorPipe.reset();
            if (fd == feed.fd) {
                const ssize_t written = write(fd, unfed.data(), unfed.size());
                if (written > 0) unfed.remove_prefix(static_cast<std::size_t>(written));
                // Fed whole, or the program closed its end: standard input ends here.
                if (unfed.empty() || (written < 0 && errno == EPIPE)) feed.reset();
            }
            if (fd == exitNotice.fd) {
                result.status = child::reap(started.waited);
                ended = true;
                feed.reset();
            }
        }
    }
    if (options.outputTo == OutputTo::file) result.output = child::fileBytes(output.fd);
    return result;
}

}  // namespace bitrate
