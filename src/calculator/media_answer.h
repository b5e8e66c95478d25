#pragma once
// The answers that count what the films' containers add, or that take the films from their
// files: the shared budget's, in exact arithmetic. A film given by its values in a
// container (--container with --fps) is one film of it; films given by -i share the size,
// each with the running time, the audio and the frame its file gives, or the values the
// command line gives in their place.
#include <span>
#include <string_view>

#include "calculator/command_line.h"
#include "calculator/command_line_answer.h"
#include "fpu/extended.h"
#include "platform/system_calls.h"

namespace bitrate {

// The answer for the values of `answer.given` in the container of `plan`, the audio read
// from `audioLists` (comma lists, each item a track): its figures, or why there is none.
Failure answerFilmInContainer(const FpuBackend& fpu, const AnswerPlan& plan,
                              std::span<const std::string_view> audioLists, Answer& answer);

// The answer for the films of `request.inputs`: their rows, or the rate (the size, for
// --video) they share, written on `outputFd`; a file that cannot be read, or the budget's
// problem, on `errorFd`. Returns the exit status.
int answerFromFiles(const FpuBackend& fpu, const SystemCalls& sys, const AnswerRequest& request,
                    const AnswerPlan& plan, int outputFd, int errorFd);

}  // namespace bitrate
