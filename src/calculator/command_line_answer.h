#pragma once
// The answer the command line asks for: the film's values read with the dialogue's number
// syntax, the dialogue's arithmetic on the same backend, the video bit rate in whole
// kilobits per second out. Nothing here touches the terminal.
#include <string>

#include "fpu/extended.h"
#include "runtime/command_line.h"

namespace bitrate {

struct AnswerOutcome {
    int status = 0;
    std::string output;  // for standard output
    std::string error;   // for standard error, whole lines
};

// The answer for `request`, worked out on `fpu` (in its conversion mode); `sys` gives the
// sizes of reserve files.
AnswerOutcome answerRequest(const FpuBackend& fpu, const SystemCalls& sys,
                            const AnswerRequest& request);

// The whole answer of a process: the backend chosen as for the dialogue (the software
// model when "NO87=" is in `environment`), the answer written on `outputFd`, what went
// wrong on `errorFd`. Returns the exit status.
int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int outputFd, int errorFd);

}  // namespace bitrate
