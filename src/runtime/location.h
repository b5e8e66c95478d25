#pragma once
// Where a fault happened, as the error report prints it: segment and offset. The segment
// is the program's load address in 16-byte paragraphs, cut to 16 bits, so it is the same in
// every report of one run and changes from run to run. The offset is the one the fault was
// raised with, or for a fault raised inside a service that of the code that called it
// (`RunState::callerOffset`).
#include <cstdint>

namespace bitrate {

struct Location {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

std::uint16_t loadSegment();

}  // namespace bitrate
