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
#include "calculator/shared_budget.h"
#include "fpu/extended.h"
#include "platform/media_file.h"
#include "platform/system_calls.h"

namespace bitrate {

// The facts of the film in the file `path`, opened under the rule for every named file, its
// warnings written on `errorFd`; a file that cannot be read or is no film is the failure
// that names it.
Failure readFilmFile(const SystemCalls& sys, std::string_view path, int errorFd, MediaFacts& facts);

// What one film may fill of a size: the rate, in whole kilobits a second, at which its
// packets and its container's bytes fill the size less the overhead and the reserves
// (`roomBytes`); and the size less the reserves alone, which its file may fill, the
// overhead being bytes its container adds (`fileBytes`). A size that cannot be read
// throws, as the readers of film_values.h do.
struct SizeFill {
    WideUnsigned videoKbps, roomBytes, fileBytes;
};
Failure fillSize(const FpuBackend& fpu, const AnswerPlan& plan, std::string_view sizeText,
                 const BudgetFilm& film, SizeFill& fill);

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
