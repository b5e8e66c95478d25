#pragma once
// Where a fault happened, as the error report prints it: segment and offset. The segment
// is the program's load address in 16-byte paragraphs, cut to 16 bits, so it is the same in
// every report of one run and changes from run to run. The offset names the failing step:
// a step of the arithmetic names itself; any other fault names the step of the dialogue
// that called the failing service.
#include <cstdint>

#include "base/errors.h"

namespace bitrate {

struct Location {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

std::uint16_t loadSegment();

// `dialogueStep` is the step of the dialogue that was running (1 to 20), or 0 while the
// run starts, before the dialogue's first step.
std::uint16_t offsetOfStep(Step step, int dialogueStep);

}  // namespace bitrate
