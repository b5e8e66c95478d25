/*
 * Puts messages together in fixed arrays on the stack and writes them to the given descriptor,
 * with writeOutputFailure passing its text through writeDiagnostic for the name and line end.
 */
#include "platform/diagnostic.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace bitrate {

void writeDiagnostic(const SystemCalls& sys, int fd, std::string_view message) {
    constexpr std::string_view separator = ": ";
    std::array<char, 1024> line;
    // Name, separator and line end take 7 + 2 + 1 bytes, so a message of up to 1014 bytes goes out
    // in one piece.
    const std::size_t length = programName.size() + separator.size() + message.size() + 1;
    if (length <= line.size()) {
        char* end = std::copy(programName.begin(), programName.end(), line.data());
        end = std::copy(separator.begin(), separator.end(), end);
        end = std::copy(message.begin(), message.end(), end);
        *end = '\n';
        writeAll(sys, fd, line.data(), length);
        return;
    }
    writeAll(sys, fd, programName.data(), programName.size());
    writeAll(sys, fd, separator.data(), separator.size());
    writeAll(sys, fd, message.data(), message.size());
    writeAll(sys, fd, "\n", 1);
}

void writeOutputFailure(const SystemCalls& sys, int fd, int error) {
    constexpr std::string_view head = "cannot write standard output: ";
    const std::string_view reason = std::strerror(error);
    std::array<char, 256> message;
    // A long reason is cut to fit: the head takes 30 of the 256 bytes, leaving 226.
    const std::size_t length = std::min(head.size() + reason.size(), message.size());
    char* end = std::copy(head.begin(), head.end(), message.data());
    std::copy_n(reason.begin(), length - head.size(), end);
    writeDiagnostic(sys, fd, std::string_view(message.data(), length));
}

}  // namespace bitrate
