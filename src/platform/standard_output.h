#pragma once
// Standard output as a byte stream: what console output writes when standard output is not
// the console, and the beep. Bytes are collected and written in large pieces; they are
// flushed before every wait and at the end. A failed write throws `OutputFailure`.
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace bitrate {

struct StandardOutput {
    int fd = 1;
    bool regularFile = false;  // written with no wait for room, in as few writes as it takes
    std::string pending;       // bytes not yet written
};

// Bytes collected before they are written even without a wait.
constexpr std::size_t standardOutputPiece = std::size_t{64} * 1024;

// Standard output on `fd`, with room for a piece.
StandardOutput openStandardOutput(const SystemCalls& sys, int fd);

void putOutputBytes(const SystemCalls& sys, StandardOutput& out, std::string_view bytes);
void putOutputByte(const SystemCalls& sys, StandardOutput& out, char byte);
void flushStandardOutput(const SystemCalls& sys, StandardOutput& out);

}  // namespace bitrate
