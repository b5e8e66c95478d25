#pragma once
// A file named on the command line: a batch's rows, a reserve file, a film to read. One rule
// for all of them: a file that is missing, cannot be read, or is not a regular file (a
// directory, a FIFO, a device) ends the run with status 1 and a message that names it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace bitrate {

struct NamedFile {
    int fd = -1;  // open for reading; the caller closes it
    std::uint64_t size = 0;
    std::string problem;  // why it cannot be used, naming it; empty when it can
};

// Checks that `path` names a regular file, then opens it for reading (without waiting, and
// without making a terminal the controlling one) and checks the descriptor again.
NamedFile openNamedFile(const SystemCalls& sys, std::string_view path);

}  // namespace bitrate
