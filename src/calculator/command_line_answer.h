#pragma once
// The answers the command line asks for: the film's values read with the dialogue's number
// syntax, the dialogue's arithmetic on the same backend, the video bit rate in whole
// kilobits per second out. Nothing here touches the terminal.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "calculator/answer_formats.h"
#include "calculator/command_line.h"
#include "calculator/container_overhead.h"
#include "calculator/exact_decimal.h"
#include "calculator/exact_fraction.h"
#include "fpu/extended.h"

namespace bitrate {

// Why there is no answer: the exit status it asks for (1, or 2 for a value refused) and
// the message, bare. Status 0: there is one.
struct Failure {
    int status = 0;
    std::string message;
};

// Reports `failure` as the command line does (a value refused as a command line not
// understood, any other as a message) and gives its status.
int reportFailure(const SystemCalls& sys, int errorFd, const Failure& failure);

// The options of a command line, read once for every film it asks about: the planning
// extras and the question. The arithmetic takes them as Singles; the figures that are exact
// (whole bytes, bits per second) take them exactly as written.
struct AnswerPlan {
    AnswerLayout layout;
    bool si = false;
    // The exact values are read: the reverse question's answer is one, JSON shows some.
    bool exact = false;
    Single overheadPercent = 0;  // --overhead=N%
    ExactDecimal overheadPercentExact;
    Single overheadMegabytes = 0;  // --overhead=SIZE
    ExactDecimal overheadBytes;
    Single reserveMegabytes = 0;  // every --reserve and --reserve-file, summed
    ExactDecimal reserveBytes;
    Single width = 0, height = 0, fps = 0;  // --frame and --fps
    ExactDecimal videoKbps;                 // --video
    std::uint64_t sizeUnitBytes = 0;        // of the reverse question's size
    // Films in a container, or from their files, are answered by the shared budget, in
    // exact arithmetic alone: it takes --frame and --fps exactly too.
    Container container = Container::none;
    bool frameGiven = false, fpsGiven = false;
    ExactDecimal widthExact, heightExact;
    ExactFraction fpsExact;
    std::optional<ExactDecimal> largestFileBytes;  // --max-file
};

// Reads the options of `request` into `plan`, on `fpu` (in its conversion mode); `sys`
// gives the sizes of reserve files.
Failure readAnswerPlan(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                       AnswerPlan& plan);

// The answer for the values of `answer.given` under `plan`, the audio read from
// `audioLists` (comma lists, every track summed): its figures, or why there is none.
Failure answerFilm(const FpuBackend& fpu, const AnswerPlan& plan,
                   std::span<const std::string_view> audioLists, Answer& answer);

// The whole answer of a process: the backend chosen as for the dialogue (the software
// model when "NO87=" is in `environment`), one answer or a batch written on `outputFd`,
// what went wrong on `errorFd`. Where the process ends with the answer, a batch takes the
// signals that would end it as notes, so that its answers go out first. Returns the exit
// status.
int answerFromCommandLine(const AnswerRequest& request, char** environment, const SystemCalls& sys,
                          int inputFd, int outputFd, int errorFd, bool processEndsWithAnswer);

}  // namespace bitrate
