#pragma once
// The ways a run is cut short: a fault (`RunTimeError`), a break typed during a line
// (`BreakRequest`) and a failed write to standard output (`OutputFailure`).
// All are thrown as C++ exceptions and never return to the failing step.
#include <cstdint>

#include "base/message_ids.h"

namespace bitrate {

// The step of the program that failed. The arithmetic names its own steps; a fault raised
// inside a service (the line editor, the printer, the text store) carries `calledService`
// and the frame names the step of the dialogue that called the service.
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

struct RunTimeError {
    MessageId id;
    Step step = Step::calledService;
};

struct BreakRequest {};

// A write to standard output failed (a closed pipe, a full disk): the run ends with the
// terminal restored, a one-line message on standard error and exit status 1.
struct OutputFailure {
    int error;  // the errno of the failed write
};

// Raises an error at a step; never returns.
[[noreturn]] inline void raiseError(ErrorNumber number, Step step = Step::calledService) {
    throw RunTimeError{errorMessage(number), step};
}

}  // namespace bitrate
