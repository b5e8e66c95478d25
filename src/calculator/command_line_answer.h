#pragma once
// The answer the command line asks for: the film's values read with the dialogue's number
// syntax, the dialogue's arithmetic on the same backend, the video bit rate in whole
// kilobits per second out. Nothing here touches the terminal.
#include <span>
#include <string>
#include <string_view>

#include "fpu/extended.h"
#include "calculator/command_line.h"

namespace bitrate {

// The answers, and the values they were worked out from, as texts of numbers.
struct Answer {
    std::string timeSeconds, audioKbps, sizeBytes;
    std::string videoKbps;
    std::string bitsPerPixel;         // empty unless --frame asked for it
    std::string fileSize, fileBytes;  // the reverse question's (--video)
};

struct AnswerOutcome {
    int status = 0;
    std::string output;  // for standard output, in text form
    std::string error;   // for standard error, whole lines
    Answer answer;
};

// One answer in `format`: text is the output alone; csv a header line and the row of the
// `fields` given, then the answers; json one object.
std::string formatAnswer(AnswerFormat format, const AnswerRequest& request,
                         std::span<const std::string_view> fields, const AnswerOutcome& outcome,
                         bool header);

// The answer for `request`, worked out on `fpu` (in its conversion mode); `sys` gives the
// sizes of reserve files.
AnswerOutcome answerRequest(const FpuBackend& fpu, const SystemCalls& sys,
                            const AnswerRequest& request);

// The whole answer of a process: the backend chosen as for the dialogue (the software
// model when "NO87=" is in `environment`), the answer written on `outputFd`, what went
// wrong on `errorFd`. Returns the exit status.
int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int inputFd, int outputFd, int errorFd);

}  // namespace bitrate
