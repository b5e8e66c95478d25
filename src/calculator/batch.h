#pragma once
// Many films at once: each row of a file is TIME,AUDIO,SIZE[,NAME] (TIME,AUDIO[,NAME] with
// --video), CSV quoting allowed, `#` comments, blank lines and a header row skipped; the
// options apply to every row. Rows are read and answered one at a time, so memory stays
// flat whatever their number.
#include "calculator/command_line.h"
#include "calculator/command_line_answer.h"
#include "fpu/extended.h"

namespace bitrate {

// Answers every row of `request.batchFile` (or of `inputFd` when it is absent or "-") under
// `plan` on `outputFd`, CSV with a header unless another format is asked for. A row that
// fails writes nothing there and is reported on `errorFd` with its line number; the others
// still run. Returns 0, or 1 when a row failed, the output could not be written or the file
// cannot be read (named_file.h).
int answerBatch(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                const AnswerPlan& plan, int inputFd, int outputFd, int errorFd);

}  // namespace bitrate
