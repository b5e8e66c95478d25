#pragma once
// Starting a program for an end-to-end test: what to run, with which environment, and how
// it ended. Shared by the pseudo-terminal session and the redirected run.
#include <chrono>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace bitrate {

// How long a test waits by default for what should come: only a failing test waits this
// long. Beyond the program's own five-second pause, with room for the sanitizer build,
// which is several times slower than the others.
constexpr std::chrono::milliseconds patience{10000};

// "NAME=value" entries, in the order the program sees them.
using Environment = std::vector<std::string>;

// A UTF-8 xterm user's environment: TERM=xterm-256color, LANG and LC_ALL C.UTF-8 (the one
// UTF-8 locale every system has), a PATH, and the sanitizers' options when set for the tests.
Environment defaultEnvironment();

// `base` with each entry set: "NAME=value" replaces NAME or is added at the end, a bare
// "NAME" removes it.
Environment withEntries(Environment base, std::initializer_list<std::string> entries);

struct ProgramCall {
    std::string program = BITRATE_EXECUTABLE;
    std::vector<std::string> arguments;  // without the program's own name
    Environment environment = defaultEnvironment();
    // The program's address space at most this many bytes (RLIMIT_AS); 0: no limit.
    std::size_t addressSpaceLimit = 0;
    // Signals the program starts with ignored, as under nohup (the session leader of a
    // terminal job ignores them too, so that a hang-up leaves it waiting for the program).
    std::vector<int> ignoredSignals{};
    // A program of this build, which a cross build runs under its emulator; false for the
    // machine's own tools (an X server, a terminal), which run as they are.
    bool ofThisBuild = true;
};

struct ExitStatus {
    bool exited = false;  // by exit(); `code` holds its status
    int code = 0;
    int signal = 0;         // the signal that ended it, else 0
    bool timedOut = false;  // still running at the deadline, so it was killed
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

inline ExitStatus exitedWith(int code) { return {true, code, 0, false}; }
inline ExitStatus killedBy(int signal) { return {false, 0, signal, false}; }
std::string describe(const ExitStatus& status);  // "exit status 0", "killed by SIGTERM", ...
inline void PrintTo(const ExitStatus& status, std::ostream* out) { *out << describe(status); }

// The pieces of a started child that both kinds of run share.
namespace child {

// The words put before a program of this build to run it: the emulator's command in a cross
// build, none otherwise.
const std::vector<std::string>& emulator();

// Every file descriptor the child is to have, already open in this process.
struct Descriptors {
    int input = -1;  // -1 leaves the descriptor closed in the child
    int output = -1;
    int errors = -1;
    int controllingTerminal = -1;  // made the new session's controlling terminal, if >= 0
};

struct Started {
    pid_t program = -1;  // the program's own process: for signals and /proc
    pid_t waited = -1;   // the child to wait for, which ends as the program ends
};

// Starts the program in a new session, with the descriptors as 0, 1 and 2 and nothing else,
// default signal handling (but for `ignoredSignals`) and an empty signal mask. Without a
// terminal the program leads the session itself. With one, it runs as a shell runs a
// foreground job: in its own process group, the terminal's foreground group, in a session
// whose leader waits for it and then ends the same way; so the group is not orphaned and
// job-control stops (SIGTSTP) work as under a shell. Throws std::system_error when it
// cannot be started.
Started start(const ProgramCall& call, const Descriptors& descriptors);

// A descriptor that becomes readable when the child ends (pidfd), so waits can poll on it.
int exitNotice(pid_t pid);

// Reaps an ended child (blocking) and says how it ended.
ExitStatus reap(pid_t pid);

// Kills a program that overstayed and reaps its child.
ExitStatus killAndReap(const Started& started);

// A new file of this run's own, already removed from its directory, and the whole of a
// file's bytes.
int anonymousFile();
std::string fileBytes(int fd);

// Milliseconds left until `deadline`, for poll; never negative.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace child
}  // namespace bitrate
