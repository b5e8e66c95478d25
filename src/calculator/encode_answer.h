#pragma once
// The command line's -o: the film of its one file encoded to OUT, FFmpeg's two passes at the
// rate that fills the size in OUT's container with the audio as it will be encoded (again at
// -a's rate, or copied), checked and encoded again by the fit rule; the outcome written in
// the format asked, a failure through the diagnostic writer.
#include "calculator/command_line.h"
#include "calculator/command_line_answer.h"
#include "fpu/extended.h"
#include "platform/system_calls.h"

namespace bitrate {

// Encodes the film of `request`, whose options `plan` holds; `environment` gives the
// encoder its PATH and TMPDIR. Returns the exit status: 0 for OUT made, 1 for a file that
// cannot be read, no room, an encoder that failed or no try that fitted, 2 for a request
// the container cannot hold; a signal ends the process as it asks.
int encodeFromCommandLine(const FpuBackend& fpu, const SystemCalls& sys,
                          const AnswerRequest& request, const AnswerPlan& plan, char** environment,
                          int outputFd, int errorFd);

}  // namespace bitrate
