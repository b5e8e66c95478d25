#pragma once
// The program's own messages on standard error, each one line: the program's name, the
// message, a line end. Every outcome that ends in a message carries it bare ("invalid size
// '1E39' (Overflow)"); only this writer adds the name, so no caller ever cuts it off again.
#include <string_view>

#include "platform/system_calls.h"

namespace bitrate {

constexpr std::string_view programName = "bitrate";

// Writes "bitrate: " `message` "\n" on `fd`, in one write where the line is short, so that
// lines of processes sharing the descriptor do not interleave. Allocates nothing. A failure
// is left as it is: there is nowhere left to report it.
void writeDiagnostic(const SystemCalls& sys, int fd, std::string_view message);

// The one message of a write to standard output that failed with `error`, for the dialogue
// and the command line alike. Allocates nothing: memory may be what ran out.
void writeOutputFailure(const SystemCalls& sys, int fd, int error);

}  // namespace bitrate
