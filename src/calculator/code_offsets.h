#pragma once
// The offsets in the program's code that a fault's report names: each step of the
// arithmetic names the point at which its fault is signalled; any other fault is reported at
// the return point of the step of the dialogue that called the failing service. Fixed for a
// build, so that the same fault names the same offset in every run.
#include <cstdint>
#include <optional>

#include "base/errors.h"

namespace bitrate {

// The steps of the arithmetic; `calledService` for every other store of a value, whose fault
// is located by the step of the dialogue that called it.
enum class Step : std::uint8_t {
    calledService,
    addHours,    // totalSeconds <- hours x 3600 + totalSeconds
    addMinutes,  // totalSeconds <- minutes x 60 + totalSeconds
    addSeconds,  // totalSeconds <- totalSeconds + seconds
    audioSize,   // audioKilobits <- totalSeconds x audioKbps
    fileSize,    // fileKilobits <- fileMegabytes x 8192
    videoRoom,   // videoKbps <- fileKilobits - audioKilobits
    videoRate,   // videoKbps <- videoKbps / totalSeconds
};

// The offset of a fault at `step`; none for `calledService`.
std::optional<CodeOffset> offsetOfStep(Step step);

// The return point of step `step` (1 to 20) of the dialogue.
CodeOffset offsetOfDialogueStep(int step);

}  // namespace bitrate
