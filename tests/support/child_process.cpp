#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bitrate {

namespace {

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Environment defaultEnvironment() {
    Environment environment{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                            "PATH=/usr/local/bin:/usr/bin:/bin"};
    // A sanitizer build of the program under test reads its options from here.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

Environment withEntries(Environment base, std::initializer_list<std::string> entries) {
    for (const std::string& entry : entries) {
        const std::string name = nameOf(entry);
        const auto same = std::find_if(base.begin(), base.end(),
                                       [&](const std::string& e) { return nameOf(e) == name; });
        const bool removal = entry.find('=') == std::string::npos;
        if (same == base.end()) {
            if (!removal) base.push_back(entry);
        } else if (removal) {
            base.erase(same);
        } else {
            *same = entry;
        }
    }
    return base;
}

std::string describe(const ExitStatus& status) {
    if (status.timedOut) return "still running at the deadline (killed)";
    if (status.exited) return "exit status " + std::to_string(status.code);
    const char* name = sigabbrev_np(status.signal);
    return "killed by " +
           (name ? "SIG" + std::string(name) : "signal " + std::to_string(status.signal));
}

namespace child {

const std::vector<std::string>& emulator() {
#ifdef BITRATE_TEST_EMULATOR
    static const std::vector<std::string> command{BITRATE_TEST_EMULATOR};
#else
    static const std::vector<std::string> command;
#endif
    return command;
}

namespace {

// Puts `fd` at `target` in the child; -1 closes `target`.
void placeDescriptor(int fd, int target) {
    if (fd < 0) {
        close(target);
    } else {
        dup2(fd, target);  // the copy at `target` stays open across exec
    }
}

}  // namespace

namespace {

// In the session leader of a terminal job: waits for the program and ends the same way.
[[noreturn]] void endAsTheProgramEnds(pid_t program) {
    int status = 0;
    while (waitpid(program, &status, 0) < 0) {
        if (errno != EINTR) _exit(126);
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    const int signal = WTERMSIG(status);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the program left its core already, if any
    std::signal(signal, SIG_DFL);
    kill(getpid(), signal);
    _exit(128 + signal);
}

// In the program's own process, just before exec: its own process group, and in a
// terminal, the foreground one.
void becomeForegroundJob() {
    setpgid(0, 0);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    std::signal(SIGTTOU, SIG_IGN);  // a background group may not set the foreground otherwise
    tcsetpgrp(tty, getpid());
    std::signal(SIGTTOU, SIG_DFL);
    close(tty);
}

int readWhole(int fd, void* into, std::size_t size) {
    ssize_t got;
    do {
        got = read(fd, into, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

}  // namespace

Started start(const ProgramCall& call, const Descriptors& descriptors) {
    // Everything the child needs is built before the fork: after it, only calls that are
    // safe in a child of a possibly threaded process are made.
    // The emulator would start and then fail itself: a program it cannot run is found here.
    const std::vector<std::string> asItIs;
    const std::vector<std::string>& runner = call.ofThisBuild ? emulator() : asItIs;
    if (!runner.empty() && access(call.program.c_str(), X_OK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + call.program);
    std::vector<char*> argv;
    for (const std::string& word : runner) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(call.program.c_str()));
    for (const std::string& argument : call.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : call.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const bool job = descriptors.controllingTerminal >= 0;

    // The program reports a failed exec through `report`, closed unused by a good one; the
    // session leader of a job names the program's process through `named`.
    int report[2];
    int named[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    if (pipe2(named, O_CLOEXEC) != 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        throw std::system_error(error, std::generic_category(), "pipe2");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        for (const int fd : {report[0], report[1], named[0], named[1]}) close(fd);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (pid == 0) {
        setsid();
        if (job) ioctl(descriptors.controllingTerminal, TIOCSCTTY, 0);
        // Descriptors given may sit at 0 to 4 themselves: lift them above first.
        const int input =
            descriptors.input < 0 ? -1 : fcntl(descriptors.input, F_DUPFD_CLOEXEC, 10);
        const int output =
            descriptors.output < 0 ? -1 : fcntl(descriptors.output, F_DUPFD_CLOEXEC, 10);
        const int errors =
            descriptors.errors < 0 ? -1 : fcntl(descriptors.errors, F_DUPFD_CLOEXEC, 10);
        const int reportEnd = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        const int namedEnd = fcntl(named[1], F_DUPFD_CLOEXEC, 10);
        placeDescriptor(input, 0);
        placeDescriptor(output, 1);
        placeDescriptor(errors, 2);
        dup3(reportEnd, 3, O_CLOEXEC);
        dup3(namedEnd, 4, O_CLOEXEC);
        closefrom(5);
        for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
        for (const int signal : call.ignoredSignals) std::signal(signal, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (job) {
            const pid_t program = fork();
            if (program > 0) {
                close(3);
                [[maybe_unused]] const ssize_t written = write(4, &program, sizeof program);
                close(4);
                endAsTheProgramEnds(program);
            }
            if (program < 0) _exit(126);
            becomeForegroundJob();
        }
        close(4);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // a program a test ends by a signal leaves no core
        if (call.addressSpaceLimit != 0) {
            const rlimit limit{call.addressSpaceLimit, call.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(3, &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    close(named[1]);
    Started started{pid, pid};
    if (job &&
        readWhole(named[0], &started.program, sizeof started.program) != sizeof started.program) {
        started.program = -1;
    }
    close(named[0]);
    int error = 0;
    const int got = readWhole(report[0], &error, sizeof error);
    close(report[0]);
    if (got > 0 || started.program < 0) {
        reap(pid);
        throw std::system_error(got > 0 ? error : ECHILD, std::generic_category(),
                                "cannot start " + call.program);
    }
    return started;
}

int exitNotice(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "pidfd_open");
    return fd;
}

ExitStatus reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    if (WIFEXITED(status)) return exitedWith(WEXITSTATUS(status));
    return killedBy(WTERMSIG(status));
}

ExitStatus killAndReap(const Started& started) {
    kill(started.program, SIGKILL);
    reap(started.waited);
    ExitStatus status;
    status.timedOut = true;
    return status;
}

int anonymousFile() {
    const char* directory = std::getenv("TMPDIR");
    std::string path =
        std::string(directory && *directory ? directory : "/tmp") + "/bitrate-run-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkostemp");
    unlink(path.c_str());
    return fd;
}

std::string fileBytes(int fd) {
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t count = pread(fd, buffer, sizeof buffer, at);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace child
}  // namespace bitrate
