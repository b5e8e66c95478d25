#pragma once
// A run with no terminal at all, as under cron or in CI: the program starts a new session
// with no controlling terminal (so /dev/tty cannot be opened), standard input and output
// are files, pipes or devices, and standard error is captured.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace bitrate {

enum class InputFrom {
    file,        // a file holding `input`
    pipe,        // a pipe fed `input`, then closed
    nullDevice,  // /dev/null (`input` unused)
    closed,      // no descriptor 0 at all
};

enum class OutputTo {
    file,        // a file, read back at the end
    pipe,        // a pipe, read as the program writes
    nullDevice,  // /dev/null
    fullDevice,  // /dev/full: every write fails with ENOSPC, as on a full disk
    closedPipe,  // a pipe whose reader is gone: writes fail with EPIPE (or SIGPIPE)
    closed,      // no descriptor 1 at all
};

// What to start, and where its standard handles go; set by chained calls as PtyOptions.
struct RedirectedOptions {
    std::string program = BITRATE_EXECUTABLE;
    std::vector<std::string> arguments;  // without the program's own name
    Environment environment = defaultEnvironment();
    std::string input;  // the bytes of standard input
    InputFrom inputFrom = InputFrom::file;
    OutputTo outputTo = OutputTo::file;
    bool errorsClosed = false;  // no descriptor 2 at all; else a pipe, read as it comes
    // The program is killed when still running at the end of this.
    std::chrono::milliseconds timeout = patience;

    RedirectedOptions& withProgram(std::string path) {
        program = std::move(path);
        return *this;
    }
    RedirectedOptions& withArguments(std::vector<std::string> list) {
        arguments = std::move(list);
        return *this;
    }
    RedirectedOptions& withEnvironment(Environment entries) {
        environment = std::move(entries);
        return *this;
    }
    RedirectedOptions& withInput(std::string bytes, InputFrom from = InputFrom::file) {
        input = std::move(bytes);
        inputFrom = from;
        return *this;
    }
    RedirectedOptions& withOutputTo(OutputTo to) {
        outputTo = to;
        return *this;
    }
    RedirectedOptions& withErrorsClosed() {
        errorsClosed = true;
        return *this;
    }
    RedirectedOptions& withTimeout(std::chrono::milliseconds limit) {
        timeout = limit;
        return *this;
    }
};

struct RedirectedResult {
    std::string output;  // standard output's bytes (empty unless a file or a pipe)
    std::string errors;  // standard error's bytes
    ExitStatus status;
};

// Runs the program to its end (or the timeout); throws std::system_error when it cannot be
// started.
RedirectedResult runRedirected(const RedirectedOptions& options);

}  // namespace bitrate
