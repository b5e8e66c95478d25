#pragma once
// A child program run through the system call seam and watched while it runs: started in a
// process group of its own, its standard error and its reports (descriptor 3) read through
// pipes beside the signals' wake-up pipe, so that a signal is acted on at once, and stopped,
// continued or ended as a whole group.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"

namespace bitrate {

// The full path of the program `name` in the folders of PATH (as `environment` gives it;
// /usr/local/bin:/usr/bin:/bin without one); empty where none is there to run.
std::string findProgram(const SystemCalls& sys, char** environment, std::string_view name);

struct ChildProcess {
    pid_t pid = -1;  // also the number of its process group
    int errorsFd = -1;
    int reportsFd = -1;
};

// How a child ended.
struct ChildEnding {
    bool exited = false;  // by exit(); `code` holds its status
    int code = 0;
    int signal = 0;  // the signal that ended it, else 0
};

// Starts `arguments` (the program's name first) as `path`, with the environment given, its
// standard input and output /dev/null. False with errno set when it cannot be started.
bool startChild(const SystemCalls& sys, const std::string& path,
                const std::vector<std::string>& arguments, char** environment, ChildProcess& child);

// What the watch hands on as the child writes.
struct ChildWatch {
    std::function<void(std::string_view)> reports;  // descriptor 3's bytes
    std::function<void(std::string_view)> errors;   // standard error's bytes
    // How long to wait for the child's next bytes before `waited` is called (-1: as long as
    // it takes), asked before every wait: for what is due at a time of its own.
    std::function<int()> longestWait;
    std::function<void()> waited;
};

// Reads what the child writes until it has closed both pipes, then reaps it. Signals are
// acted on through the seam's interrupt action meanwhile.
ChildEnding watchChild(const SystemCalls& sys, ChildProcess& child, const ChildWatch& watch);

// Ends the child's whole group: SIGTERM, then SIGKILL where it has not ended after
// `graceMilliseconds`; then reaps it. Waits in the system's own poll, never acting on
// signals, as it is what an ending by a signal does itself.
void endChild(const SystemCalls& sys, ChildProcess& child, int graceMilliseconds);

// Keeps the last `limit` bytes of `text` with `more` appended, from a line's start where it
// has to cut.
void keepTail(std::string& text, std::string_view more, std::size_t limit);

}  // namespace bitrate
