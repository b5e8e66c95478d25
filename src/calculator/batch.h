#pragma once
// Many films at once: each row of a file is TIME,AUDIO,SIZE[,NAME] (TIME,AUDIO[,NAME] with
// --video), or has the columns a header names (time, audio, size, name, in any order); CSV
// quoting allowed, `#` comments and blank lines skipped; the options apply to every row.
// Rows are read and answered one at a time, so memory stays flat whatever their number.
#include <cstdint>

#include "calculator/command_line.h"
#include "calculator/command_line_answer.h"
#include "fpu/extended.h"

namespace bitrate {

// Answers every row of `request.batchFile` (or of `inputFd` when it is absent or "-") under
// `plan` on `outputFd`, CSV with a header unless another format is asked for. A row that
// fails keeps its place in the output (an empty line, a row or an object with its error),
// and is reported on `errorFd` with its line number; the others still run. What was answered
// goes out before the run ends for lack of memory, and, where the signals that end a run
// are `noted` (the batch is the process's own), before it ends by one of them. Returns 0; 1
// when a row failed, the output could not be written, the input could not be read or memory
// ran out; 2 for a header that does not serve.
enum class BatchSignals : std::uint8_t { asTheyAre, noted };
int answerBatch(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                const AnswerPlan& plan, int inputFd, int outputFd, int errorFd,
                BatchSignals signals);

}  // namespace bitrate
