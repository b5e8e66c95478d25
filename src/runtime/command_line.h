#pragma once
// The command line, read as GNU programs read theirs. With no argument (or only `--`) the
// program runs its dialogue; `--help` and `--version` are answered on standard output; a
// command line not understood is refused on standard error, naming what was not understood
// and pointing to `--help`. All of it happens before the run frame takes the
// terminal over, so an answered or refused command line never touches the terminal.
#include <optional>

#include "platform/system_calls.h"
#include "runtime/exit_status.h"

namespace bitrate {

// No argument: std::nullopt, run the program. Otherwise the exit status with which the
// process ends after the option has been answered (on `outputFd`) or the command line
// refused (on `errorFd`).
std::optional<int> answerCommandLine(int argc, const char* const* argv, const SystemCalls& sys,
                                     int outputFd, int errorFd);

}  // namespace bitrate
