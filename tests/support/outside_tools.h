#pragma once
// The real tools an end-to-end test drives beside the program (a terminal multiplexer, a
// terminal and its remote control, an X server's keyboard): found on the PATH, run through
// the shell, and waited for by polling what they show.
#include <chrono>
#include <string>
#include <thread>

namespace bitrate {

// `text` as one word for sh.
std::string shellQuoted(const std::string& text);

// The whole of a file's text; empty when it cannot be read.
std::string fileText(const std::string& path);

// The full path of the program `name` on the test's PATH; empty where it is not installed.
std::string installedProgram(const std::string& name);

struct ToolResult {
    int status = -1;     // as pclose gives it; 0 for success
    std::string output;  // standard output and error together, without the last line end
};

// Runs `command` by sh and collects what it writes.
ToolResult runTool(const std::string& command);

// Polls until the condition holds; false at the deadline.
template <typename Condition>
bool waitUntil(std::chrono::milliseconds longest, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace bitrate
