#include "platform/standard_output.h"

#include <cerrno>

#include "base/errors.h"

namespace bitrate {

StandardOutput openStandardOutput(const SystemCalls& sys, int fd) {
    StandardOutput out;
    out.fd = fd;
    out.regularFile = isRegularFile(sys, fd);
    out.pending.reserve(standardOutputPiece);
    return out;
}

void putOutputBytes(const SystemCalls& sys, StandardOutput& out, std::string_view bytes) {
    out.pending.append(bytes);
    if (out.pending.size() >= standardOutputPiece) flushStandardOutput(sys, out);
}

void putOutputByte(const SystemCalls& sys, StandardOutput& out, char byte) {
    out.pending.push_back(byte);
    if (out.pending.size() >= standardOutputPiece) flushStandardOutput(sys, out);
}

void flushStandardOutput(const SystemCalls& sys, StandardOutput& out) {
    if (out.pending.empty()) return;
    // A regular file never leaves a write waiting for room: it is written as one that
    // cannot block is.
    const ssize_t written = writeAll(sys, out.fd, out.pending.data(), out.pending.size(),
                                     out.regularFile ? Blocking::never : Blocking::mayBlock);
    // What could not be written is dropped: the run ends here and nothing may retry it.
    out.pending.clear();
    if (written < 0) throw OutputFailure{errno};
}

}  // namespace bitrate
